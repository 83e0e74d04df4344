/*
 * Carries out JSON commands from a phone and keeps one result row per command identifier.
 * execute_all claims the new commands in one committed transaction, then runs them in order on one
 * connection. Each runs in a savepoint inside the transaction that records its result, so a
 * refused command loses its writes but keeps its error text. run() picks the herd service by
 * command type and reads arguments through Payload, which supplies defaults and throws on
 * malformed numbers. The claim must be committed before the command runs: a claim found still in
 * processing tells a later run not to repeat it.
 */
#include "services/mobile_commands.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

#include "core/text.h"
#include "data/cursor.h"
#include "domain/animals.h"
#include "domain/common.h"
#include "domain/disposal.h"
#include "domain/milk.h"
#include "domain/reproduction.h"
#include "domain/vet.h"

namespace korvella {

namespace {

using nlohmann::json;

// Default note of the daily milk, new animal and group vaccination commands; the commands about
// one animal leave a missing note empty.
constexpr const char* PHONE_NOTE = "Команда с телефона";
constexpr const char* MOBILE_RESPONSIBLE = "Мобильное приложение";
// Stored with the claim and overwritten by the outcome, so it remains only on a command whose run
// recorded no result.
constexpr const char* TEXT_STARTED = "Выполнение начато";
constexpr const char* TEXT_DONE = "Выполнено";
constexpr const char* TEXT_MANUAL_REVIEW =
    "Основной компьютер выключился во время выполнения; автоматический повтор заблокирован";
constexpr const char* ANIMAL_NOT_FOUND = "Животное не найдено";
constexpr const char* NOT_SUPPORTED = "Команда не поддерживается";

// A string comes back without quotes and null as an empty text; anything else becomes compact
// JSON, so the number 12 gives "12". The replace handler keeps dump from throwing on invalid
// UTF-8, which matters because bad_number calls this while building its own message.
std::string as_text(const json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_null()) return {};
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// An empty text is not a number here, which lets animal() fall through to the tag when no
// identifier was sent.
bool all_digits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// The exception ends the command: run_and_record catches it and stores this message as the
// command's error text.
[[noreturn]] void bad_number(const std::string& key, const json& value) {
    throw std::invalid_argument("Некорректное число в поле " + key + ": " + as_text(value));
}

// The fields of a command's payload, read with the defaults of each command type.
class Payload {
  public:
    // Keeps a reference, so the JSON must outlive the Payload. Anything but an object is read as
    // an empty one, and the fields then take their defaults.
    explicit Payload(const json& payload) : p_(payload.is_object() ? payload : empty()) {}

    // Absent, null or "" give `fallback`.
    std::string text(const char* key, const std::string& fallback = {}) const {
        const json* v = find(key);
        if (v == nullptr || v->is_null() || (v->is_string() && v->get_ref<const std::string&>().empty())) {
            return fallback;
        }
        return as_text(*v);
    }
    // The first of two keys that holds a text.
    std::string text(const char* key, const char* alternative, const std::string& fallback) const {
        // An empty first key counts as missing: with batch "" and lot "A7" the result is "A7".
        const std::string first = text(key);
        return first.empty() ? text(alternative, fallback) : first;
    }
    std::optional<std::string> optional_text(const char* key) const {
        std::string value = text(key);
        if (value.empty()) return std::nullopt;
        return value;
    }

    // Absent, null and blank values give 0. Text must be a number to its last character, with a
    // decimal point: "12.5" is read, while "12,5" stops at the comma and is refused.
    double number(const char* key) const {
        const json* v = find(key);
        if (v == nullptr || v->is_null()) return 0;
        if (v->is_boolean()) return v->get<bool>() ? 1 : 0;
        if (v->is_number()) return v->get<double>();
        if (!v->is_string()) bad_number(key, *v);
        std::string s = trimmed(v->get<std::string>());
        if (s.empty()) return 0;
        // std::from_chars does not accept a leading plus, so "+4.5" is parsed as "4.5".
        if (s.front() == '+') s.erase(0, 1);
        double result = 0;
        const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), result);
        if (error != std::errc() || end != s.data() + s.size()) bad_number(key, *v);
        return result;
    }
    // Keeps a value that was not sent apart from 0, a difference number() loses.
    std::optional<double> optional_number(const char* key) const {
        const json* v = find(key);
        if (v == nullptr || v->is_null() || (v->is_string() && v->get_ref<const std::string&>().empty())) {
            return std::nullopt;
        }
        return number(key);
    }

