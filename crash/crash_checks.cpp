/*
 * Repeats the program's start-up after a kill and gathers what is broken as a list of failures.
 * Recovery runs first, then the integrity check and the opening of the database, the checks on its
 * rows, the configuration files, the two halves of a restore and the leftover files. The row
 * checks compare tables with each other through SQL, so they need no record of what was written
 * before the kill. Failures go into one shared vector, and an exception in a guarded part becomes
 * an entry there, so that later parts still run.
 */
#include "crash_checks.h"

#include <nlohmann/json.hpp>

#include "core/atomic_file.h"
#include "core/config.h"
#include "core/paths.h"
#include "crash_common.h"
#include "data/database.h"
#include "services/cloud.h"
#include "services/services_backup.h"
#include "services/startup_recovery.h"
#include "services/update.h"

namespace korvella::crash {
namespace fs = std::filesystem;

namespace {

// An event table and the history entry each of its rows is written with, matched per animal and
// date in both directions. `rows` yields (animal_id, d).
struct EventPairing {
    const char* name;
    const char* rows;
    const char* history_type;
};

// Animals with source 'calving' are left out of the last entry because the calf entry covers them
// under its own history type. For the others the first ten characters of created_at give the day:
// 2024-06-15 08:30:00 becomes 2024-06-15.
const EventPairing kPairings[] = {
    {"insemination", "SELECT animal_id, event_date AS d FROM inseminations", "insemination"},
    {"pregnancy check", "SELECT animal_id, event_date AS d FROM pregnancy_checks", "pregnancy_check"},
    {"dry-off", "SELECT animal_id, event_date AS d FROM dry_offs", "dry_off"},
    {"treatment", "SELECT animal_id, visit_date AS d FROM treatments", "treatment"},
    {"disposal", "SELECT animal_id, event_date AS d FROM disposals", "disposal"},
    {"calving", "SELECT animal_id, event_date AS d FROM calvings", "calving"},
    {"vaccinated animal",
     "SELECT av.animal_id, v.event_date AS d FROM animal_vaccinations av JOIN vaccinations v ON v.id = "
     "av.vaccination_id",
     "vaccination"},
    {"calf",
     "SELECT calf_animal_id AS animal_id, c.event_date AS d FROM calving_calves cc JOIN calvings c ON "
     "c.id = cc.calving_id WHERE cc.calf_animal_id IS NOT NULL",
     "animal_created_at_calving"},
    {"registered animal",
     "SELECT id AS animal_id, substr(created_at, 1, 10) AS d FROM animals WHERE source != 'calving'",
     "animal_created"},
};

// Rows that break a rule; each query counts them.
struct Rule {
    const char* name;
    // Has to return one row with the count in a column named n, which check_events reads; 0 means
    // the rule holds.
    const char* count_sql;
};

// Flags are compared directly with EXISTS, which yields 0 or 1. The archive rule uses IS NOT for
// the date, because != against a NULL disposed_at would give NULL and drop the row; of several
// disposals the one with the highest id counts.
const Rule kRules[] = {
    {"vaccination without animals",
     "SELECT COUNT(*) AS n FROM vaccinations v WHERE NOT EXISTS (SELECT 1 FROM animal_vaccinations WHERE "
     "vaccination_id = v.id)"},
    {"calving with a wrong number of calves",
     "SELECT COUNT(*) AS n FROM calvings c WHERE calf_count != (SELECT COUNT(*) FROM calving_calves WHERE "
     "calving_id = c.id)"},
    {"live calf without its animal",
     "SELECT COUNT(*) AS n FROM calving_calves cc WHERE born_alive = 1 AND (calf_animal_id IS NULL OR NOT "
     "EXISTS (SELECT 1 FROM animals WHERE id = cc.calf_animal_id))"},
    {"calf animal without its calving",
     "SELECT COUNT(*) AS n FROM animals a WHERE source = 'calving' AND NOT EXISTS (SELECT 1 FROM "
     "calving_calves WHERE calf_animal_id = a.id)"},
    {"treatment without its drug",
     "SELECT COUNT(*) AS n FROM treatments t WHERE NOT EXISTS (SELECT 1 FROM treatment_drugs WHERE "
     "treatment_id = t.id)"},
    {"vet control not matching treatments",
     "SELECT COUNT(*) AS n FROM animals a WHERE vet_control != EXISTS (SELECT 1 FROM treatments WHERE "
     "animal_id = a.id)"},
    {"archive mark not matching disposals",
     "SELECT COUNT(*) AS n FROM animals a WHERE is_disposed != EXISTS (SELECT 1 FROM disposals WHERE "
     "animal_id = a.id) OR (is_disposed = 1 AND disposed_at IS NOT (SELECT event_date FROM disposals WHERE "
     "animal_id = a.id ORDER BY id DESC LIMIT 1))"},
};

// Status a reproduction event leaves behind, checked against the animal's latest such event.
std::string status_mismatch(const Row& r) {
    const std::string type = r.text("event_type");
    const std::string repro = r.text("repro_status");
    const std::string milk = r.text("milk_status");
    std::string expected_repro;
    if (type == "insemination") {
        expected_repro = "inseminated";
    } else if (type == "pregnancy_check") {
        const auto details = nlohmann::json::parse(r.text("details_json"));
        const std::string result = details.value("result", "");
        // A result other than pregnant or open, or none at all, expects the animal to be still
        // inseminated. Details that do not parse as JSON throw, which ends check_events and is
        // reported by guarded.
        expected_repro = result == "pregnant" ? "pregnant" : result == "open" ? "open" : "inseminated";
    } else if (type == "dry_off") {
        if (milk != "dry") return "milk_status " + milk + " after dry-off";
        expected_repro = "dry";
    } else if (type == "calving") {
        if (milk != "postpartum") return "milk_status " + milk + " after calving";
        if (r.opt_text("last_calving_date").value_or("") != r.text("event_date")) return "last_calving_date";
        expected_repro = "postpartum";
    }
    if (repro != expected_repro) return "repro_status " + repro + " after " + type;
    return {};
}

void check_events(const Database& db, std::vector<CheckFailure>& failures) {
    Connection c = db.connect();
    for (const auto& p : kPairings) {
        const std::string events =
            std::string("SELECT animal_id, d, COUNT(*) AS n FROM (") + p.rows + ") GROUP BY 1, 2";
        const std::string history =
            "SELECT animal_id, event_date AS d, COUNT(*) AS n FROM animal_history WHERE event_type = ? GROUP "
            "BY 1, 2";
        // Joining from both sides finds groups missing on either, and IS NOT counts the NULL of an
        // unmatched side as a difference. An event without history adds 1; two treatments on one
        // day with a single history entry add 2, one for each direction. The sum shows a mismatch,
        // not a number of rows.
        const std::string sql = "SELECT (SELECT COUNT(*) FROM (" + events + ") e LEFT JOIN (" + history +
                                ") h USING (animal_id, d) WHERE h.n IS NOT e.n) + (SELECT COUNT(*) FROM (" +
                                history + ") h LEFT JOIN (" + events +
                                ") e USING (animal_id, d) WHERE e.n IS NOT h.n) AS n";
        const auto row = c.fetchone(sql, {p.history_type, p.history_type});
        if (row && row->integer("n") != 0)
            failures.push_back({"events", std::string(p.name) + " rows and history entries differ: " +
                                              std::to_string(row->integer("n"))});
    }
    for (const auto& rule : kRules) {
        const auto row = c.fetchone(rule.count_sql);
        if (row && row->integer("n") != 0)
            failures.push_back({"events", std::string(rule.name) + ": " + std::to_string(row->integer("n"))});
    }
    // MAX(id) takes the latest reproduction entry by id, not by event date. An animal without such
    // an entry drops out of the join.
    c.each_row(
        "SELECT a.id, a.repro_status, a.milk_status, a.last_calving_date, h.event_type, h.event_date, "
        "h.details_json FROM animals a JOIN animal_history h ON h.id = (SELECT MAX(id) FROM animal_history "
        "WHERE "
        "animal_id = a.id AND event_type IN ('insemination', 'pregnancy_check', 'dry_off', 'calving')) "
        "WHERE a.is_disposed = 0",
        {}, [&](Row&& r) {
            const std::string mismatch = status_mismatch(r);
            if (!mismatch.empty())
                failures.push_back({"events", "animal " + std::to_string(r.integer("id")) + ": " + mismatch});
        });
}

// Each phone command ran at most once, and its effect is there exactly when its result says
// "success": a kill leaves a claimed command without effect or with its effect and its result.
void check_commands(const Database& db, std::vector<CheckFailure>& failures) {
    const std::string like = std::string(kCommandPrefix) + "%";
    // One bound pattern serves all the ?1 places. An effect is tied to its command by the uuid in
    // the note of the row. The second half of the union adds effects whose command has no result
    // row; a command with neither is not listed and so passes.
    const auto rows = db.fetchall(
        "WITH effects AS (SELECT note AS uuid FROM animals WHERE note LIKE ?1"
        " UNION ALL SELECT note FROM treatments WHERE note LIKE ?1"
        " UNION ALL SELECT note FROM inseminations WHERE note LIKE ?1),"
        " counted AS (SELECT uuid, COUNT(*) AS n FROM effects GROUP BY uuid)"
        " SELECT r.command_uuid AS uuid, r.status, COALESCE(e.n, 0) AS n FROM mobile_command_results r"
        " LEFT JOIN counted e ON e.uuid = r.command_uuid WHERE r.command_uuid LIKE ?1"
        " UNION ALL SELECT e.uuid, '(no result row)', e.n FROM counted e"
        " WHERE NOT EXISTS (SELECT 1 FROM mobile_command_results WHERE command_uuid = e.uuid)",
        {like});
    for (const Row& r : rows) {
        const std::string status = r.text("status");
        const std::int64_t n = r.integer("n");
        const bool expected_effect = status == "success";
        // Success with 1 effect and another status with 0 pass. Success with 0, another status
        // with 1, and 2 effects under any status are reported; '(no result row)' is not success,
        // so its effects fail.
        if (n > 1 || (n == 1) != expected_effect)
            failures.push_back({"commands", r.text("uuid") + " is " + status + " with " + std::to_string(n) +
                                                " effects"});
    }
}

void check_json_file(const fs::path& file, const char* check, std::vector<CheckFailure>& failures) {
    std::error_code ec;
    // A file that is not there passes, since this check is about damaged content; check_after_kill
    // reports a missing farm.json itself.
    if (!fs::exists(file, ec)) return;
    try {
        if (!nlohmann::json::parse(read_file(file)).is_object()) failures.push_back({check, "not an object"});
    } catch (const std::exception& e) {
        failures.push_back({check, e.what()});
    }
}

// SQLite's own journal of the database is not a leftover: a hot one is rolled back when the
// database is opened, and one that is not hot (killed before its header was written) is ignored
// by SQLite and reused by the next write.
bool is_leftover(const fs::directory_entry& entry) {
    const std::string name = entry.path().filename().string();
    // Tested before the suffixes, or the -journal ending below would report it. The exemption is
    // for the database's own file name; a journal of another file still counts.
    if (name == default_database_path().filename().string() + "-journal") return false;
    const auto ends = [&name](std::string_view suffix) { return name.ends_with(suffix); };
    return ends(".tmp") || ends(".part") || ends(".old") || ends("-journal") || ends(".restore.json") ||
           name.starts_with("korvella305-backup-");
}

void check_leftovers(const fs::path& folder, std::vector<CheckFailure>& failures) {
    std::error_code ec;
    // The error-code overloads keep the walk from throwing: a folder that does not exist sets ec
    // and yields no failures.
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (is_leftover(*it))
            failures.push_back({"leftover files", fs::relative(it->path(), folder).string()});
}

}  // namespace

std::vector<CheckFailure> check_after_kill(const KilledStep& step, const fs::path& temp_dir) {
    std::vector<CheckFailure> failures;
    // Returns true when the work did not throw; failures that the work itself appends do not
    // change that.
    const auto guarded = [&failures](const char* check, const auto& work) {
        try {
            work();
            return true;
        } catch (const std::exception& e) {
            failures.push_back({check, e.what()});
            return false;
        }
    };
    // Comes first because the later checks judge the state that recovery leaves, not the one the
    // kill left.
    guarded("start-up recovery", [] { recover_interrupted_writes(); });
    guarded("integrity", [] { verify_database(default_database_path()); });
    std::optional<Database> db;
    if (guarded("database opens", [&db] { db.emplace(); }))
        guarded("events", [&] { check_events(*db, failures); });
    // Depends on the database being open and not on how the event checks went, so one run can
    // report both.
    if (db) guarded("commands", [&] { check_commands(*db, failures); });

    guarded("farm.json", [] {
        if (!load_config()) throw std::runtime_error("farm.json is missing");
    });
    check_json_file(server_config_path(), "server.json", failures);
    check_json_file(update_config_path(), "updates.json", failures);
    guarded("server.json", [] {
        // Goes through server_config, so a file that is valid JSON but yields another key is
        // reported too.
        if (server_config().publishable_key != kApiKey)
            throw std::runtime_error("the stored API key is not read back");
    });

    if (step.restore && db) {
        const auto [before, backup] = *step.restore;
        const std::int64_t in_db = database_generation(db->path());
        const std::int64_t in_config = farm_json_generation(default_config_path());
        // The two generations have to agree and be one of the two known ones. With before 3 and
        // backup 7, 3/3 and 7/7 pass, 3/7 is a half-done restore, and 5/5 fails as neither state.
        if (in_db != in_config || (in_db != before && in_db != backup))
            failures.push_back({"restore all old or all new", "database " + std::to_string(in_db) +
                                                                  ", farm.json " + std::to_string(in_config) +
                                                                  ", before " + std::to_string(before) +
                                                                  ", backup " + std::to_string(backup)});
    }
    // Runs after recovery and the opening of the database, so what those steps cleared away is not
    // reported.
    check_leftovers(data_root(), failures);
    check_leftovers(temp_dir, failures);
    return failures;
}

}  // namespace korvella::crash
