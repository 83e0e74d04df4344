#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "data/database.h"

namespace korvella {

// The version of the database file as a connection inside a read transaction sees it: SQLite's
// change counter (moved by every committed write; the store keeps its rollback journal), with the
// file's size and time. It takes the transaction's read lock first, so no write can commit between
// what the transaction reads and the version. None when it cannot be told (a write-ahead log, an
// unreadable file): then nothing read may be taken as current.
std::optional<std::string> store_version(Connection& c, const std::filesystem::path& path);

// What a view was last filled from, so that a refresh can leave it as it stands while the store (and
// whatever else its cells depend on, such as the interface language) stays the same.
class ShownVersion {
  public:
    // Whether the store seen through `c`, inside a read transaction, with `also`, differs from what
    // was last shown; an unknown version always differs.
    bool changed(Connection& c, const std::filesystem::path& path, const std::string& also = {});
    // The fill from what `changed` saw went through.
    void shown() { shown_ = seen_; }

  private:
    std::optional<std::string> seen_;
    std::optional<std::string> shown_;
};

}  // namespace korvella