    // A JSON number loses its fraction towards zero, so 3.9 gives 3 and -3.9 gives -3. Text must
    // be a whole number already: "3.9" stops at the point and is refused.
    int whole(const char* key) const {
        const json* v = find(key);
        if (v == nullptr || v->is_null()) return 0;
        if (v->is_boolean()) return v->get<bool>() ? 1 : 0;
        double value = 0;
        if (v->is_number_integer()) {
            value = static_cast<double>(v->get<std::int64_t>());
        } else if (v->is_number()) {
            value = std::trunc(v->get<double>());
        } else if (v->is_string()) {
            std::string s = trimmed(v->get<std::string>());
            if (s.empty()) return 0;
            if (s.front() == '+') s.erase(0, 1);
            std::int64_t parsed = 0;
            const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), parsed);
            if (error != std::errc() || end != s.data() + s.size()) bad_number(key, *v);
            value = static_cast<double>(parsed);
        } else {
            bad_number(key, *v);
        }
        // Must come before the cast, because converting a double outside the range of int is
        // undefined behaviour.
        if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
            bad_number(key, *v);
        return static_cast<int>(value);
    }

    // The list under `key`, else under `alternative`; empty when neither holds one.
    json list(const char* key, const char* alternative = nullptr) const {
        const json* v = find(key);
        // An empty list under the first key also gives way to the alternative, so medicines []
        // with a filled drugs list yields the drugs.
        if ((v == nullptr || !v->is_array() || v->empty()) && alternative != nullptr) v = find(alternative);
        return v != nullptr && v->is_array() ? *v : json::array();
    }

  private:
    static const json& empty() {
        static const json object = json::object();
        return object;
    }
    const json* find(const char* key) const {
        const auto found = p_.find(key);
        return found == p_.end() ? nullptr : &*found;
    }

    const json& p_;
};

// Only an exact match with an entry of DISEASE_SYSTEMS is kept; an unknown name is filed under
// "other" instead of failing the command.
std::string treatment_system(const Payload& p) {
    const std::string system = p.text("system", "disease_system", "other");
    for (std::string_view known : DISEASE_SYSTEMS) {
        if (system == known) return system;
    }
    return "other";
}

std::vector<DrugRecord> drugs(const Payload& p) {
    std::vector<DrugRecord> records;
    for (const json& item : p.list("medicines", "drugs")) {
        // One malformed entry refuses the whole treatment, since the list is built before the
        // service is called.
        if (!item.is_object()) throw std::invalid_argument("Некорректная запись препарата: " + as_text(item));
        const Payload drug(item);
        records.push_back({drug.text("name", "medicine", ""), drug.text("dose"), drug.text("unit"),
                           drug.text("route"), drug.text("duration")});
    }
    return records;
}

std::vector<CalfInput> calves(const Payload& p) {
    std::vector<CalfInput> result;
    for (const json& item : p.list("calves")) {
        if (!item.is_object()) throw std::invalid_argument("Некорректная запись телёнка: " + as_text(item));
        const Payload calf(item);
        const auto alive = item.find("born_alive");
        // A calf counts as born alive when the field is absent or null; false or the number 0
        // marks it as stillborn.
        const bool born_alive = alive == item.end() || alive->is_null() ||
                                (alive->is_boolean()  ? alive->get<bool>()
                                 : alive->is_number() ? alive->get<double>() != 0
                                                      : true);
        result.emplace_back(trimmed(calf.text("tag")), trimmed(calf.text("sex")), born_alive,
                            calf.optional_number("birth_weight"));
    }
    return result;
}

