#include "data/table_changes.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <unordered_map>

#include "data/cursor.h"
#include "data/database.h"

namespace korvella {
namespace fs = std::filesystem;

namespace {

// Past this many rows of one table a change is kept as a change of the whole table: a view reads
// the table again rather than looking up that many rows.
constexpr std::size_t kRowsPerTable = 512;
// Commits remembered; a view that last looked further back takes everything as changed.
constexpr std::size_t kKeptCommits = 4096;

using Tables = std::map<std::string, TableChange, std::less<>>;

void add_rows(TableChange& into, const TableChange& change) {
    into.deletions = into.deletions || change.deletions;
    into.updates = into.updates || change.updates;
    if (into.whole) return;
    if (change.whole) {
        into.whole = true;
        into.rows.clear();
        return;
    }
    std::vector<std::int64_t> merged;
    merged.reserve(into.rows.size() + change.rows.size());
    std::set_union(into.rows.begin(), into.rows.end(), change.rows.begin(), change.rows.end(),
                   std::back_inserter(merged));
    if (merged.size() > kRowsPerTable) {
        into.whole = true;
        into.rows.clear();
    } else {
        into.rows = std::move(merged);
    }
}

struct Commit {
    std::uint64_t sequence = 0;
    bool unknown = false;  // a commit that may have changed what the log cannot name
    Tables tables;         // empty: a write transaction that changed no row, or only unloggable ones
};

// The commits of one database file made through this process's connections.
class ChangeLog {
  public:
    std::uint64_t sequence() const {
        const std::lock_guard lock(mutex_);
        return sequence_;
    }

    void record(Tables tables, bool unknown) {
        const std::lock_guard lock(mutex_);
        commits_.push_back({++sequence_, unknown, std::move(tables)});
        if (commits_.size() > kKeptCommits) commits_.pop_front();
    }

    // Whether a commit after `from` up to `to` was marked as unknown.
    bool unknown_between(std::uint64_t from, std::uint64_t to) const {
        const std::lock_guard lock(mutex_);
        if (!keeps(from, to)) return true;
        return std::any_of(commits_.begin(), commits_.end(), [&](const Commit& commit) {
            return commit.sequence > from && commit.sequence <= to && commit.unknown;
        });
    }

    // The rows changed by the commits after `from` up to `to`; unknown where the file's change
    // counter moved more often than the logged row changes account for.
    StoreChanges between(std::uint64_t from, std::uint64_t to, std::uint32_t counter_steps) const {
        const std::lock_guard lock(mutex_);
        if (!keeps(from, to)) return StoreChanges::unknown();
        StoreChanges changes = StoreChanges::nothing();
        std::uint64_t writes = 0;
        for (const Commit& commit : commits_) {
            if (commit.sequence <= from || commit.sequence > to) continue;
            if (commit.unknown) return StoreChanges::unknown();
            if (commit.tables.empty()) continue;
            ++writes;
            for (const auto& [table, change] : commit.tables) changes.add(table, change);
        }
        // Each commit that changed a row moved the counter once; a step more is a write the log did
        // not see (another process, a table emptied at once), a step fewer a logged commit that failed.
        if (writes != counter_steps) return StoreChanges::unknown();
        return changes;
    }

  private:
    // Whether every commit after `from` up to `to` is still kept; the caller holds the lock.
    bool keeps(std::uint64_t from, std::uint64_t to) const {
        return from <= to && (from == to || (!commits_.empty() && commits_.front().sequence <= from + 1));
    }

