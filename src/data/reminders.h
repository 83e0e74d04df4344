#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/database.h"

namespace korvella {

// The tasks of the named kinds only ("dry_off", "calving", ...), the same ones and in the same order
// as Database::reminders lists them, reading only what those kinds need. An unknown kind is a
// programming error: std::invalid_argument.
std::vector<Reminder> reminders_of_kinds(const Database& db, const std::vector<std::string_view>& kinds,
                                         const std::optional<std::string>& reference_day = std::nullopt);

}  // namespace korvella
