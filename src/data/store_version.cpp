/*
 * Compares the store's current stamp with the last shown one; shown() must follow a successful
 * fill to advance it.
 */
#include "data/store_version.h"

namespace korvella {

StoreChanges ShownVersion::changes(Connection& c, const std::filesystem::path& path, const std::string& also) {
    seen_ = store_stamp(c, path);
    seen_also_ = also;
    if (!seen_ || !shown_ || seen_also_ != shown_also_) return StoreChanges::unknown();
    return changes_between(path, *shown_, *seen_);
}

}  // namespace korvella