    mutable std::mutex mutex_;
    std::uint64_t sequence_ = 0;
    std::deque<Commit> commits_;
};

ChangeLog& log_of(const fs::path& file) {
    static std::mutex mutex;
    static std::unordered_map<std::string, std::unique_ptr<ChangeLog>> logs;
    std::error_code error;
    fs::path key = fs::absolute(file, error);
    if (error) key = file;
    const std::lock_guard lock(mutex);
    std::unique_ptr<ChangeLog>& log = logs[key.lexically_normal().string()];
    if (!log) log = std::make_unique<ChangeLog>();
    return *log;
}

std::uint32_t big_endian(const char* bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

}  // namespace

std::string rows_json(const std::vector<std::int64_t>& rows) {
    std::string out = "[";
    for (const std::int64_t row : rows) {
        if (out.size() > 1) out += ',';
        out += std::to_string(row);
    }
    return out + "]";
}

bool StoreChanges::touches(std::string_view table) const { return unknown_ || tables_.find(table) != tables_.end(); }

bool StoreChanges::touches_any(std::initializer_list<std::string_view> tables) const {
    return std::any_of(tables.begin(), tables.end(), [this](std::string_view t) { return touches(t); });
}

TableChange StoreChanges::of(std::string_view table) const {
    if (unknown_) return {true, {}, true, true};
    const auto found = tables_.find(table);
    return found == tables_.end() ? TableChange{} : found->second;
}

bool StoreChanges::deletes_from_any(const std::vector<std::string_view>& tables) const {
    return std::any_of(tables.begin(), tables.end(), [this](std::string_view t) { return of(t).deletions; });
}

std::optional<std::vector<std::int64_t>> changed_animals(Connection& c, const StoreChanges& changes,
                                                         const std::vector<std::string_view>& tables) {
    TableChange own = changes.of("animals");
    if (own.whole) return std::nullopt;
    std::vector<std::int64_t> ids = std::move(own.rows);
    for (const std::string_view table : tables) {
        const TableChange rows = changes.of(table);
        if (rows.whole) return std::nullopt;
        if (rows.rows.empty()) continue;
        // The table names are the program's own; the rows go in as a parameter.
        Cursor q(c,
                 "SELECT DISTINCT animal_id FROM " + std::string(table) +
                     " WHERE id IN (SELECT value FROM json_each(?1))",
                 {rows_json(rows.rows)});
        while (q.next()) ids.push_back(q.integer(0));
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

void StoreChanges::add(const std::string& table, const TableChange& change) {
    if (!unknown_) add_rows(tables_[table], change);
}

std::optional<StoreStamp> store_stamp(Connection& c, const fs::path& path) {
    Cursor(c, "SELECT 1 FROM sqlite_schema LIMIT 1").next();  // takes the read lock
    // Read after the lock: every commit done by now is counted; one still waiting for the lock may be
    // counted too, and then the counter falls behind and its changes read as unknown.
    const std::uint64_t sequence = log_of(path).sequence();
    std::ifstream file(path, std::ios::binary);
    char header[28] = {};
    if (!file.read(header, sizeof header)) return std::nullopt;
    std::error_code size_error, time_error;
    const auto size = fs::file_size(path, size_error);
    const auto time = fs::last_write_time(path, time_error);
    if (size_error || time_error || fs::exists(path.string() + "-wal")) return std::nullopt;
    StoreStamp stamp;
    stamp.version = std::string(header + 24, 4) + "/" + std::to_string(size) + "/" +
                    std::to_string(time.time_since_epoch().count());
    stamp.counter = big_endian(header + 24);
    stamp.sequence = sequence;
    return stamp;
}

StoreChanges changes_between(const fs::path& path, const StoreStamp& from, const StoreStamp& to) {
    if (from.version == to.version)
        return log_of(path).unknown_between(from.sequence, to.sequence) ? StoreChanges::unknown()
                                                                         : StoreChanges::nothing();
    const std::uint32_t steps = to.counter - from.counter;  // the counter wraps
    // A file that changed without a counter step was replaced or touched from outside.
    if (steps == 0) return StoreChanges::unknown();
    return log_of(path).between(from.sequence, to.sequence, steps);
}

void mark_store_replaced(const fs::path& path) { log_of(path).record({}, true); }

// What a connection's open transaction has changed so far.
struct ChangeRecorder::Pending {
    ChangeLog* log = nullptr;
    Tables tables;
    TableChange* last = nullptr;  // the table of the previous row: bulk writes stay on one table
    std::string last_name;
    bool committing = false;  // a commit was begun; a rollback now means it failed

    void row(int operation, const char* database, const char* table, sqlite3_int64 rowid) {
        committing = false;
        if (std::strcmp(database, "main") != 0) return;
        if (!last || last_name != table) {
            last_name = table;
            last = &tables[last_name];
        }
        if (operation == SQLITE_DELETE) last->deletions = true;
        if (operation == SQLITE_UPDATE) last->updates = true;
        if (last->whole) return;
        last->rows.push_back(rowid);
        if (last->rows.size() > 4 * kRowsPerTable) compact(*last);
    }

    static void compact(TableChange& change) {
        std::sort(change.rows.begin(), change.rows.end());
        change.rows.erase(std::unique(change.rows.begin(), change.rows.end()), change.rows.end());
        if (change.rows.size() > kRowsPerTable) {
            change.whole = true;
            change.rows.clear();
        }
    }

    void commit() {
        for (auto& [name, change] : tables) compact(change);
        log->record(std::move(tables), false);
        clear();
        committing = true;
    }

    void rollback() {
        // A commit that failed after it was logged: the log may now count one commit too many.
        if (committing) log->record({}, true);
        clear();
        committing = false;
    }

    void clear() {
        tables.clear();
        last = nullptr;
        last_name.clear();
    }
};

ChangeRecorder::ChangeRecorder(sqlite3* handle, const fs::path& file)
    : handle_(handle), pending_(std::make_unique<Pending>()) {
    pending_->log = &log_of(file);
    sqlite3_update_hook(
        handle_,
        [](void* pending, int operation, const char* database, const char* table, sqlite3_int64 rowid) {
            static_cast<Pending*>(pending)->row(operation, database, table, rowid);
        },
        pending_.get());
    sqlite3_commit_hook(
        handle_,
        [](void* pending) {
            static_cast<Pending*>(pending)->commit();
            return 0;
        },
        pending_.get());
    sqlite3_rollback_hook(
        handle_, [](void* pending) { static_cast<Pending*>(pending)->rollback(); }, pending_.get());
}

ChangeRecorder::~ChangeRecorder() {
    sqlite3_update_hook(handle_, nullptr, nullptr);
    sqlite3_commit_hook(handle_, nullptr, nullptr);
    sqlite3_rollback_hook(handle_, nullptr, nullptr);
}

}  // namespace korvella
