#include "support/source_tree.h"

namespace korvella::testing {

// Set for this file only, so that the other test objects stay the same in every build folder.
std::filesystem::path source_root() { return KORVELLA_SOURCE_DIR; }

}  // namespace korvella::testing
