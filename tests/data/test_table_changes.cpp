/*
 * Checks that writes to a SQLite store are told back by table and row, or as unknown when they
 * cannot be told. A test opens a fresh store, takes a stamp, writes, takes a second stamp and asks
 * changes_between for the difference, so the write must be committed by the time it returns. The
 * last test drives ShownVersion instead, which keeps its own mark of what was last shown.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>

#include "data/database.h"
#include "data/store_version.h"
#include "data/table_changes.h"
#include "support/temp_root.h"

namespace korvella {
namespace {

class TableChangesTest : public testing::DataRootTest {
  protected:
    void SetUp() override {
        DataRootTest::SetUp();
        open("changes.db");
    }

    // A fresh store of two parents and a child of each.
    void open(const std::string& file) {
        // emplace destroys the Database held so far before it builds the new one, so a reference
        // taken from db() earlier does not outlive a call to open. The fixed ids below also mean
        // that each call needs a new file name: a second run on the same file would collide on the
        // primary keys 1 and 2.
        db_.emplace(root() / file);
        db().execute("CREATE TABLE IF NOT EXISTS parents (id INTEGER PRIMARY KEY, name TEXT)");
        db().execute(
            "CREATE TABLE IF NOT EXISTS children (id INTEGER PRIMARY KEY, "
            "parent_id INTEGER REFERENCES parents(id) ON DELETE CASCADE, name TEXT)");
        db().execute("INSERT INTO parents (id, name) VALUES (1, 'a'), (2, 'b')");
        db().execute("INSERT INTO children (id, parent_id, name) VALUES (10, 1, 'x'), (11, 2, 'y')");
    }

    Database& db() { return *db_; }

    StoreStamp stamp() {
        return db().read_transaction([&](Connection& c) { return *store_stamp(c, db().path()); });
    }

    // What `write` changed, told from stamps taken before and after it.
    StoreChanges changes_of(const std::function<void()>& write) {
        const StoreStamp before = stamp();
        write();
        return changes_between(db().path(), before, stamp());
    }

  private:
    std::optional<Database> db_;
};

TEST_F(TableChangesTest, CommittedRowsAreToldByTableAndRow) {
    struct Case {
        const char* name;
        std::vector<std::string> statements;
        std::vector<std::int64_t> parent_rows;
        bool deletions = false;
        bool updates = false;
    };
    // Expected rows are in ascending id order, not in order of writing: "two commits" writes 9 and
    // then 2 and expects {2, 9}. The flags cover the whole span between the stamps, so "deleted
    // among others" sets both.
    const std::vector<Case> cases = {
        {"insert", {"INSERT INTO parents (id, name) VALUES (7, 'c')"}, {7}},
        {"update", {"UPDATE parents SET name = 'z' WHERE id = 2"}, {2}, false, true},
        {"delete", {"DELETE FROM parents WHERE id = 1"}, {1}, true},
        {"two commits", {"INSERT INTO parents (id, name) VALUES (9, 'd')", "UPDATE parents SET name = 'q' WHERE id = 2"},
         {2, 9},
         false,
         true},
        {"deleted among others",
         {"UPDATE parents SET name = 'q' WHERE id = 2", "DELETE FROM parents WHERE id = 1"},
         {1, 2},
         true,
         true},
    };
    for (const Case& c : cases) {
        open(std::string(c.name) + ".db");
        const StoreChanges changes = changes_of([&] {
            for (const std::string& sql : c.statements) db().execute(sql);
        });
        ASSERT_FALSE(changes.is_unknown()) << c.name;
        EXPECT_TRUE(changes.touches("parents")) << c.name;
        EXPECT_EQ(changes.of("parents").rows, c.parent_rows) << c.name;
        EXPECT_FALSE(changes.of("parents").whole) << c.name;
        EXPECT_EQ(changes.of("parents").deletions, c.deletions) << c.name;
        EXPECT_EQ(changes.of("parents").updates, c.updates) << c.name;
        // A cascade may name its rows or make the changes unknown; it never hides them.
        EXPECT_EQ(changes.touches("children"), c.deletions) << c.name;
    }
}

TEST_F(TableChangesTest, NothingWrittenOrRolledBackIsNoChange) {
    EXPECT_TRUE(changes_of([] {}).is_nothing());
    EXPECT_TRUE(changes_of([&] { db().fetchall("SELECT * FROM parents"); }).is_nothing());
    EXPECT_TRUE(changes_of([&] {
                    // The throw is caught inside the lambda, so changes_of still reaches its
                    // second stamp, by which time the insert of parent 5 is undone.
                    EXPECT_THROW(db().transaction([](Connection& c) {
                        c.execute("INSERT INTO parents (id, name) VALUES (5, 'e')");
                        throw std::runtime_error("undone");
                    }),
                                 std::runtime_error);
                }).is_nothing());
}

TEST_F(TableChangesTest, ManyRowsAreAWholeTableChange) {
    const StoreChanges changes = changes_of([&] {
        db().transaction([](Connection& c) {
            for (int id = 100; id < 1100; ++id)
                c.execute("INSERT INTO children (id, parent_id, name) VALUES (?, 1, 'n')", {std::int64_t{id}});
        });
    });
    ASSERT_FALSE(changes.is_unknown());
    EXPECT_TRUE(changes.of("children").whole);
    // The loop writes 1000 rows, ids 100 to 1099, in one commit, and no ids are listed for them.
    // An empty list therefore does not mean an untouched table; whole has to be read along with
    // it.
    EXPECT_TRUE(changes.of("children").rows.empty());
    EXPECT_FALSE(changes.touches("parents"));
}

// Writes the log cannot see row by row leave the changes unknown, never empty.
TEST_F(TableChangesTest, UnloggedWritesMakeTheChangesUnknown) {
    // A table emptied at once, which SQLite may do without telling its rows.
    EXPECT_TRUE(changes_of([&] { db().execute("DELETE FROM children"); }).touches("children"));
    // Puts back child 10, so that the raw UPDATE of children further down has a row to change.
    db().execute("INSERT INTO children (id, parent_id, name) VALUES (10, 1, 'x')");
    // Another program's connection, which has no recorder.
    const StoreChanges outside = changes_of([&] {
        sqlite3* raw = nullptr;
        // ASSERT_EQ returns from the lambda only, so after a failure here the checks below the
        // lambda still run.
        ASSERT_EQ(sqlite3_open(db().path().string().c_str(), &raw), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(raw, "UPDATE parents SET name = 'w' WHERE id = 1", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(raw);
    });
    EXPECT_TRUE(outside.is_unknown());
    // A logged write together with an unlogged one.
    const StoreChanges both = changes_of([&] {
        db().execute("INSERT INTO parents (id, name) VALUES (8, 'f')");
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(db().path().string().c_str(), &raw), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(raw, "UPDATE children SET name = 'v' WHERE id = 10", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        // An UPDATE that matches no row succeeds too; the count of 1 proves that row 10 was really
        // written outside the log.
        ASSERT_EQ(sqlite3_changes(raw), 1);
        sqlite3_close(raw);
    });
    EXPECT_TRUE(both.is_unknown());
    // Unknown changes answer touches with true, so a caller that asks only about this table does
    // not miss the raw write.
    EXPECT_TRUE(both.touches("children"));
}

TEST_F(TableChangesTest, ShownVersionToldWhatChangedSinceTheLastFill) {
    ShownVersion shown;
    const auto changes = [&](const std::string& also = "ru") {
        return db().read_transaction([&](Connection& c) { return shown.changes(c, db().path(), also); });
    };
    EXPECT_TRUE(changes().is_unknown());  // never filled
    shown.shown();
    EXPECT_TRUE(changes().is_nothing());
    db().execute("UPDATE children SET name = 'k' WHERE id = 11");
    // Not filled from that yet: asked again, the same change is told.
    EXPECT_EQ(changes().of("children").rows, std::vector<std::int64_t>{11});
    EXPECT_EQ(changes().of("children").rows, std::vector<std::int64_t>{11});
    shown.shown();
    EXPECT_TRUE(changes().is_nothing());
    // The store has not moved since the last shown(), so the different key alone makes the answer
    // unknown.
    EXPECT_TRUE(changes("kk").is_unknown());  // a new language, say
}

}  // namespace
}  // namespace korvella
