/*
 * Holds the SQL that creates the herd database and the steps that bring it to a later version. The
 * base script creates version 1 and the migration list continues from there, so the current schema
 * is the script followed by the steps for 2 and 3. That order matters because the steps add
 * columns to tables which the script creates. Nothing here opens a database or runs a statement:
 * both parts are constant data. The columns added by a step do not appear in the script, so the
 * two must be read together to know a table's full shape.
 */
#include "data/schema.h"

namespace korvella::schema {

const char* const BASE_SCRIPT = R"SQL(
PRAGMA foreign_keys = ON;
CREATE TABLE IF NOT EXISTS meta (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS users (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    role TEXT NOT NULL DEFAULT 'user',
    phone TEXT NOT NULL DEFAULT '',
    created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS animals (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    tag TEXT NOT NULL UNIQUE,
    animal_type TEXT NOT NULL,
    sex TEXT NOT NULL,
    birth_date TEXT,
    breed TEXT NOT NULL DEFAULT '',
    herd_no TEXT NOT NULL DEFAULT '',
    group_name TEXT NOT NULL DEFAULT '',
    mother_tag TEXT NOT NULL DEFAULT '',
    father_tag TEXT NOT NULL DEFAULT '',
    note TEXT NOT NULL DEFAULT '',
    arrival_date TEXT,
    source TEXT NOT NULL DEFAULT '',
    milk_status TEXT NOT NULL DEFAULT '',
    repro_status TEXT NOT NULL DEFAULT 'open',
    vet_control INTEGER NOT NULL DEFAULT 0,
    problematic INTEGER NOT NULL DEFAULT 0,
    is_disposed INTEGER NOT NULL DEFAULT 0,
    disposed_at TEXT,
    last_calving_date TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_animals_type ON animals(animal_type);
CREATE INDEX IF NOT EXISTS idx_animals_status ON animals(repro_status);
CREATE INDEX IF NOT EXISTS idx_animals_herd ON animals(herd_no);
CREATE INDEX IF NOT EXISTS idx_animals_active ON animals(is_disposed);
CREATE TABLE IF NOT EXISTS animal_history (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    animal_id INTEGER NOT NULL REFERENCES animals(id) ON DELETE CASCADE,
    event_type TEXT NOT NULL,
    event_date TEXT NOT NULL,
    details_json TEXT NOT NULL DEFAULT '{}',
    created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS inseminations (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    animal_id INTEGER NOT NULL REFERENCES animals(id) ON DELETE CASCADE,
    event_date TEXT NOT NULL,
    method TEXT NOT NULL,
    inseminator TEXT NOT NULL DEFAULT '',
    bull_tag TEXT NOT NULL DEFAULT '',
    dose_lot TEXT NOT NULL DEFAULT '',
    synchronization_scheme TEXT NOT NULL DEFAULT '',
    note TEXT NOT NULL DEFAULT '',
    created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS pregnancy_checks (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    animal_id INTEGER NOT NULL REFERENCES animals(id) ON DELETE CASCADE,
    event_date TEXT NOT NULL,
    result TEXT NOT NULL,
    next_check_date TEXT,
    note TEXT NOT NULL DEFAULT '',
    created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS dry_offs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    animal_id INTEGER NOT NULL REFERENCES animals(id) ON DELETE CASCADE,
    event_date TEXT NOT NULL,
    note TEXT NOT NULL DEFAULT '',
    created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS calvings (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    animal_id INTEGER NOT NULL REFERENCES animals(id) ON DELETE CASCADE,
    event_date TEXT NOT NULL,
    event_time TEXT NOT NULL DEFAULT '',
    ease TEXT NOT NULL DEFAULT '',
    calf_count INTEGER NOT NULL DEFAULT 1,
    note TEXT NOT NULL DEFAULT '',
    created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS calving_calves (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    calving_id INTEGER NOT NULL REFERENCES calvings(id) ON DELETE CASCADE,
    calf_animal_id INTEGER REFERENCES animals(id),
    sex TEXT NOT NULL,
    birth_weight REAL,
    born_alive INTEGER NOT NULL DEFAULT 1
);
CREATE TABLE IF NOT EXISTS milk_controls (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    animal_id INTEGER NOT NULL REFERENCES animals(id) ON DELETE CASCADE,
    event_date TEXT NOT NULL,
    morning REAL NOT NULL DEFAULT 0,
    midday REAL NOT NULL DEFAULT 0,
    evening REAL NOT NULL DEFAULT 0,
    daily_total REAL NOT NULL DEFAULT 0,
    note TEXT NOT NULL DEFAULT '',
    created_at TEXT NOT NULL,
    UNIQUE (animal_id, event_date)
);
CREATE TABLE IF NOT EXISTS milk_daily (
    event_date TEXT PRIMARY KEY,
    total_milk REAL NOT NULL DEFAULT 0,
    milking_cows INTEGER NOT NULL DEFAULT 0,
    avg_per_cow REAL NOT NULL DEFAULT 0,
    farm_use REAL NOT NULL DEFAULT 0,
    realized REAL NOT NULL DEFAULT 0,
    note TEXT NOT NULL DEFAULT '',
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS treatments (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    animal_id INTEGER NOT NULL REFERENCES animals(id) ON DELETE CASCADE,
    visit_date TEXT NOT NULL,
    disease_system TEXT NOT NULL,
    diagnosis TEXT NOT NULL,
    withdrawal_milk_days INTEGER NOT NULL DEFAULT 0,
    withdrawal_meat_days INTEGER NOT NULL DEFAULT 0,
    milk_until TEXT,
    meat_until TEXT,
    responsible TEXT NOT NULL DEFAULT '',
    outcome TEXT NOT NULL DEFAULT '',
    note TEXT NOT NULL DEFAULT '',
    created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS treatment_drugs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    treatment_id INTEGER NOT NULL REFERENCES treatments(id) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    name TEXT NOT NULL,
    dose TEXT NOT NULL DEFAULT '',
    route TEXT NOT NULL DEFAULT '',
    duration TEXT NOT NULL DEFAULT ''
);
CREATE TABLE IF NOT EXISTS vaccinations (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    event_date TEXT NOT NULL,
    disease TEXT NOT NULL,
    vaccine TEXT NOT NULL,
    lot TEXT NOT NULL DEFAULT '',
    responsible TEXT NOT NULL DEFAULT '',
    herd_no TEXT NOT NULL DEFAULT '',
    scope TEXT NOT NULL,
    note TEXT NOT NULL DEFAULT '',
    created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS animal_vaccinations (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    vaccination_id INTEGER NOT NULL REFERENCES vaccinations(id) ON DELETE CASCADE,
    animal_id INTEGER NOT NULL REFERENCES animals(id) ON DELETE CASCADE,
    UNIQUE (vaccination_id, animal_id)
);
CREATE TABLE IF NOT EXISTS disposals (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    animal_id INTEGER NOT NULL REFERENCES animals(id) ON DELETE RESTRICT,
    event_date TEXT NOT NULL,
    disposal_type TEXT NOT NULL,
    reason TEXT NOT NULL DEFAULT '',
    note TEXT NOT NULL DEFAULT '',
    created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS vaccination_plans (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    disease TEXT NOT NULL,
    vaccine TEXT NOT NULL DEFAULT '',
    planned_date TEXT NOT NULL,
    scope TEXT NOT NULL DEFAULT 'all',
    herd_no TEXT NOT NULL DEFAULT '',
    responsible TEXT NOT NULL DEFAULT '',
    note TEXT NOT NULL DEFAULT '',
    completed INTEGER NOT NULL DEFAULT 0,
    completed_at TEXT,
    created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS mobile_command_results (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    command_uuid TEXT NOT NULL UNIQUE,
    status TEXT NOT NULL,
    result TEXT NOT NULL DEFAULT '',
    sent INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS audit_log (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    event_time TEXT NOT NULL,
    event_type TEXT NOT NULL,
    details_json TEXT NOT NULL DEFAULT '{}'
);
-- An animal's card and its deletion read each of these by animal; without an index every read
-- scans a table of five years. Created on the first open of an older file as well.
CREATE INDEX IF NOT EXISTS idx_animal_history_animal ON animal_history(animal_id, event_date);
CREATE INDEX IF NOT EXISTS idx_inseminations_animal ON inseminations(animal_id, event_date);
CREATE INDEX IF NOT EXISTS idx_pregnancy_checks_animal ON pregnancy_checks(animal_id, event_date);
CREATE INDEX IF NOT EXISTS idx_dry_offs_animal ON dry_offs(animal_id, event_date);
CREATE INDEX IF NOT EXISTS idx_calvings_animal ON calvings(animal_id, event_date);
CREATE INDEX IF NOT EXISTS idx_treatments_animal ON treatments(animal_id, visit_date);
CREATE INDEX IF NOT EXISTS idx_treatment_drugs_treatment ON treatment_drugs(treatment_id);
CREATE INDEX IF NOT EXISTS idx_animal_vaccinations_animal ON animal_vaccinations(animal_id);
CREATE INDEX IF NOT EXISTS idx_disposals_animal ON disposals(animal_id);
)SQL";

// Hands out the steps in ascending version, one entry per target version: a file at version 1
// needs both entries, one at version 2 only the entry for 3. Each string is one complete
// statement; the adjacent literals of sync_outbox join into a single CREATE TABLE, and a comma
// between them would split it into broken pieces. Order counts within an entry too, since the
// index on sync_outbox needs its table first. A further change belongs in a new entry at the end,
// because a file already at version 3 has passed the existing ones.
const std::vector<Migration>& migrations() {
    // ALTER TABLE ADD COLUMN has no IF NOT EXISTS form, so running an entry twice fails on a
    // duplicate column, and copying one of these columns into BASE_SCRIPT would make its step fail
    // on a new file. SQLite adds a NOT NULL column only with a non-null default, which existing
    // rows then read: an old milk_daily row gets sanitary_reject 0. next_date has no default and
    // may be null, so earlier vaccinations read as null. In idx_sync_outbox_pending nulls sort
    // first, so rows whose sent_at is unset lie together at the front, ordered by id.
    static const std::vector<Migration> list = {
        {2,
         {
             "ALTER TABLE animals ADD COLUMN photo_path TEXT NOT NULL DEFAULT ''",
             "ALTER TABLE dry_offs ADD COLUMN responsible TEXT NOT NULL DEFAULT ''",
             "ALTER TABLE treatment_drugs ADD COLUMN unit TEXT NOT NULL DEFAULT ''",
             "ALTER TABLE vaccinations ADD COLUMN group_name TEXT NOT NULL DEFAULT ''",
             "ALTER TABLE vaccinations ADD COLUMN next_date TEXT",
             "ALTER TABLE vaccination_plans ADD COLUMN group_name TEXT NOT NULL DEFAULT ''",
             "CREATE TABLE IF NOT EXISTS sync_outbox ("
             " id INTEGER PRIMARY KEY AUTOINCREMENT,"
             " idempotency_key TEXT NOT NULL UNIQUE,"
             " payload_json TEXT NOT NULL,"
             " attempts INTEGER NOT NULL DEFAULT 0,"
             " last_error TEXT NOT NULL DEFAULT '',"
             " created_at TEXT NOT NULL,"
             " sent_at TEXT)",
             "CREATE INDEX IF NOT EXISTS idx_sync_outbox_pending ON sync_outbox(sent_at, id)",
         }},
        {3,
         {
             "ALTER TABLE milk_daily ADD COLUMN sanitary_reject REAL NOT NULL DEFAULT 0",
         }},
    };
    // The list is built on the first call, which C++ guarantees happens once even when several
    // threads arrive together, and it lives until static objects are destroyed at exit. The
    // reference therefore stays valid after the return, and every call gives the same object
    // without copying the strings.
    return list;
}

}  // namespace korvella::schema