// Accepts identifiers sent as numbers or as text, so 12 and "12" both give 12. Entries that are
// not all digits are skipped, but digits too large for 64 bits fail the command. With no
// identifier left the result is nothing rather than an empty list, and group_vaccination then goes
// by scope.
std::optional<std::vector<std::int64_t>> listed_animal_ids(const Payload& p) {
    std::vector<std::int64_t> ids;
    for (const json& entry : p.list("animal_ids")) {
        const std::string text = as_text(entry);
        if (!all_digits(text)) continue;
        std::int64_t id = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
        if (error != std::errc() || end != text.data() + text.size()) bad_number("animal_ids", entry);
        ids.push_back(id);
    }
    if (ids.empty()) return std::nullopt;
    return ids;
}

void add_animal(const Database& db, const Payload& p) {
    AnimalInput input;
    input.tag = p.text("tag");
    // Only these defaults are filled in here; a missing tag or breed reaches AnimalService as an
    // empty text.
    input.animal_type = p.text("animal_type", "calf");
    input.sex = p.text("sex", "female");
    input.birth_date = p.optional_text("birth_date");
    input.breed = p.text("breed");
    input.herd_no = p.text("herd_no");
    input.group_name = p.text("group_name");
    input.mother_tag = p.text("mother_tag");
    input.father_tag = p.text("father_tag");
    input.arrival_date = p.optional_text("arrival_date");
    input.source = p.text("source", "телефон");
    input.note = p.text("note", PHONE_NOTE);
    AnimalService(db).add(input);
}

void group_vaccination(const Database& db, const Payload& p) {
    const auto ids = listed_animal_ids(p);
    // Listed animals take precedence: the scope becomes "individual" whatever the payload says,
    // and the payload's scope, or "group", is used only without a list. A missing date means today
    // here, whereas the vaccination of one animal passes it on empty.
    VetService(db).vaccination(
        p.text("date", today_iso()), p.text("disease"), p.text("vaccine"), p.text("batch", "lot", ""),
        p.text("performer", "responsible", MOBILE_RESPONSIBLE),
        ids ? std::string("individual") : p.text("scope", "group"), ids, p.text("herd_no"),
        p.text("group_name"), p.optional_text("next_date"), p.text("note", PHONE_NOTE));
}

// The commands about one animal; false for a type this program does not know.
bool run_for_animal(const Database& db, const std::string& type, std::int64_t id, const Payload& p) {
    // The services receive the Database and not a Connection; their writes belong to the savepoint
    // that run_and_record has open on it. A new type needs a branch here, or in run() if it does
    // not concern one existing animal.
    if (type == "insemination") {
        ReproductionService(db).inseminate(id, p.text("date"), p.text("method", "natural"),
                                           p.text("inseminator"), p.text("bull", "bull_tag", ""),
                                           p.text("dose_lot"), p.text("synchronization_scheme"),
                                           p.text("note"));
    } else if (type == "pregnancy_check") {
        // A check sent without a result is passed on as "doubtful", not as either definite answer.
        ReproductionService(db).pregnancy_check(id, p.text("date"), p.text("result", "doubtful"),
                                                p.text("note"));
    } else if (type == "dry_off") {
        ReproductionService(db).dry_off(id, p.text("date"), p.text("responsible"), p.text("note"));
    } else if (type == "calving") {
        ReproductionService(db).calving(id, p.text("date"), p.text("time"), p.text("ease", "normal"),
                                        calves(p), p.text("note"));
    } else if (type == "treatment") {
        VetService(db).treatment(id, p.text("date"), treatment_system(p), p.text("diagnosis"), drugs(p),
                                 p.whole("withdrawal_milk_days"), p.whole("withdrawal_meat_days"),
                                 p.text("responsible"), p.text("outcome"), p.text("note"));
    } else if (type == "vaccination") {
        VetService(db).vaccination(
            p.text("date"), p.text("disease"), p.text("vaccine"), p.text("batch", "lot", ""),
            p.text("performer", "responsible", MOBILE_RESPONSIBLE), "individual",
            std::vector<std::int64_t>{id}, {}, {}, p.optional_text("next_date"), p.text("note"));
    } else if (type == "milk_control") {
        // Missing milkings count as 0, but a missing daily total is passed as nothing, so the
        // service can tell it from a total of 0.
        MilkService(db).control_milking(id, p.text("date"), p.number("morning"), p.number("midday"),
                                        p.number("evening"), p.optional_number("daily_total"),
                                        p.text("note"));
    } else if (type == "disposal") {
        DisposalService(db).dispose(id, p.text("date"), p.text("disposal_type"), p.text("reason"),
                                    p.text("note"));
    } else {
        return false;
    }
    return true;
}

