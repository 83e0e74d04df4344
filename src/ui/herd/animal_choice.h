#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "data/database.h"

class QComboBox;

namespace korvella {

// Refills `box` with every active animal by tag (text order): "№ <tag> — <category>", the item
// data being the animal id. A type without label shows `missing_type_label`, or the bare code when
// there is none. The animal selected before is selected again if it is still listed.
void fill_active_animals(QComboBox* box, const Database& db,
                         std::optional<std::string_view> missing_type_label = std::nullopt);

// The id of the selected animal; nothing when the list is empty.
std::optional<std::int64_t> chosen_animal(const QComboBox* box);

}  // namespace korvella
