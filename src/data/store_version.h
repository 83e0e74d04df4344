#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "data/database.h"
#include "data/table_changes.h"

namespace korvella {

// What a view was last filled from, so that a refresh can leave it as it stands, or mend only what
// changed, while the store (and whatever else its cells depend on, such as the interface language)
// stays the same.
class ShownVersion {
  public:
    // What changed in the store seen through `c`, inside a read transaction, since it was last shown;
    // everything when `also` differs, when nothing was shown yet or when the version is unknown.
    StoreChanges changes(Connection& c, const std::filesystem::path& path, const std::string& also = {});
    // The fill from what `changes` saw went through.
    void shown() {
        shown_ = seen_;
        shown_also_ = seen_also_;
    }

  private:
    std::optional<StoreStamp> seen_;
    std::optional<StoreStamp> shown_;
    std::string seen_also_;
    std::string shown_also_;
};

}  // namespace korvella
