/*
 * Carries commands from the phone to the desktop and the results back, through the commands table.
 * read_new_command checks a request and enter_command stores it as an open command;
 * open_commands_json gives a farm's open commands to the desktop, and apply_command_results
 * records what came of them. A command is open while "waiting" or "processing"; "done", "refused"
 * and "manual_review" are final, since updates touch open rows only.
 */
#include "commands.h"

#include <algorithm>
#include <array>

#include "json_input.h"

namespace korvella::server {
namespace {

struct TypeRule {
    const char* type;
    const char* lowest_role;  // worker < vet < owner
};
// The one list of accepted types: known_command_type and role_may_enter both read it, so a new
// type needs only an entry here. A misspelt lowest_role would rank 0 and let every role in.
constexpr std::array kTypes = {
    TypeRule{"milk_daily", "worker"},      TypeRule{"milk_control", "worker"},
    TypeRule{"insemination", "worker"},    TypeRule{"pregnancy_check", "worker"},
    TypeRule{"dry_off", "worker"},         TypeRule{"calving", "worker"},
    TypeRule{"treatment", "vet"},          TypeRule{"vaccination", "vet"},
    TypeRule{"group_vaccination", "vet"},  TypeRule{"animal_add", "owner"},
    TypeRule{"disposal", "owner"},
};

int rank(const std::string& role) {
    if (role == "owner") return 3;
    if (role == "vet") return 2;
    if (role == "worker") return 1;
    // Below every role in the table, so an unknown role may enter nothing.
    return 0;
}

// The returned pointer leads into the constant table and stays valid; null means an unknown type.
const TypeRule* rule(const std::string& type) {
    const auto found = std::find_if(kTypes.begin(), kTypes.end(), [&](const TypeRule& r) { return type == r.type; });
    return found == kTypes.end() ? nullptr : &*found;
}

// Checks length and characters, not the layout of a UUID: "ABCD-1234" passes, "d1" is too short.
bool valid_uuid_text(const std::string& text) {
    return text.size() >= 8 && text.size() <= 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
           });
}

// Maps the desktop's result status to the state the phone shows.
const char* state_of(const std::string& status) {
    if (status == "success") return "done";
    if (status == "error") return "refused";
    if (status == "manual_review") return "manual_review";
    if (status == "processing_local") return "processing";
    // Tells apply_command_results to skip the item and leave the command as it is.
    return nullptr;
}

// The phone sees "processing" as "waiting", so a command looks unchanged until its final state.
// The payload is read as text for command_json to parse. Queries must name commands "c" and users
// "u".
constexpr const char* kCommandColumns =
    "c.command_uuid, c.command_type, c.payload::text AS payload, CASE WHEN c.state = 'processing' THEN "
    "'waiting' ELSE c.state END AS state, c.result, u.login, u.display_name, iso_utc(c.entered_at) AS "
    "entered_at, iso_utc(c.finished_at) AS finished_at";

nlohmann::json command_json(const PgResult& r, int i) {
    return {{"command_uuid", r.text(i, "command_uuid")},
            {"command_type", r.text(i, "command_type")},
            {"payload", nlohmann::json::parse(r.text(i, "payload"))},
            {"state", r.text(i, "state")},
            {"result", r.is_null(i, "result") ? nlohmann::json() : nlohmann::json(r.text(i, "result"))},
            {"entered_by", r.text(i, "login")},
            {"entered_by_name", r.text(i, "display_name")},
            {"entered_at", r.text(i, "entered_at")},
            {"finished_at", r.is_null(i, "finished_at") ? nlohmann::json() : nlohmann::json(r.text(i, "finished_at"))}};
}

}  // namespace

bool known_command_type(const std::string& command_type) { return rule(command_type) != nullptr; }

// A vet (2) may enter a treatment, which needs 2, but not animal_add, which needs 3. An unknown
// type is refused for every role.
bool role_may_enter(const std::string& role, const std::string& command_type) {
    const TypeRule* r = rule(command_type);
    return r && rank(role) >= rank(r->lowest_role);
}

NewCommand read_new_command(const nlohmann::json& body, const std::string& role) {
    if (!body.is_object()) throw Refusal(400, COMMAND_BAD);
    const auto uuid = body.find("command_uuid");
    const auto type = body.find("command_type");
    const auto payload = body.find("payload");
    if (uuid == body.end() || !uuid->is_string() || !valid_uuid_text(uuid->get<std::string>()) ||
        type == body.end() || !type->is_string())
        throw Refusal(400, COMMAND_BAD);
    NewCommand c{uuid->get<std::string>(), type->get<std::string>(), nlohmann::json::object()};
    // A missing or null payload counts as an empty object; any other value that isn't an object is
    // refused.
    if (payload != body.end() && !payload->is_null()) {
        if (!payload->is_object()) throw Refusal(400, COMMAND_BAD);
        c.payload = *payload;
    }
    // Measures the JSON as written out again without spacing, so blanks in the request don't
    // count.
    if (c.payload.dump().size() > MAX_PAYLOAD_BYTES) throw Refusal(413, COMMAND_BAD);
    // Must precede the role check, which also fails for unknown types and would answer 403 instead
    // of 400.
    if (!known_command_type(c.command_type)) throw Refusal(400, COMMAND_UNSUPPORTED);
    if (!role_may_enter(role, c.command_type)) throw Refusal(403, COMMAND_FORBIDDEN);
    return c;
}