std::string command_id(const json& command) {
    // The identifier is the key of the stored result. A null or empty command_uuid falls back to
    // id, and a numeric id 57 becomes "57".
    std::string id = command.contains("command_uuid") ? as_text(command["command_uuid"]) : std::string();
    if (id.empty() && command.contains("id")) id = as_text(command["id"]);
    return id;
}

}  // namespace

// The temporary array lives until execute_all returns, as long as the pointers that claim() takes
// into it are used.
void MobileCommands::execute(const json& command) const { execute_all(json::array({command})); }

void MobileCommands::execute_all(const json& commands) const {
    if (!commands.is_array()) return;
    const std::vector<Claimed> claimed = claim(commands);
    if (claimed.empty()) return;
    // One connection for the whole run: the schema is parsed once, not once per query.
    db_.on_one_connection([&](Connection&) {
        // An exception that escapes run_and_record ends the loop. The remaining commands stay
        // claimed, and claim() marks them for manual review if they are received again.
        for (const Claimed& command : claimed) run_and_record(command);
    });
}

std::vector<MobileCommands::Claimed> MobileCommands::claim(const json& commands) const {
    // Looking and claiming in one write transaction: two syncs that receive the same command at
    // once cannot both find it unclaimed.
    return db_.transaction([&](Connection& c) {
        std::vector<Claimed> claimed;
        std::set<std::string> seen;
        const std::string now = Database::now();
        for (const json& command : commands) {
            if (!command.is_object()) continue;
            // Without an identifier there is no key to record a result under, so such a command is
            // skipped silently.
            std::string id = command_id(command);
            // A command repeated within one answer runs once, like one repeated in a later answer.
            if (id.empty() || !seen.insert(id).second) continue;
            const auto row = c.fetchone("SELECT status FROM mobile_command_results WHERE command_uuid = ?", {id});
            if (row) {
                // The earlier run claimed the command and recorded no outcome, so it is handed to
                // a person instead of being repeated. Any other status is left untouched, so a
                // command that ended in an error is not retried either.
                if (row->text("status") == COMMAND_PROCESSING) record_result(c, id, COMMAND_MANUAL_REVIEW, TEXT_MANUAL_REVIEW);
                continue;
            }
            c.execute(
                "INSERT INTO mobile_command_results (command_uuid, status, result, sent, created_at) "
                "VALUES (?, ?, ?, 0, ?)",
                {id, COMMAND_PROCESSING, TEXT_STARTED, now});
            // The pointer refers to an element of the caller's array, which must stay alive and
            // unchanged until the run is over. The identifier is moved last because the statements
            // above still need it.
            claimed.push_back({std::move(id), &command});
        }
        return claimed;
    });
}

void MobileCommands::run_and_record(const Claimed& claimed) const {
    const json& command = *claimed.command;
    db_.transaction([&](Connection& c) {
        std::string status = COMMAND_SUCCESS;
        std::string text = TEXT_DONE;
        try {
            // A savepoint of this transaction: a refused command leaves nothing but its result.
            db_.transaction([&](Connection&) {
                // A missing type becomes an empty text and a missing payload becomes null, which
                // Payload reads as an empty object; the failure then surfaces inside the savepoint
                // as an ordinary error result.
                run(command.contains("command_type") ? as_text(command["command_type"]) : std::string(),
                    command.contains("payload") ? command["payload"] : json());
            });
        } catch (const std::exception& e) {
            // The store itself gave up the transaction (a full disk, an I/O error): that is no
            // outcome of the command, which stays claimed.
            if (!c.in_transaction()) throw;
            status = COMMAND_ERROR;
            // Whatever a service or the payload reader threw becomes the text reported to the
            // server.
            text = e.what();
        }
        // Runs in the outer transaction, after the savepoint has ended either way, so the effect
        // and its result are committed together or not at all.
        record_result(c, claimed.uuid, status, text);
    });
}

