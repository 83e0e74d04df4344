/*
 * Fills the farm tables by direct inserts, animal by animal, each with its events and history
 * entries. FarmWriter::run sets the order: cows come first because their calvings of the last 180
 * days supply the calves, then the other groups and the archive, and last the herd-wide tables,
 * since vaccinations need the ids collected so far. An animal's status is chosen before its row is
 * inserted and is not updated later; the events that follow are dated to fit it. Chance comes from
 * one seeded generator, so adding, removing or reordering a draw changes the rows generated after
 * it.
 */
#include "support/farm_generator.h"

#include <sqlite3.h>

#include <QDate>
#include <algorithm>
#include <map>
#include <random>
#include <stdexcept>
#include <vector>

#include "domain/common.h"

namespace korvella::bench {

namespace {

// Prepared statements kept for the whole fill: one insert statement per table, reused per row.
class Inserter {
  public:
    // Borrows the connection's handle and does not close it, so the connection must outlive this
    // object.
    explicit Inserter(Connection& c) : db_(c.handle()) {}
    ~Inserter() {
        // A prepare that failed leaves a null entry in the map; sqlite3_finalize accepts null and
        // does nothing.
        for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
    }
    // A copy would hold the same statement pointers and finalize them a second time.
    Inserter(const Inserter&) = delete;
    Inserter& operator=(const Inserter&) = delete;

    std::int64_t insert(const std::string& sql, const Params& params) {
        // The SQL text is the cache key, and a new key starts as a null pointer, which triggers
        // the prepare below. Keep the text constant and pass changing values through `params`; a
        // value spliced into the text would prepare and keep one more statement for each row.
        sqlite3_stmt*& stmt = statements_[sql];
        if (!stmt && sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) fail();
        // SQLite numbers parameters from 1 while `params` counts from 0, hence the shift. The
        // order of `params` must follow the question marks in the SQL, because nothing here
        // matches them by name.
        for (std::size_t i = 0; i < params.size(); ++i) {
            const int index = static_cast<int>(i + 1);
            const Value& v = params[i];
            // SQLITE_TRANSIENT makes SQLite take its own copy of the text, so the bound string
            // need not live until the step.
            if (const auto* s = std::get_if<std::string>(&v))
                sqlite3_bind_text(stmt, index, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
            else if (const auto* n = std::get_if<std::int64_t>(&v))
                sqlite3_bind_int64(stmt, index, *n);
            else if (const auto* d = std::get_if<double>(&v))
                sqlite3_bind_double(stmt, index, *d);
            else
                sqlite3_bind_null(stmt, index);
        }
        // The result is kept in `rc` so that the statement can be reset and its bindings cleared
        // before the outcome is judged. The cached statement is then ready for its next row, and a
        // parameter left unbound there is NULL instead of this row's value.
        const int rc = sqlite3_step(stmt);
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        if (rc != SQLITE_DONE) fail();
        // The new row's id, which callers use to link child rows such as drugs to a treatment or
        // calves to a calving.
        return sqlite3_last_insert_rowid(db_);
    }

  private:
    [[noreturn]] void fail() const {
        throw DatabaseError(sqlite3_errmsg(db_), sqlite3_extended_errcode(db_));
    }

    sqlite3* db_;
    std::map<std::string, sqlite3_stmt*> statements_;
};

// An absent date becomes SQL NULL, not an empty string.
Value opt(const std::optional<QDate>& d) {
    if (d) return iso_date(*d);
    return nullptr;
}

// The defaults describe an open female cow without events; each make_ method overwrites what
// differs before calling insert_animal. An empty `tag` asks insert_animal for the next number, and
// a set `disposed_at` is what marks the animal as disposed.
struct Animal {
    std::string tag;
    std::string type = "cow";
    std::string sex = "female";
    QDate birth;
    std::string herd;
    std::string group;
    std::string milk_status;
    std::string repro_status = "open";
    std::optional<QDate> last_calving;
    bool vet_control = false;
    bool problematic = false;
    std::optional<QDate> disposed_at;
    std::string mother_tag;
    std::string source;
};

class FarmWriter {
  public:
    FarmWriter(Connection& c, const FarmOptions& o) : ins_(c), o_(o), rng_(o.seed) {
        // An unparsable date is refused here, before a row is written, because all other dates are
        // counted from this one.
        today_ = QDate::fromString(QString::fromStdString(o.today), Qt::ISODate);
        if (!today_.isValid()) throw std::invalid_argument("FarmOptions::today is no date: " + o.today);
        stamp_ = o.today + " 08:00:00";
    }