// Safe to repeat: a phone that got no answer can send the same command again, and receives the
// existing row with its present state instead of a second command.
nlohmann::json enter_command(PgConnection& db, std::int64_t farm_id, std::int64_t user_id, const NewCommand& c) {
    const std::string payload = c.payload.dump();
    db.exec(
        "INSERT INTO commands (farm_id, command_uuid, command_type, payload, entered_by) VALUES ($1, $2, $3, "
        "$4::jsonb, $5) ON CONFLICT (farm_id, command_uuid) DO NOTHING",
        {param(farm_id), param(c.command_uuid), param(c.command_type), param(payload), param(user_id)});
    // Either the row just entered or the earlier one under this uuid: a repeat must match it.
    const PgResult r = db.exec(std::string("SELECT ") + kCommandColumns +
                                   ", c.entered_by, c.payload = $3::jsonb AS same_payload FROM commands c JOIN users u ON "
                                   "u.id = c.entered_by WHERE c.farm_id = $1 AND c.command_uuid = $2",
                               {param(farm_id), param(c.command_uuid), param(payload)});
    if (r.empty()) throw Refusal(409, COMMAND_UUID_REUSED);
    // The same uuid with another user, type or payload is a conflict. jsonb equality ignores key
    // order, so {"a":1,"b":2} and {"b":2,"a":1} are the same payload.
    if (r.integer(0, "entered_by") != user_id || r.text(0, "command_type") != c.command_type ||
        !r.boolean(0, "same_payload"))
        throw Refusal(409, COMMAND_UUID_REUSED);
    return command_json(r, 0);
}

// With whole_farm the condition on the user is always true; otherwise only the user's own commands
// are listed. Newest come first, at most 200.
nlohmann::json list_commands(PgConnection& db, std::int64_t farm_id, std::int64_t user_id, bool whole_farm) {
    const PgResult r = db.exec(std::string("SELECT ") + kCommandColumns +
                                   " FROM commands c JOIN users u ON u.id = c.entered_by WHERE c.farm_id = $1 AND "
                                   "($3 OR c.entered_by = $2) ORDER BY c.id DESC LIMIT 200",
                               {param(farm_id), param(user_id), param(whole_farm)});
    nlohmann::json list = nlohmann::json::array();
    for (int i = 0; i < r.rows(); ++i) list.push_back(command_json(r, i));
    return list;
}

// Malformed items are skipped one by one, so a bad entry doesn't keep the others from being
// recorded.
void apply_command_results(PgConnection& db, std::int64_t farm_id, const nlohmann::json& results) {
    if (!results.is_array()) return;
    for (const auto& item : results) {
        if (!item.is_object()) continue;
        const auto uuid = item.find("command_uuid");
        const auto status = item.find("status");
        if (uuid == item.end() || !uuid->is_string() || status == item.end() || !status->is_string()) continue;
        const char* state = state_of(status->get<std::string>());
        if (!state) continue;
        const auto result = item.find("result");
        // A missing or non-text result is stored as an empty string, not NULL.
        std::string text = result != item.end() && result->is_string() ? result->get<std::string>() : "";
        // The state condition makes repeats harmless: once a command is final, a later report
        // matches no row and the first outcome stands. "processing" keeps finished_at empty, and a
        // uuid the farm doesn't have changes nothing.
        db.exec(
            "UPDATE commands SET state = $3, result = left($4, 2000),"
            " finished_at = CASE WHEN $3 = 'processing' THEN NULL ELSE now() END"
            " WHERE farm_id = $1 AND command_uuid = $2 AND state IN ('waiting', 'processing')",
            {param(farm_id), param(uuid->get<std::string>()), param(state), param(text)});
    }
}

// Commands in "processing" are included, so the desktop is given a command again until it reports
// a final status. They come oldest first, in the order of entry. json_agg gives NULL for no rows,
// which coalesce turns into an empty array.
std::string open_commands_json(PgConnection& db, std::int64_t farm_id) {
    const PgResult r = db.exec(
        "SELECT coalesce(json_agg(json_build_object('command_uuid', c.command_uuid, 'id', c.command_uuid,"
        " 'command_type', c.command_type, 'payload', c.payload, 'entered_by', u.login,"
        " 'entered_at', iso_utc(c.entered_at)) ORDER BY c.id), '[]'::json)::text"
        " FROM commands c JOIN users u ON u.id = c.entered_by"
        " WHERE c.farm_id = $1 AND c.state IN ('waiting', 'processing')",
        {param(farm_id)});
    return r.scalar().value_or("[]");
}

}  // namespace korvella::server
