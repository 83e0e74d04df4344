#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace korvella {

class Connection;

// The rows of one table that changed: some by their rowid, or all of them.
struct TableChange {
    bool whole = false;
    std::vector<std::int64_t> rows;  // ascending, without repeats; empty when whole
    bool deletions = false;          // some of the rows are gone, with what they held
    bool updates = false;            // some of the rows held something else before
};

// The rows as a JSON array, for a query to take as one parameter: `id IN (SELECT value FROM json_each(?))`.
std::string rows_json(const std::vector<std::int64_t>& rows);

// What changed in the store between two moments, as far as this process can tell. Writes made
// through this process's connections are logged by table and row as they commit; anything the log
// cannot account for (another process, a replaced file, a commit it lost track of) makes the
// changes unknown, and then everything must be taken as changed.
class StoreChanges {
  public:
    static StoreChanges nothing() { return StoreChanges(false); }
    static StoreChanges unknown() { return StoreChanges(true); }

    bool is_unknown() const { return unknown_; }
    bool is_nothing() const { return !unknown_ && tables_.empty(); }
    // Whether `table` may have changed.
    bool touches(std::string_view table) const;
    bool touches_any(std::initializer_list<std::string_view> tables) const;
    // The rows of `table` that changed; a whole change when unknown, none when untouched.
    TableChange of(std::string_view table) const;
    // Whether rows of one of `tables` may be gone.
    bool deletes_from_any(const std::vector<std::string_view>& tables) const;

    void add(const std::string& table, const TableChange& change);

  private:
    explicit StoreChanges(bool unknown) : unknown_(unknown) {}
    bool unknown_;
    std::map<std::string, TableChange, std::less<>> tables_;
};

// The animals whose own row changed, with those that rows of `tables` (each row of one animal, by
// its `animal_id`) that changed belong to, ascending; none when one of the tables or the animals
// changed as a whole. A row gone from `tables` no longer tells its animal: a caller that must know
// asks deletes_from_any. Read inside the caller's transaction.
std::optional<std::vector<std::int64_t>> changed_animals(Connection& c, const StoreChanges& changes,
                                                         const std::vector<std::string_view>& tables);

// A moment of the store as a view saw it, taken inside a read transaction. The store keeps its
// rollback journal, so SQLite's change counter in the file's header moves with every committed write.
struct StoreStamp {
    std::string version;         // the file's change counter, size and time
    std::uint32_t counter = 0;   // SQLite's change counter: one step per committed write
    std::uint64_t sequence = 0;  // the commits this process logged until then
};

// The stamp of the store seen through `c`, which holds a read transaction (its read lock is taken
// here first); none when it cannot be told (a write-ahead log, an unreadable file).
std::optional<StoreStamp> store_stamp(Connection& c, const std::filesystem::path& path);

// What changed between two stamps of one file.
StoreChanges changes_between(const std::filesystem::path& path, const StoreStamp& from, const StoreStamp& to);

// Tells the log of `path` that the file was replaced: whatever a view showed before is unknown, even
// where the new file looks like the old one.
void mark_store_replaced(const std::filesystem::path& path);

// Logs the rows a connection writes into the change log of its file, as its transactions commit.
// Installed on every connection the store opens; a connection without it makes its writes unknown.
// SQLite tells no rows of a WITHOUT ROWID table: the store's tables all have row ids, and one
// without them would need its commits marked unknown here.
class ChangeRecorder {
  public:
    ChangeRecorder(sqlite3* handle, const std::filesystem::path& file);
    ~ChangeRecorder();
    ChangeRecorder(const ChangeRecorder&) = delete;
    ChangeRecorder& operator=(const ChangeRecorder&) = delete;

    struct Pending;

  private:
    sqlite3* handle_;
    std::unique_ptr<Pending> pending_;
};

}  // namespace korvella