void MobileCommands::run(const std::string& type, const json& payload) const {
    const Payload p(payload);
    if (type == "milk_daily") {
        MilkService(db_).daily(p.text("date", today_iso()), p.number("total_milk"), p.whole("milking_cows"),
                               p.number("farm_use"), p.number("realized"), p.text("note", PHONE_NOTE),
                               p.number("sanitary_reject"));
    } else if (type == "animal_add") {
        add_animal(db_, p);
    } else if (type == "group_vaccination") {
        group_vaccination(db_, p);
    } else {
        // The animal is looked up before the type is known to be supported, so an unknown type
        // whose payload names no animal is reported as a missing animal, not as an unsupported
        // command.
        const std::int64_t animal_id = animal(payload).integer("id");
        if (!run_for_animal(db_, type, animal_id, p)) throw std::runtime_error(NOT_SUPPORTED);
    }
}

Row MobileCommands::animal(const json& payload) const {
    const Payload p(payload);
    const AnimalService animals(db_);
    const std::string animal_id = p.text("animal_id");
    // Digits are taken as the database identifier and the tag is then not tried: animal_id "101"
    // with tag "7" looks up the identifier 101. Digits that overflow 64 bits cannot name a record
    // and are reported as not found.
    if (all_digits(animal_id)) {
        std::int64_t id = 0;
        const auto [end, error] = std::from_chars(animal_id.data(), animal_id.data() + animal_id.size(), id);
        if (error != std::errc() || end != animal_id.data() + animal_id.size())
            throw DomainError(ANIMAL_NOT_FOUND);
        return animals.get(id);
    }
    auto found = animals.by_tag(trimmed(p.text("tag")));
    if (!found) throw DomainError(ANIMAL_NOT_FOUND);
    return std::move(*found);
}

void MobileCommands::record_result(const std::string& command_uuid, const std::string& status,
                                   const std::string& result) const {
    // For callers with no transaction of their own at hand; claim() and run_and_record pass their
    // connection to the overload below instead.
    db_.transaction([&](Connection& c) { record_result(c, command_uuid, status, result); });
}

void MobileCommands::record_result(Connection& c, const std::string& command_uuid, const std::string& status,
                                   const std::string& result) {
    // On a repeated identifier only status, result and sent change, so the row keeps its creation
    // time and its place in pending_results. Setting sent back to 0 makes the new outcome due for
    // reporting even if an earlier one was already sent. The text is cut to the maximum length
    // before it is stored.
    c.execute(
        "INSERT INTO mobile_command_results (command_uuid, status, result, sent, created_at) VALUES (?, ?, "
        "?, 0, ?) "
        "ON CONFLICT(command_uuid) DO UPDATE SET status = excluded.status, result = excluded.result, sent = "
        "0",
        {command_uuid, status, first_characters(result, COMMAND_RESULT_MAX_CHARACTERS), Database::now()});
}

// Claims are inserted with sent 0 too, so a command still in processing is listed with the
// finished ones. This only reads: the sent flag is not changed here.
nlohmann::ordered_json MobileCommands::pending_results() const {
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    for (const Row& row : db_.fetchall("SELECT * FROM mobile_command_results WHERE sent = 0 ORDER BY id")) {
        nlohmann::ordered_json object;
        // Keys come from the query's own columns, and ordered_json keeps them in that order, so a
        // column added to the table appears in the report without a change here.
        for (std::size_t i = 0; i < row.size(); ++i) object[row.columns()[i]] = value_to_json(row[i]);
        rows.push_back(std::move(object));
    }
    return rows;
}

}  // namespace korvella
