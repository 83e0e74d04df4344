/*
 * Takes one signed sync request from a desktop and turns it into a reply. handle_desktop_sync
 * first runs the checks that need no database (content type, ids, JSON form, device proof, clock),
 * then finds the farm by its key and opens a transaction. Inside it find_or_register looks up the
 * computer, and only an approved one reaches accept, which stores what was sent and builds the
 * answer. Checks that throw Refusal end in the one catch at the bottom of the handler, where the
 * status and text become an error reply.
 */
#include "desktop_sync.h"

#include "commands.h"
#include "core/device_proof.h"
#include "devices.h"
#include "json_input.h"

namespace korvella::server {
namespace {

using nlohmann::json;

// The name is matched exactly, so callers pass lower case, the form in which the headers are
// stored. An absent header reads as an empty string.
std::string header(const SyncRequest& r, const char* name) {
    const auto found = r.headers.find(name);
    return found == r.headers.end() ? std::string() : found->second;
}

struct Device {
    std::int64_t row = 0;
    std::string state;
    bool primary = false;
};

// The farm's row for this computer and key; a first contact is entered as waiting.
Device find_or_register(PgConnection& db, std::int64_t farm_id, const CheckedProof& proof, const json& status) {
    // All three parts must match. A known computer that comes with a new key therefore finds no
    // row and starts again as waiting, beside its old row.
    const PgParams key = {param(farm_id), param(proof.device_id), param(proof.public_key_b64)};
    PgResult r = db.exec("SELECT id, state, is_primary FROM devices WHERE farm_id = $1 AND device_id = $2 AND public_key = $3",
                         key);
    if (!r.empty()) return {r.integer(0, "id"), r.text(0, "state"), r.boolean(0, "is_primary")};
    const auto waiting = db.exec("SELECT count(*) FROM devices WHERE farm_id = $1 AND state = 'pending'",
                                 {param(farm_id)});
    // Only a first contact gets this far, so the limit does not touch computers already entered.
    // With 20 waiting, the next new one is refused with 429.
    if (std::stoll(waiting.scalar().value_or("0")) >= MAX_PENDING_DEVICES) throw Refusal(429, SYNC_TOO_MANY_PENDING);
    db.exec(
        "INSERT INTO devices (farm_id, device_id, public_key, computer_name, farm_name, farm_uid)"
        " VALUES ($1, $2, $3, left($4, 200), left($5, 200), left($6, 200)) ON CONFLICT DO NOTHING",
        {param(farm_id), param(proof.device_id), param(proof.public_key_b64),
         param(string_member(status, "computer_name")), param(string_member(status, "farm_name")),
         param(string_member(status, "farm_uid"))});
    // Row 0 is a placeholder and not the id of the row just inserted. The handler answers a
    // pending device before accept could use the number as a reference.
    return {0, "pending", false};
}

// The body as a tree without the rows of its farm snapshot, and the snapshot as it was sent. The
// snapshot is stored and read back as text, so it never needs a tree of its own: for a farm of
// 5,000 animals that tree would be tens of megabytes per sync in flight.
struct SyncBody {
    json tree;
    // Points into the request body without copying it, so it is valid only as long as that body
    // is.
    std::string_view data_text;
};

SyncBody read_sync_body(std::string_view text, int max_depth) {
    bool in_data = false;
    SyncBody body;
    // The callback sees the keys of the body at depth 1 and those of its members at depth 2. For
    // {"data":{"generated_at":"t","animals":[...]}} the key "data" sets the flag, "generated_at"
    // is kept, and "animals" is dropped together with its rows. The next key at depth 1 clears the
    // flag, so the members of "status" are all kept.
    body.tree = parse_request_json(text, max_depth, [&in_data](int depth, json::parse_event_t event, json& parsed) {
        if (event != json::parse_event_t::key) return true;
        if (depth == 1) in_data = parsed == "data";
        // Of the snapshot's own members only its time is read here.
        return depth != 2 || !in_data || parsed == "generated_at";
    });
    // Must follow the parse: the scan does not check syntax and relies on the parser having
    // accepted this text.
    body.data_text = object_member_text(text, "data");
    return body;
}

// The body's parts as the desktop sends them: a status object, a data object, a results list.
void check_parts(const SyncBody& sync) {
    const json& body = sync.tree;
    const auto status = body.find("status");
    const auto data = body.find("data");
    const auto results = body.find("command_results");
    // The snapshot is checked twice because it is held twice: the tree shows that "data" is an
    // object, and the braces show that the text to be stored spans a whole one. A results list may
    // be absent or null; accept hands a null on as it is.
    if (status == body.end() || !status->is_object() || data == body.end() || !data->is_object() ||
        (results != body.end() && !results->is_array() && !results->is_null()) ||
        sync.data_text.empty() || sync.data_text.front() != '{' || sync.data_text.back() != '}')
        throw Refusal(400, SYNC_BAD_FORMAT);
}

Reply accept(PgConnection& db, std::int64_t farm_id, const Device& device, const CheckedProof& proof,
             const std::string& sync_id, const SyncBody& sync) {
    const json& body = sync.tree;
    // RETURNING gives a row only when the nonce was new, so an empty result means it was used
    // before. This comes ahead of the idempotency check, so a retry under the same sync id needs a
    // freshly signed proof; the same bytes sent again get 409.
    if (db.exec("INSERT INTO sync_nonces (nonce, proof_time) VALUES ($1, $2) ON CONFLICT DO NOTHING RETURNING 1",
                {param(proof.nonce), param(proof.timestamp)})
            .empty())
        throw Refusal(409, SYNC_REPLAYED);
    // Waits for a concurrent request with the same key to end, then finds its row.
    if (db.exec("INSERT INTO sync_requests (farm_id, idempotency_key, device, response) VALUES ($1, $2, $3, '')"
                " ON CONFLICT DO NOTHING RETURNING 1",
                {param(farm_id), param(sync_id), param(device.row)})
            .empty()) {
        // The key was already taken, so the stored answer goes back before anything below runs. A
        // retry thus adds no second history row and applies no result twice.
        const auto stored = db.exec("SELECT response FROM sync_requests WHERE farm_id = $1 AND idempotency_key = $2",
                                    {param(farm_id), param(sync_id)});
        return Reply{200, stored.scalar().value_or(R"({"ok":true,"commands":[],"primary":false})"), {}};
    }
    const json& status = body.at("status");
    // The replace handler writes U+FFFD for invalid UTF-8, where dump would throw by default. The
    // text is made once and serves both the history and the snapshot.
    const std::string status_text = status.dump(-1, ' ', false, json::error_handler_t::replace);
    db.exec("INSERT INTO farm_status_history (farm_id, device, status) VALUES ($1, $2, $3::jsonb)",
            {param(farm_id), param(device.row), param(status_text)});
    // There is one snapshot row per farm, overwritten on each sync, and only the primary computer
    // writes it. Other approved computers still leave a history row and have their command results
    // applied.
    if (device.primary) {
        const json& data = body.at("data");
        db.exec(
            "INSERT INTO farm_snapshots (farm_id, device, received_at, generated_at, status, data)"
            " VALUES ($1, $2, now(), $3, $4, $5) ON CONFLICT (farm_id) DO UPDATE SET device = excluded.device,"
            " received_at = excluded.received_at, generated_at = excluded.generated_at, status = excluded.status,"
            " data = excluded.data",
            {param(farm_id), param(device.row), param(string_member(data, "generated_at")),
             param(status_text), param(std::string(sync.data_text))});
    }
    if (const auto results = body.find("command_results"); results != body.end())
        apply_command_results(db, farm_id, *results);
    db.exec(
        "UPDATE devices SET last_seen = now(), computer_name = left($2, 200), farm_name = left($3, 200),"
        " farm_uid = left($4, 200) WHERE id = $1",
        {param(device.row), param(string_member(status, "computer_name")),
         param(string_member(status, "farm_name")), param(string_member(status, "farm_uid"))});
    // Read after the results above are applied, so a command that has just reached its final state
    // is not sent out again.
    const std::string commands = device.primary ? open_commands_json(db, farm_id) : "[]";
    // Joined as text because the command list is already JSON. A computer that is not primary gets
    // {"ok":true,"commands":[],"primary":false}.
    std::string response = std::string(R"({"ok":true,"commands":)") + commands +
                           R"(,"primary":)" + (device.primary ? "true" : "false") + "}";
    // Replaces the empty response inserted with the key at the start, within the same transaction,
    // so a later retry finds the finished answer.
    db.exec("UPDATE sync_requests SET response = $3 WHERE farm_id = $1 AND idempotency_key = $2",
            {param(farm_id), param(sync_id), param(response)});
    return Reply{200, std::move(response), {}};
}

}  // namespace

Reply handle_desktop_sync(PgPool& pool, const ServerSettings& settings, const SyncRequest& request,
                          const std::function<std::int64_t()>& now) {
    try {
        if (!is_json_content_type(header(request, "content-type"))) throw Refusal(415, SYNC_BAD_CONTENT_TYPE);
        const std::string apikey = header(request, "apikey");
        const std::string sync_id = header(request, "idempotency-key");
        // The id has to be the same in three places: both headers here and the body's sync_id once
        // it is parsed.
        if (sync_id.empty() || sync_id.size() > 100 || sync_id != header(request, "x-request-id"))
            throw Refusal(400, SYNC_BAD_REQUEST_ID);
        const SyncBody sync = read_sync_body(request.body, settings.max_json_depth);
        const json& body = sync.tree;
        if (!body.is_object()) throw Refusal(400, SYNC_BAD_FORMAT);
        if (string_member(body, "sync_id") != sync_id) throw Refusal(400, SYNC_BAD_REQUEST_ID);

        const CheckedProof proof = check_device_proof(body, "desktop-sync");
        if (proof.fault == ProofFault::Missing) throw Refusal(401, SYNC_UNSIGNED);
        if (proof.fault != ProofFault::None) throw Refusal(401, SYNC_BAD_SIGNATURE);
        // Read once, so the window check and the nonce cleanup agree on the time. With a window of
        // 300 seconds and t = 10000, stamps from 9700 to 10300 pass, and the cleanup removes
        // nonces stamped before 9100, well past the point where their proofs could be accepted.
        const std::int64_t t = now();
        if (proof.timestamp > t + settings.clock_window_seconds || proof.timestamp < t - settings.clock_window_seconds)
            throw Refusal(401, SYNC_STALE);
        check_parts(sync);

        auto db = pool.acquire();
        const auto farm = db->exec("SELECT id FROM farms WHERE connection_key = $1", {param(apikey)});
        if (apikey.empty() || farm.empty()) throw Refusal(401, SYNC_BAD_KEY);
        const std::int64_t farm_id = farm.integer(0, "id");

        Reply reply = db->transaction([&]() -> Reply {
            const Device device = find_or_register(*db, farm_id, proof, body.at("status"));
            // Returned and not thrown, so the transaction ends normally and keeps the row just
            // entered for a first contact; the owner needs that row to decide on.
            if (device.state == "pending") return error_reply(403, SYNC_AWAITS_APPROVAL);
            if (device.state != "approved") return error_reply(403, SYNC_REJECTED);
            return accept(*db, farm_id, device, proof, sync_id, sync);
        });
        // Nonces older than any time stamp still accepted can go; a few at a time.
        db->exec("DELETE FROM sync_nonces WHERE nonce IN (SELECT nonce FROM sync_nonces WHERE proof_time < $1 LIMIT 500)",
                 {param(t - 3 * settings.clock_window_seconds)});
        return reply;
    } catch (const Refusal& r) {
        return error_reply(r.status(), r.what());
    }
}

}  // namespace korvella::server
