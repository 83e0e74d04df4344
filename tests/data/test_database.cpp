/*
 * Runs the database class on real SQLite files under a temporary data root, from schema creation
 * and upgrades to transactions, foreign keys and JSON export. The upgrade tests first write an
 * older file through a plain connection and then construct the database object, whose constructor
 * finds that file, copies it and migrates it. So the old file has to be complete before the object
 * is created. Results are judged by queries, by the raw bytes of the file and by the copies left
 * in the backups folder.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <future>
#include <thread>

#include "core/paths.h"
#include "data/database.h"
#include "data/schema.h"
#include "support/temp_root.h"

namespace korvella {
namespace {
namespace fs = std::filesystem;
using testing::read_text;

class DatabaseTest : public testing::DataRootTest {
protected:
    // Must name the file that a default-constructed Database opens, or the prepared old files
    // would never be seen. NewFileGetsCurrentSchemaWithoutCopy compares the two paths.
    fs::path db_file() const { return root() / "database" / "korvella305.db"; }

    // A file at an older schema version, as an earlier build left it.
    void make_old_database(int version) {
        // SQLite creates a missing file but not its missing folders.
        fs::create_directories(db_file().parent_path());
        Connection c(db_file());
        c.execute_script(schema::BASE_SCRIPT);
        for (const auto& m : schema::migrations()) {
            // Stopping at the first later step relies on the list being in ascending order. For
            // version 2 the step to 2 is applied and the step to 3 ends the loop.
            if (m.to_version > version) break;
            for (const auto& s : m.statements) c.execute(s);
        }
        // For version 1 no schema_version row is added here, and the upgrade test still expects
        // such a file to be taken as version 1.
        if (version > 1) c.execute("INSERT INTO meta(key, value) VALUES ('schema_version', ?)", {std::to_string(version)});
        c.execute("INSERT INTO animals(tag, animal_type, sex, created_at, updated_at) VALUES ('A1', 'cow', 'female', 'x', 'x')");
    }

    std::vector<std::string> columns(const Database& db, const std::string& table) {
        std::vector<std::string> out;
        for (const auto& r : db.fetchall("SELECT name FROM pragma_table_info(?)", {table})) out.push_back(r.text("name"));
        return out;
    }

    std::vector<fs::path> migration_copies() {
        std::vector<fs::path> out;
        // directory_iterator throws on a folder that does not exist, and having no backups folder
        // is a normal outcome that means no copies.
        if (!fs::exists(root() / "backups")) return out;
        for (const auto& e : fs::directory_iterator(root() / "backups"))
            if (e.path().filename().string().starts_with("BEFORE_MIGRATION_")) out.push_back(e.path());
        return out;
    }
};

TEST_F(DatabaseTest, NewFileGetsCurrentSchemaWithoutCopy) {
    Database db;
    EXPECT_EQ(db.path(), db_file());
    EXPECT_EQ(db.fetchone("SELECT value FROM meta WHERE key = 'schema_version'")->text("value"), "3");
    // The base script has neither photo_path, which comes with version 2, nor sanitary_reject,
    // which comes with version 3. Finding both shows that a new file is not left at the base
    // layout.
    EXPECT_EQ(columns(db, "animals").back(), "photo_path");
    EXPECT_EQ(columns(db, "milk_daily").back(), "sanitary_reject");
    EXPECT_EQ(columns(db, "vaccinations").back(), "next_date");
    EXPECT_TRUE(db.fetchone("SELECT 1 FROM sqlite_master WHERE name = 'idx_sync_outbox_pending'"));
    EXPECT_TRUE(migration_copies().empty());
    for (const char* folder : {"logs", "photos", "identity"}) EXPECT_TRUE(fs::is_directory(root() / folder));
}

TEST_F(DatabaseTest, OlderVersionsAreCopiedThenMigrated) {
    struct Case {
        int version;
        const char* prefix;
    };
    for (const Case c : {Case{1, "BEFORE_MIGRATION_v1_"}, Case{2, "BEFORE_MIGRATION_v2_"}}) {
        SCOPED_TRACE(c.version);
        // Both folders are cleared for the second pass. Otherwise the version 1 file would still
        // be there when the version 2 file is built, and its copy would make the count below 2.
        // The Database of the previous pass is already closed, as it lives inside the loop body.
        fs::remove_all(root() / "database");
        fs::remove_all(root() / "backups");
        make_old_database(c.version);
        Database db;
        EXPECT_EQ(db.fetchone("SELECT value FROM meta WHERE key = 'schema_version'")->text("value"), "3");
        EXPECT_EQ(columns(db, "milk_daily").back(), "sanitary_reject");
        // In the version 1 case A1 was inserted before the column existed, so this reads what the
        // migration gives to rows already in the table.
        EXPECT_EQ(db.fetchone("SELECT photo_path FROM animals WHERE tag = 'A1'")->text("photo_path"), "");
        const auto copies = migration_copies();
        ASSERT_EQ(copies.size(), 1u);
        const std::string name = copies[0].filename().string();
        EXPECT_TRUE(name.starts_with(c.prefix)) << name;
        // The time in the name varies, so only its length is checked: 20 characters of prefix and
        // 29 of time and extension make 49.
        EXPECT_EQ(name.size(), std::string(c.prefix).size() + std::string("20240501_093015_123456.sqlite").size());
        // The copy is a whole database of the old version, readable on its own.
        Connection copy(copies[0]);
        EXPECT_EQ(copy.fetchone("SELECT tag FROM animals")->text("tag"), "A1");
        const bool has_v2_column = copy.fetchone("SELECT 1 FROM pragma_table_info('animals') WHERE name = 'photo_path'").has_value();
        // A version 1 copy must lack photo_path and a version 2 copy must have it, which shows
        // that the copy was taken before the migration ran.
        EXPECT_EQ(has_v2_column, c.version == 2);
    }
}

TEST_F(DatabaseTest, ReopeningCurrentVersionWritesNothingAndMakesNoCopy) {
    { Database first; }
    // Every commit bumps the change counter in the file header, so equal bytes mean no commit.
    const std::string before = read_text(db_file());
    Database second;
    EXPECT_EQ(read_text(db_file()), before);
    EXPECT_EQ(second.fetchone("SELECT value FROM meta WHERE key = 'schema_version'")->text("value"), "3");
    EXPECT_TRUE(migration_copies().empty());
}

TEST_F(DatabaseTest, NewerVersionIsRefusedAndFileLeftUntouched) {
    // Starts from version 2 because that file has a schema_version row, which the UPDATE below
    // needs in order to change anything.
    make_old_database(2);
    {
        Connection c(db_file());
        c.execute("UPDATE meta SET value = '4' WHERE key = 'schema_version'");
        c.execute("DROP TABLE users");  // a newer layout may lack tables we would create
    }
    // Read after the block has closed its connection, so the bytes include the edits made above.
    const std::string before = read_text(db_file());
    try {
        Database db;
        // FAIL() records the failure and returns from the test; it does not throw, so the handler
        // below is not entered for it.
        FAIL() << "a newer database was opened";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "База создана более новой версией Korvella 305: 4 > 3");
    }
    EXPECT_EQ(read_text(db_file()), before);
    EXPECT_TRUE(migration_copies().empty());
}

TEST_F(DatabaseTest, FailingMigrationLeavesOldVersion) {
    make_old_database(2);
    {
        // The version 3 column exists already, so its migration statement fails.
        Connection c(db_file());
        c.execute("ALTER TABLE milk_daily ADD COLUMN sanitary_reject REAL NOT NULL DEFAULT 0");
        // Going back to version 1 without photo_path makes two steps necessary: the step to 2 can
        // succeed, then the step to 3 fails on the existing column. With the version left at 2,
        // nothing would have been applied before the failure and the rollback would go untested.
        c.execute("UPDATE meta SET value = '1' WHERE key = 'schema_version'");
        c.execute("ALTER TABLE animals DROP COLUMN photo_path");
    }
    EXPECT_THROW(Database db, DatabaseError);
    Connection c(db_file());
    EXPECT_EQ(c.fetchone("SELECT value FROM meta WHERE key = 'schema_version'")->text("value"), "1");
    // The step to version 2 had added this column before the next step failed, so its absence
    // shows that both steps are undone together.
    EXPECT_FALSE(c.fetchone("SELECT 1 FROM pragma_table_info('animals') WHERE name = 'photo_path'").has_value())
        << "no statement of the failed migration stays applied";
    // The copy is made before the first step and stays after the failure.
    EXPECT_EQ(migration_copies().size(), 1u);
}

TEST_F(DatabaseTest, ExecuteFetchAndSettings) {
    Database db;
    const auto id = db.execute(
        "INSERT INTO animals(tag, animal_type, sex, created_at, updated_at) VALUES (?, 'cow', 'female', ?, ?)",
        {std::string("10"), Database::now(), Database::now()});
    EXPECT_GT(id, 0);
    // An INSERT returns the new row id, while this UPDATE returns 0 even though it matches a row.
    // The result is therefore no count of changed rows.
    EXPECT_EQ(db.execute("UPDATE animals SET note = 'x' WHERE id = ?", {id}), 0);
    const auto row = db.fetchone("SELECT id, tag, birth_date FROM animals WHERE id = ?", {id});
    ASSERT_TRUE(row);
    EXPECT_EQ(row->text("tag"), "10");
    // Positions count from zero in SELECT order, so 1 is tag. std::get throws if the cell holds
    // another type, so this also shows that "10" comes back as text and not as a number.
    EXPECT_EQ(std::get<std::string>((*row)[1]), "10");
    EXPECT_TRUE(row->is_null("birth_date"));
    EXPECT_FALSE(db.fetchone("SELECT * FROM animals WHERE id = ?", {id + 1}));

    EXPECT_EQ(db.get_setting("missing"), "");
    EXPECT_EQ(db.get_setting("missing", "dflt"), "dflt");
    db.set_setting("last_cloud_sync", "2024-01-01 10:00:00");
    // Writing the same key again must replace the value, not fail as a duplicate.
    db.set_setting("last_cloud_sync", "2024-01-02 10:00:00");
    EXPECT_EQ(db.get_setting("last_cloud_sync"), "2024-01-02 10:00:00");
}

TEST_F(DatabaseTest, TransactionRollsBackEverything) {
    Database db;
    const auto insert = "INSERT INTO animals(tag, animal_type, sex, created_at, updated_at) VALUES (?, 'cow', 'female', 'x', 'x')";
    db.execute(insert, {std::string("A1")});
    try {
        db.transaction([&](Connection& c) {
            c.execute(insert, {std::string("A2")});
            // A2 is already written when the repeated A1 breaks the unique tag. The count of 1
            // after the rollback shows that A2 went too, and the handler shows that the error
            // reaches the caller with its kind intact.
            c.execute(insert, {std::string("A1")});
        });
        FAIL();
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(e.is_unique_violation());
    }
    EXPECT_EQ(db.fetchone("SELECT COUNT(*) AS n FROM animals")->integer("n"), 1);
}

TEST_F(DatabaseTest, ReadThenWriteWaitsForAnotherWriterInsteadOfFailing) {
    Database db;
    const auto insert = "INSERT INTO animals(tag, animal_type, sex, created_at, updated_at) VALUES (?, 'cow', 'female', 'x', 'x')";
    std::promise<void> writing;
    std::thread other_writer([&] {
        Connection c(db.path());
        // IMMEDIATE takes the write lock at once, where a plain BEGIN would put it off until the
        // first write.
        c.execute("BEGIN IMMEDIATE");
        c.execute(insert, {std::string("sync")});
        // Signalled only once the lock is held, so the main thread is sure to meet a busy database
        // during the 300 ms that follow.
        writing.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        c.execute("COMMIT");
    });
    writing.get_future().wait();
    // A service reads its animal first and writes afterwards, as every herd operation does.
    EXPECT_NO_THROW(db.transaction([&](Connection& c) {
        // SQLite can refuse at once, without its busy wait, when a transaction that has already
        // read asks for the write lock while another connection is writing. The waiting therefore
        // has to happen before this read.
        c.fetchone("SELECT COUNT(*) FROM animals");
        c.execute(insert, {std::string("page")});
    }));
    // Must be reached on every path, since destroying a thread that was not joined ends the
    // program. EXPECT_NO_THROW above keeps an exception from skipping it.
    other_writer.join();
    EXPECT_EQ(db.fetchone("SELECT COUNT(*) AS n FROM animals")->integer("n"), 2);
}

TEST_F(DatabaseTest, OneConnectionSharesItsTransactionAndNestsTheInnerOnes) {
    Database db;
    const auto insert = "INSERT INTO animals(tag, animal_type, sex, created_at, updated_at) VALUES (?, 'cow', 'female', 'x', 'x')";
    const auto count = [](Connection& c) { return c.fetchone("SELECT COUNT(*) AS n FROM animals")->integer("n"); };
    Connection outside(db.path());
    db.on_one_connection([&](Connection& session) {
        db.transaction([&](Connection& c) {
            EXPECT_EQ(c.handle(), session.handle());
            // Called on the object and not on c, yet it joins the open transaction because the
            // object uses the session's connection here.
            db.execute(insert, {std::string("kept")});
            // A failing inner transaction undoes only its own writes.
            EXPECT_THROW(db.transaction([&](Connection&) {
                             db.execute(insert, {std::string("undone")});
                             // Repeats the tag of the outer transaction to force the error after
                             // "undone" was written. SQLite does not allow a BEGIN inside a
                             // transaction, so the inner level needs an undo point of its own.
                             db.execute(insert, {std::string("kept")});
                         }),
                         DatabaseError);
            // Every operation of the object reads the writes of the enclosing transaction...
            EXPECT_EQ(db.fetchone("SELECT group_concat(tag) AS t FROM animals")->text("t"), "kept");
            // ...which no other connection sees before the commit.
            EXPECT_EQ(count(outside), 0);
        });
    });
    EXPECT_EQ(count(outside), 1);
    // A copy of the object on the same file shares the connection too, and the sharing ends with
    // the run, also when it throws.
    const Database copy = db;
    EXPECT_THROW(db.on_one_connection([&](Connection& session) {
                     EXPECT_EQ(copy.connect().handle(), session.handle());
                     throw std::runtime_error("stop");
                 }),
                 std::runtime_error);
    // Both connections stay open for the comparison, since the address of a closed handle could be
    // used again for the next one.
    Connection a = db.connect();
    Connection b = db.connect();
    EXPECT_NE(a.handle(), b.handle());
}

TEST_F(DatabaseTest, ForeignKeysAreEnforced) {
    // SQLite normally leaves foreign keys off, and the setting belongs to a connection, not to the
    // file. These checks fail if the object's connections do not turn it on.
    Database db;
    const auto animal = db.execute(
        "INSERT INTO animals(tag, animal_type, sex, created_at, updated_at) VALUES ('A1', 'cow', 'female', 'x', 'x')");
    const auto calf = db.execute(
        "INSERT INTO animals(tag, animal_type, sex, created_at, updated_at) VALUES ('C1', 'calf', 'male', 'x', 'x')");
    const auto calving = db.execute("INSERT INTO calvings(animal_id, event_date, created_at) VALUES (?, '2024-01-01', 'x')", {animal});
    db.execute("INSERT INTO calving_calves(calving_id, calf_animal_id, sex) VALUES (?, ?, 'male')", {calving, calf});
    db.execute("INSERT INTO disposals(animal_id, event_date, disposal_type, created_at) VALUES (?, '2024-02-01', 'sale', 'x')", {animal});

    EXPECT_THROW(db.execute("DELETE FROM animals WHERE id = ?", {animal}), DatabaseError) << "RESTRICT on disposals";
    // Deleting the calving takes its link row along, but the calf is an animal of its own and must
    // remain.
    db.execute("DELETE FROM calvings WHERE id = ?", {calving});
    EXPECT_EQ(db.fetchone("SELECT COUNT(*) AS n FROM calving_calves")->integer("n"), 0);
    EXPECT_TRUE(db.fetchone("SELECT 1 FROM animals WHERE id = ?", {calf}));
    EXPECT_THROW(db.execute("INSERT INTO inseminations(animal_id, event_date, method, created_at) VALUES (999, 'd', 'natural', 'x')"),
                 DatabaseError);
}

TEST(DatabaseJson, SortedKeysSpacedSeparatorsAndTextNonAscii) {
    struct Case {
        nlohmann::json value;
        const char* text;
    };
    // nlohmann::json reads a braced list as an object when every element is a pair starting with a
    // string, and otherwise as an array. So {1, 2.5, nullptr, true} becomes an array, while "b"
    // given before "a" must come out after it.
    const Case cases[] = {
        {{{"tag", "Ф-1"}, {"animal_type", "cow"}}, R"({"animal_type": "cow", "tag": "Ф-1"})"},
        {nlohmann::json::object(), "{}"},
        {{{"changes", nlohmann::json::object()}}, R"({"changes": {}})"},
        {{{"b", {1, 2.5, nullptr, true}}, {"a", {{"z", 1}, {"y", "q\"\n"}}}},
         R"({"a": {"y": "q\"\n", "z": 1}, "b": [1, 2.5, null, true]})"},
        {{{"w", 12.0}}, R"({"w": 12.0})"},
    };
    for (const auto& c : cases) EXPECT_EQ(Database::json(c.value), c.text);
}

TEST_F(DatabaseTest, ExportAllListsTablesInOrderWithRows) {
    Database db;
    db.execute("INSERT INTO animals(tag, animal_type, sex, created_at, updated_at) VALUES ('A1', 'cow', 'female', 'c', 'u')");
    db.execute("INSERT INTO milk_daily(event_date, total_milk, created_at, updated_at) VALUES ('2024-01-01', 12.5, 'c', 'u')");
    const auto all = db.export_all();
    std::vector<std::string> tables;
    // The expected order is not alphabetical, so the export must keep insertion order, unlike a
    // plain nlohmann::json object, which sorts its keys.
    for (const auto& item : all.items()) tables.push_back(item.key());
    const std::vector<std::string> expected = {
        "animals",       "animal_history", "inseminations",     "pregnancy_checks",     "dry_offs",
        "calvings",      "calving_calves", "milk_controls",     "milk_daily",           "treatments",
        "treatment_drugs", "vaccinations", "animal_vaccinations", "vaccination_plans", "disposals",
        "sync_outbox"};
    EXPECT_EQ(tables, expected);
    ASSERT_EQ(all["animals"].size(), 1u);
    EXPECT_EQ(all["animals"][0]["tag"], "A1");
    EXPECT_TRUE(all["animals"][0]["birth_date"].is_null());
    // Columns keep their table order as well: sorted keys would put animal_type first.
    EXPECT_EQ(all["animals"][0].begin().key(), "id");
    EXPECT_DOUBLE_EQ(all["milk_daily"][0]["total_milk"].get<double>(), 12.5);
}

TEST(DatabaseNow, UsesThePinnedClock) {
    // The named variable keeps the pin alive until the test ends; an unnamed temporary would be
    // destroyed before now() is called.
    clock::Pinned pin("2024-05-01 09:30:15");
    EXPECT_EQ(Database::now(), "2024-05-01 09:30:15");
}

}  // namespace
}  // namespace korvella
