#include "data/database.h"

namespace korvella {

// Filled in with the herd rules of the automatic statuses.
void Database::normalize_automatic_statuses() const {}

}  // namespace korvella