    FarmSummary run() {
        // Integer percentages round down, and the fattening stock makes up the rest. With n = 10
        // that is 5 cows, 0 pregnant heifers, 2 heifers, 1 bull and at most 1 calf; if the calf
        // exists, 1 fattening animal completes the ten. With n = 5000 it is 2500, 300, 1000, 100
        // and up to 600.
        const int n = o_.active_animals;
        const int cows = n * 50 / 100;
        const int pregnant_heifers = n * 6 / 100;
        const int heifers = n * 20 / 100;
        const int bulls = std::max(1, n * 2 / 100);
        const int calves_wanted = n * 12 / 100;

        for (int i = 0; i < cows; ++i) make_cow();
        // Calves of the recent calvings, the rest of the young stock bought in or born earlier.
        int calves = 0;
        // Each calving collected by make_cow still lacks its calf row, and this loop writes it: as
        // a live calf with its own animal until the wanted number is reached, afterwards as a row
        // without an animal.
        for (const auto& [mother, calving_id, date] : recent_calvings_) {
            if (calves < calves_wanted) {
                make_calf(mother, calving_id, date);
                ++calves;
            } else {
                calf_row(calving_id, std::nullopt, "male", pick(0.96));  // sold or born dead
            }
        }
        for (int i = 0; i < heifers; ++i) make_heifer(false);
        for (int i = 0; i < pregnant_heifers; ++i) make_heifer(true);
        for (int i = 0; i < bulls; ++i) make_young_stock("bull", "male", 400, 1500);
        // Counts the calves really made, not those wanted, so a shortage of recent calvings is
        // filled up with fattening stock.
        const int made = cows + calves + heifers + pregnant_heifers + bulls;
        for (int i = made; i < n; ++i) make_young_stock("fattening", pick(0.6) ? "male" : "female", 120, 700);
        for (int i = 0; i < o_.archived_animals; ++i) make_archived();

        // Needs `tags_` filled with the animals made above, archived ones included, so it has to
        // follow them.
        make_vaccinations();
        make_plans();
        make_milk_daily();
        summary_.active = n;
        return summary_;
    }

