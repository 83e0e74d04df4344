#include "data/database.h"

namespace korvella {

// Filled in with the reminder rules.
std::vector<Reminder> Database::reminders(const std::optional<std::string>&) const { return {}; }

}  // namespace korvella