  private:
    // Both bounds are inclusive: uniform(0, 2) can give 0, 1 or 2.
    int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    double real(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
    bool pick(double probability) { return std::bernoulli_distribution(probability)(rng_); }
    QDate ago(int days) const { return today_.addDays(-days); }
    std::string herd() { return std::to_string(uniform(1, 4)); }

    std::int64_t insert_animal(const Animal& a) {
        // Tags are consecutive numbers from 1 in order of insertion, unless the caller sets one.
        const std::string tag = a.tag.empty() ? std::to_string(++tag_counter_) : a.tag;
        const std::int64_t id = ins_.insert(
            "INSERT INTO animals(tag, animal_type, sex, birth_date, breed, herd_no, group_name, mother_tag, "
            "father_tag, note, arrival_date, source, milk_status, repro_status, vet_control, problematic, "
            "is_disposed, disposed_at, last_calving_date, created_at, updated_at, photo_path) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, '', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, '')",
            {tag,
             a.type,
             a.sex,
             iso_date(a.birth),
             std::string(pick(0.7) ? "Голштинская" : "Симментальская"),
             a.herd,
             a.group,
             a.mother_tag,
             std::string(a.mother_tag.empty() ? "" : "B" + std::to_string(uniform(1, 30))),
             iso_date(a.birth),
             a.source,
             a.milk_status,
             a.repro_status,
             std::int64_t{a.vet_control},
             std::int64_t{a.problematic},
             std::int64_t{a.disposed_at.has_value()},
             opt(a.disposed_at),
             opt(a.last_calving),
             stamp_,
             stamp_});
        ++summary_.animals;
        // The JSON is joined by hand without escaping, here and in the other history entries, so
        // the values put in must contain no quotes or backslashes.
        history(id, "animal_created", a.birth,
                "{\"animal_type\": \"" + a.type + "\", \"tag\": \"" + tag + "\"}");
        // Remembered for two later uses: the mother's tag on calves and the list of animals to
        // vaccinate.
        tags_[id] = tag;
        return id;
    }

    void history(std::int64_t animal, const char* type, const QDate& date, const std::string& details) {
        ins_.insert(
            "INSERT INTO animal_history(animal_id, event_type, event_date, details_json, created_at) "
            "VALUES (?, ?, ?, ?, ?)",
            {animal, std::string(type), iso_date(date), details, stamp_});
        ++summary_.history;
    }

    void insemination(std::int64_t animal, const QDate& date) {
        const std::string bull = "B" + std::to_string(uniform(1, 30));
        const std::string method = pick(0.8) ? "natural" : "synchronization";
        ins_.insert(
            "INSERT INTO inseminations(animal_id, event_date, method, inseminator, bull_tag, dose_lot, "
            "created_at) "
            "VALUES (?, ?, ?, 'Техник', ?, ?, ?)",
            {animal, iso_date(date), method, bull, "L" + std::to_string(uniform(100, 999)), stamp_});
        ++summary_.inseminations;
        history(animal, "insemination", date,
                "{\"bull_tag\": \"" + bull + "\", \"method\": \"" + method + "\"}");
    }

    void check(std::int64_t animal, const QDate& date, const std::string& result) {
        // A doubtful result asks for a repeat check 15 days later; the other results store NULL.
        // The history entry carries the same date or a JSON null.
        const std::optional<QDate> next =
            result == "doubtful" ? std::optional<QDate>(date.addDays(15)) : std::nullopt;
        ins_.insert(
            "INSERT INTO pregnancy_checks(animal_id, event_date, result, next_check_date, created_at) "
            "VALUES (?, ?, ?, ?, ?)",
            {animal, iso_date(date), result, opt(next), stamp_});
        ++summary_.pregnancy_checks;
        history(animal, "pregnancy_check", date,
                "{\"next_check_date\": " + (next ? "\"" + iso_date(*next) + "\"" : std::string("null")) +
                    ", \"result\": \"" + result + "\"}");
    }

    void dry_off(std::int64_t animal, const QDate& date) {
        ins_.insert(
            "INSERT INTO dry_offs(animal_id, event_date, created_at, responsible) VALUES (?, ?, ?, "
            "'Зоотехник')",
            {animal, iso_date(date), stamp_});
        ++summary_.dry_offs;
        history(animal, "dry_off", date, "{\"warnings\": []}");
    }

    // The row states one calf, so each call must be matched by exactly one calf_row, written by
    // the caller or, for recent calvings, later by run().
    std::int64_t calving(std::int64_t animal, const QDate& date) {
        const std::int64_t id = ins_.insert(
            "INSERT INTO calvings(animal_id, event_date, event_time, ease, calf_count, created_at) "
            "VALUES (?, ?, '06:30', 'easy', 1, ?)",
            {animal, iso_date(date), stamp_});
        ++summary_.calvings;
        history(animal, "calving", date, "{\"calves\": [], \"warnings\": []}");
        return id;
    }

    // Without a `calf` id the row records a calf that has no animal of its own, whether it was
    // born alive or not.
    void calf_row(std::int64_t calving_id, std::optional<std::int64_t> calf, const std::string& sex,
                  bool alive) {
        ins_.insert(
            "INSERT INTO calving_calves(calving_id, calf_animal_id, sex, birth_weight, born_alive) "
            "VALUES (?, ?, ?, ?, ?)",
            {calving_id, calf ? Value(*calf) : Value(nullptr), sex, real(28, 45), std::int64_t{alive}});
    }

    // An insemination cycle from `start`: services 21 days apart until one holds (or `count` tries).
    QDate inseminate(std::int64_t animal, QDate start, int count) {
        QDate last = start;
        for (int i = 0; i < count; ++i) {
            // With count 3 the services fall on days 0, 21 and 42 from `start`, each up to 3 days
            // later.
            const QDate service = start.addDays(21 * i + uniform(0, 3));
            // The first service is written in any case, moved back to today if it lies ahead; a
            // repeat that would fall on today or later ends the cycle.
            if (i > 0 && service >= today_) break;
            last = std::min(service, today_);
            insemination(animal, last);
            const QDate checked = last.addDays(uniform(30, 38));
            // Services that did not hold get an open or doubtful check if its date has already
            // passed. The returned service never has one, even after an early break: the next
            // service comes at most 24 days later and a check at least 30, so that check would lie
            // in the future. Its result is left to the caller.
            if (i + 1 < count && checked < today_) check(animal, checked, pick(0.2) ? "doubtful" : "open");
        }
        return last;
    }

    void treatments(std::int64_t animal, bool lactating, int count, int newest_days_ago) {
        // Longer histories get more treatments by integer division: 5 years double the count,
        // while 1 to 3 years leave it as it is. A count of 0 stays 0.
        if (span_days()) count *= std::max(1, o_.history_years / 2);
        static const char* const systems[] = {"mastitis",  "orthopedics", "respiratory",
                                              "digestive", "obgyn",       "other"};
        for (int i = 0; i < count; ++i) {
            // `newest_days_ago` is how close to today a visit may come; the far end is 720 days,
            // or the whole span if that is longer, so 1825 days for 5 years.
            const QDate visit = ago(uniform(newest_days_ago, std::max(720, span_days())));
            const int milk_days = lactating ? uniform(0, 7) : 0;
            const int meat_days = uniform(0, 28);
            // Zero withdrawal days give NULL, not an end date equal to the visit.
            const std::optional<QDate> milk_until =
                milk_days ? std::optional<QDate>(visit.addDays(milk_days)) : std::nullopt;
            const std::optional<QDate> meat_until =
                meat_days ? std::optional<QDate>(visit.addDays(meat_days)) : std::nullopt;
            const std::int64_t id = ins_.insert(
                "INSERT INTO treatments(animal_id, visit_date, disease_system, diagnosis, "
                "withdrawal_milk_days, "
                "withdrawal_meat_days, milk_until, meat_until, responsible, outcome, created_at) "
                "VALUES (?, ?, ?, 'Диагноз', ?, ?, ?, ?, 'Ветврач', ?, ?)",
                {animal, iso_date(visit), std::string(systems[uniform(0, 5)]), std::int64_t{milk_days},
                 std::int64_t{meat_days}, opt(milk_until), opt(meat_until),
                 std::string(pick(0.8) ? "recovered" : ""), stamp_});
            // The limit is drawn again before each pass. Drug 0 always passes, drug 1 passes when
            // a 2 is drawn, drug 2 never does, so a treatment gets one or two drugs with equal
            // chance.
            for (int drug = 0; drug < uniform(1, 2); ++drug)
                ins_.insert(
                    "INSERT INTO treatment_drugs(treatment_id, position, name, dose, route, duration, unit) "
                    "VALUES (?, ?, 'Препарат', '10', 'в/м', '3 дня', 'мл')",
                    {id, std::int64_t{drug}});
            ++summary_.treatments;
            history(animal, "treatment", visit,
                    "{\"diagnosis\": \"Диагноз\", \"meat_until\": " +
                        (meat_until ? "\"" + iso_date(*meat_until) + "\"" : std::string("null")) +
                        ", \"milk_until\": " +
                        (milk_until ? "\"" + iso_date(*milk_until) + "\"" : std::string("null")) + "}");
        }
    }

    // Days of history when a span of years is asked for, else 0.
    int span_days() const { return o_.history_years * 365; }

    void milk_controls(std::int64_t animal, const QDate& from, const QDate& until) {
        // Five years give 1825 / 30 + 1 = 61 control days, the oldest 1805 days ago.
        const int months = span_days() ? span_days() / 30 + 1 : o_.milk_control_months;
        for (int month = 0; month < months; ++month) {
            // Control days are counted back from today, not from the calving, so cows share the
            // same days: 5, 35, 65 days ago and so on.
            const QDate day = ago(30 * month + 5);
            // The window leaves out `from`, the calving day, and includes `until`. No yields are
            // drawn for days outside it.
            if (day <= from || day > until) continue;
            const double morning = real(8, 16), midday = real(6, 12), evening = real(7, 14);
            ins_.insert(
                "INSERT INTO milk_controls(animal_id, event_date, morning, midday, evening, daily_total, "
                "created_at) "
                "VALUES (?, ?, ?, ?, ?, ?, ?)",
                {animal, iso_date(day), morning, midday, evening, morning + midday + evening, stamp_});
            ++summary_.milk_controls;
        }
    }

    void make_cow() {
        Animal a;
        a.herd = herd();
        // A farm with years of records keeps its cows through several lactations.
        const int lactations = span_days() ? uniform(5, 7) : uniform(1, 5);
        // The current lactation's calving and what has happened since, by stage.
        const int stage = uniform(0, 99);
        QDate calved;
        if (stage < 12) {  // fresh
            calved = ago(uniform(0, 45));
            a.milk_status = "postpartum";
            a.repro_status = pick(0.8) ? "postpartum" : "open";
            a.group = "fresh";
        } else if (stage < 27) {  // open, waiting for service
            calved = ago(uniform(46, 100));
            a.milk_status = "milking";
            a.problematic = pick(0.1);
        } else if (stage < 47) {
            calved = ago(uniform(70, 200));
            a.milk_status = "milking";
            a.repro_status = "inseminated";
        } else if (stage < 85) {
            calved = ago(uniform(120, 330));
            a.milk_status = "milking";
            a.repro_status = "pregnant";
        } else {
            calved = ago(uniform(280, 345));
            a.milk_status = "dry";
            a.repro_status = "dry";
            a.group = "dry";
        }
        a.last_calving = calved;
        // Works back from the current calving so that the first one falls at an age of 720 to 800
        // days. With 3 lactations the first calving is 760 days before `calved`, and the birth
        // another 720 to 800 days before that.
        a.birth = calved.addDays(-(lactations - 1) * 380 - uniform(720, 800));
        a.vet_control = pick(0.03);
        const std::int64_t id = insert_animal(a);

        // Earlier lactations: service, confirmation, dry-off and calving, about 380 days apart.
        QDate previous = a.birth.addDays(uniform(420, 460));
        for (int l = 0; l < lactations; ++l) {
            // Runs from the oldest calving to the current one: with 3 lactations they lie 760, 380
            // and 0 days before `calved`.
            const QDate next_calving =
                l + 1 < lactations ? calved.addDays(-(lactations - 1 - l) * 380) : calved;
            // Counts back 283 days of pregnancy and 0, 21 or 42 days more. After a previous
            // calving this leaves 97, 76 or 55 days, so the 50-day minimum below takes effect for
            // the first lactation alone, where `previous` is an age of 420 to 460 days instead of
            // a calving.
            const QDate service = next_calving.addDays(-283 - 21 * uniform(0, 2));
            const QDate held = inseminate(id, std::max(previous.addDays(50), service), 1 + uniform(0, 2));
            check(id, held.addDays(uniform(30, 40)), "pregnant");
            // Before the first calving there is no lactation to dry off.
            if (l > 0) dry_off(id, next_calving.addDays(-uniform(50, 65)));
            const std::int64_t calving_id = calving(id, next_calving);
            // Covers earlier lactations that began within the span; the current one is left out
            // because its controls are written after the loop. The 305 days end before the next
            // calving at 380, so the two never overlap.
            if (span_days() && l + 1 < lactations && next_calving >= ago(span_days()))
                milk_controls(id, next_calving, next_calving.addDays(305));
            // Calvings of the last 180 days wait for run(), which decides whether their calf
            // becomes an animal. With 380 days between calvings, a cow adds at most one.
            if (next_calving >= ago(180))
                recent_calvings_.push_back({tags_[id], calving_id, next_calving});
            else
                calf_row(calving_id, std::nullopt, pick(0.5) ? "male" : "female", pick(0.96));
            previous = next_calving;
        }

        // The current cycle.
        if (a.repro_status == "inseminated") {
            const QDate last = inseminate(id, calved.addDays(60), uniform(1, 3));
            if (last > ago(30) && pick(0.3))
                check(id, last.addDays(-10), "doubtful");  // an older doubtful result
        } else if (a.repro_status == "pregnant") {
            const QDate held =
                inseminate(id, std::min(calved.addDays(60), ago(uniform(35, 250))), uniform(1, 3));
            // A confirmation is written once the service is at least 30 days old, and its date is
            // held back to today at the latest.
            if (held <= ago(30)) check(id, std::min(held.addDays(uniform(30, 40)), today_), "pregnant");
        } else if (a.repro_status == "dry") {
            // Takes the later of the two dates, so the service is at least 50 days after the
            // calving. With a calving 300 days ago and a draw of 260, the service is 250 days ago,
            // the check 215 and the dry-off 30.
            const QDate held = std::max(calved.addDays(50), ago(uniform(220, 280)));
            insemination(id, held);
            check(id, held.addDays(35), "pregnant");
            dry_off(id, std::min(held.addDays(220), today_));
        }
        // For dry cows the controls stop 60 days ago, which makes the one 65 days ago their last
        // possible control.
        milk_controls(id, calved, a.milk_status == "dry" ? ago(60) : today_);
        // Visits within the last three days are possible only for cows under vet control.
        treatments(id, true, pick(0.4) ? uniform(1, 3) : 0, a.vet_control ? 0 : 3);
    }

    // Called for a calving whose calf row is still missing. The animal is inserted first because
    // the calf row needs its id. Two history entries result: the general one from insert_animal
    // and the one naming the mother.
    void make_calf(const std::string& mother, std::int64_t calving_id, const QDate& born) {
        Animal a;
        a.type = "calf";
        a.sex = pick(0.5) ? "male" : "female";
        a.birth = born;
        a.herd = herd();
        a.group = "calves";
        a.mother_tag = mother;
        a.source = "calving";
        const std::int64_t id = insert_animal(a);
        calf_row(calving_id, id, a.sex, true);
        history(id, "animal_created_at_calving", born, "{\"mother_tag\": \"" + mother + "\"}");
        treatments(id, false, pick(0.15) ? 1 : 0, 0);
    }

    void make_heifer(bool pregnant) {
        Animal a;
        a.type = pregnant ? "pregnant_heifer" : "heifer";
        a.herd = herd();
        a.group = "heifers";
        a.source = pick(0.8) ? "calving" : "Рынок";
        if (pregnant) {
            a.birth = ago(uniform(480, 790));
            a.repro_status = "pregnant";
        } else {
            a.birth = ago(uniform(180, 730));
            // Heifers of breeding age: some served, most waiting (these are the ready-for-service list).
            if (a.birth <= ago(400) && pick(0.4)) a.repro_status = "inseminated";
        }
        a.vet_control = pick(0.02);
        const std::int64_t id = insert_animal(a);
        if (pregnant) {
            // Takes the later date, so no service falls before an age of 420 days.
            const QDate held =
                inseminate(id, std::max(a.birth.addDays(420), ago(uniform(35, 270))), uniform(1, 2));
            if (held <= ago(30)) check(id, std::min(held.addDays(35), today_), "pregnant");
        } else if (a.repro_status == "inseminated") {
            inseminate(id, ago(uniform(5, 60)), 1);
        }
        treatments(id, false, pick(0.2) ? 1 : 0, 0);
    }

    // `type` also serves as the group name, and the ages are in days.
    void make_young_stock(const char* type, const char* sex, int min_age, int max_age) {
        Animal a;
        a.type = type;
        a.sex = sex;
        a.birth = ago(uniform(min_age, max_age));
        a.herd = herd();
        a.group = type;
        a.source = "Рынок";
        const std::int64_t id = insert_animal(a);
        treatments(id, false, pick(0.2) ? 1 : 0, 0);
    }

    void make_archived() {
        Animal a;
        static const char* const types[] = {"cow", "cow", "cow", "heifer", "calf", "fattening", "bull"};
        // Repeated entries set the weights: cows are 3 of 7 on average.
        a.type = types[uniform(0, 6)];
        a.sex = a.type == "bull" || (a.type == "fattening" && pick(0.6)) || (a.type == "calf" && pick(0.5))
                    ? "male"
                    : "female";
        a.herd = herd();
        // The disposal date is drawn first and the birth and last calving are counted back from
        // it, so neither can fall after the animal has left.
        const QDate gone = ago(uniform(1, 1000));
        a.birth = gone.addDays(-uniform(30, 2500));
        a.disposed_at = gone;
        if (a.type == "cow") {
            a.milk_status = "milking";
            a.last_calving = gone.addDays(-uniform(10, 300));
        }
        const std::int64_t id = insert_animal(a);
        if (a.type == "cow") {
            inseminate(id, std::max(a.last_calving->addDays(-283), a.birth), 1);
            // calving() runs first because its returned id is the argument that links the calf
            // row.
            calf_row(calving(id, *a.last_calving), std::nullopt, "female", pick(0.95));
        }
        static const char* const kinds[] = {"death", "slaughter", "sale"};
        const std::string kind = kinds[uniform(0, 2)];
        ins_.insert(
            "INSERT INTO disposals(animal_id, event_date, disposal_type, reason, created_at) VALUES (?, ?, "
            "?, ?, ?)",
            {id, iso_date(gone), kind, std::string("Причина"), stamp_});
        history(id, "disposal", gone, "{\"reason\": \"Причина\", \"type\": \"" + kind + "\"}");
    }

    void make_vaccinations() {
        static const char* const diseases[] = {"Ящур", "Бруцеллёз", "Сибирская язва", "Лептоспироз"};
        const int count = span_days() ? o_.history_years * 6 : 12;
        for (int v = 0; v < count; ++v) {
            // Rounds are 60 days apart with up to 20 days of shift, so they stay in order. Five
            // years give 30 rounds, the oldest at most 1760 days ago.
            const QDate date = ago(60 * v + uniform(0, 20));
            const std::string disease = diseases[v % 4];
            const std::string herd_no = std::to_string(v % 4 + 1);
            const std::int64_t id = ins_.insert(
                "INSERT INTO vaccinations(event_date, disease, vaccine, lot, responsible, herd_no, scope, "
                "created_at, "
                "group_name, next_date) VALUES (?, ?, 'Вакцина', 'V-1', 'Ветврач', ?, 'herd', ?, '', ?)",
                {iso_date(date), disease, herd_no, stamp_, iso_date(date.addDays(180))});
            for (const auto& [animal, tag] : tags_) {
                // A round takes the animals whose id has the same remainder by 4 as the round, and
                // about 90% of those: round 5 takes from ids 1, 5, 9 and so on. The map is walked
                // in id order, which keeps the sequence of draws repeatable.
                if (animal % 4 != v % 4 || !pick(0.9)) continue;
                ins_.insert("INSERT INTO animal_vaccinations(vaccination_id, animal_id) VALUES (?, ?)",
                            {id, animal});
            }
        }
    }

    void make_plans() {
        static const char* const diseases[] = {"Ящур", "Бруцеллёз", "Сибирская язва", "Лептоспироз",
                                               "Бешенство"};
        for (int p = 0; p < o_.vaccination_plans; ++p) {
            const QDate planned = today_.addDays(uniform(-90, 180));
            // Plans more than 7 days past are completed with a 70% chance; the others, past or
            // future, stay open with a NULL completion time.
            const bool done = planned < ago(7) && pick(0.7);
            ins_.insert(
                "INSERT INTO vaccination_plans(disease, vaccine, planned_date, scope, herd_no, completed, "
                "completed_at, "
                "created_at) VALUES (?, 'Вакцина', ?, 'herd', ?, ?, ?, ?)",
                {std::string(diseases[p % 5]), iso_date(planned), herd(), std::int64_t{done},
                 done ? Value(iso_date(planned) + " 10:00:00") : Value(nullptr), stamp_});
        }
    }

    void make_milk_daily() {
        // One row per day from today backwards, as far as the longer of the two settings reaches.
        for (int d = 0; d < std::max(o_.milk_daily_days, span_days()); ++d) {
            const double total = real(20000, 30000);
            const double farm_use = real(200, 600);
            const double reject = real(0, 100);
            ins_.insert(
                "INSERT INTO milk_daily(event_date, total_milk, milking_cows, avg_per_cow, farm_use, "
                "realized, note, "
                "created_at, updated_at, sanitary_reject) VALUES (?, ?, ?, ?, ?, ?, '', ?, ?, ?)",
                {iso_date(ago(d)), total, std::int64_t{1900}, total / 1900, farm_use,
                 total - farm_use - reject, stamp_, stamp_, reject});
        }
    }

    struct RecentCalving {
        std::string mother;
        std::int64_t calving_id;
        QDate date;
    };

    Inserter ins_;
    // A reference, not a copy: the caller's options must outlive the writer.
    const FarmOptions& o_;
    std::mt19937 rng_;
    QDate today_;
    std::string stamp_;
    std::int64_t tag_counter_ = 0;
    // Ordered by id, which make_vaccinations relies on for a repeatable sequence of draws.
    std::map<std::int64_t, std::string> tags_;
    std::vector<RecentCalving> recent_calvings_;
    FarmSummary summary_;
};

}  // namespace

FarmOptions five_year_farm() {
    FarmOptions options;
    options.history_years = 5;
    return options;
}

FarmSummary generate_farm(const Database& db, const FarmOptions& options) {
    // The writer is a temporary, so its prepared statements are finalized before the callback
    // hands the summary back to transaction().
    return db.transaction([&](Connection& c) { return FarmWriter(c, options).run(); });
}

}  // namespace korvella::bench
