/*
 * Exchanges the farm's state with a sync server and keeps that server's settings in a JSON file. A
 * sync joins the status, a snapshot of rows and the unreported command results into one text,
 * stores it in sync_outbox and posts the waiting rows in id order. A row is marked sent once its
 * response is accepted, and the commands in that response run after the mark is committed. The
 * outbox carries the state between attempts, so a failed post leaves its row for a later sync. The
 * address and the key have to be stored before a sync starts.
 */
#include "services/cloud.h"

#include <algorithm>
#include <mutex>
#include <thread>

#include "constants.h"
#include "core/atomic_file.h"
#include "core/device_identity.h"
#include "core/folders.h"
#include "core/json_read.h"
#include "core/paths.h"
#include "core/text.h"
#include "core/uuid.h"
#include "data/cursor.h"
#include "data/json_rows.h"
#include "domain/common.h"
#include "platform/machine_facts.h"
#include "services/server_defaults.h"

namespace korvella {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {

// SYNC_PATH begins with a slash, so one kept here would be doubled in the request address. A text
// of slashes alone becomes empty, which counts as not set.
std::string without_trailing_slashes(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

// Valid JSON that is not an object, such as a list, ends like a file that cannot be read: the
// result is an empty object, so callers can look up keys without testing the type.
nlohmann::json read_server_file() {
    try {
        nlohmann::json stored = read_json_file(server_config_path());
        if (stored.is_object()) return stored;
    } catch (const std::exception&) {
        // missing or unreadable: the defaults apply
    }
    return nlohmann::json::object();
}

// A text value of server.json; anything else counts as not set.
std::string stored_text(const nlohmann::json& stored, const char* key) {
    const auto found = stored.find(key);
    return found != stored.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The replace handler writes U+FFFD for invalid UTF-8. The library's default handler throws, and
// one damaged name or tag would then stop the whole payload.
std::string compact(const ordered_json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Manual and background syncs of this process take turns at the queue, so that no row is posted
// twice by this program.
std::mutex& flush_mutex() {
    // One mutex serves all CloudSync objects of the process; a mutex inside each object would not
    // keep two of them apart.
    static std::mutex mutex;
    return mutex;
}

// "primary" absent counts as true; otherwise its truth value.
bool is_primary(const json& response) {
    const auto found = response.find("primary");
    if (found == response.end()) return true;
    if (found->is_boolean()) return found->get<bool>();
    if (found->is_null()) return false;
    if (found->is_number()) return found->get<double>() != 0;
    // Text counts by whether it is empty, not by what it says, so "0" and "false" are true here.
    if (found->is_string() || found->is_array() || found->is_object()) return !found->empty();
    return true;
}

// Gives the text that send_row() stores in last_error. An error that is not a string is taken as
// its JSON text, so {"error":{"code":5}} yields {"code":5}; an absent, null or empty one falls
// back to the whole body.
std::string failure_text(const json& response, const std::string& raw) {
    if (response.is_object()) {
        const auto error = response.find("error");
        if (error != response.end() && !error->is_null()) {
            std::string text = error->is_string() ? error->get<std::string>() : error->dump();
            if (!text.empty()) return text;
        }
    }
    return raw;
}

}  // namespace

fs::path server_config_path() { return identity_dir() / SERVER_CONFIG_FILE_NAME; }

// Reads the file again at each call, so saved changes take effect with the next one. A retired
// address comes out empty, which makes sync() refuse to start.
ServerConfig server_config() {
    const RetiredServerValues& retired = retired_server_values();
    const auto is_retired = [](const std::vector<std::string>& values, const std::string& value) {
        return std::find(values.begin(), values.end(), value) != values.end();
    };
    const nlohmann::json stored = read_server_file();
    ServerConfig config;
    // Slashes go before the comparison, so a retired address matches however many it ends with.
    // Entries of the retired list must therefore have none at the end.
    config.url = without_trailing_slashes(stored_text(stored, "url"));
    if (is_retired(retired.urls, config.url)) config.url.clear();
    config.publishable_key = stored_text(stored, "publishable_key");
    config.public_key_b64 = stored_text(stored, "public_key_b64");
    if (is_retired(retired.public_keys, config.public_key_b64)) config.public_key_b64.clear();
    return config;
}

bool cloud_sync_configured() {
    const ServerConfig server = server_config();
    return !server.url.empty() && !server.publishable_key.empty();
}

void save_server_config(const std::string& url, const std::string& publishable_key,
                        const std::string& public_key_b64) {
    std::string public_key = trimmed(public_key_b64);
    // server_config() has already blanked a retired key, so saving without a key drops a retired
    // one from the file instead of carrying it over.
    if (public_key.empty()) public_key = server_config().public_key_b64;
    // The file is rebuilt from these three values; another key that server.json held is not
    // carried over.
    nlohmann::ordered_json object;
    object["url"] = without_trailing_slashes(trimmed(url));
    object["publishable_key"] = trimmed(publishable_key);
    object["public_key_b64"] = public_key;
    const fs::path target = server_config_path();
    ensure_folder(target.parent_path());
    atomic_write(target, object.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
}

// commands_ is made from the member db_, not from the parameter, so db_ has to stay declared
// before it in the class.
CloudSync::CloudSync(const Database& db, FarmConfig config)
    : db_(db), config_(std::move(config)), commands_(db_) {}

// The pointer itself is not atomic, so it has to be set before sync() starts; only the flag behind
// it may change during a sync. With no flag set, aborted() is false.
void CloudSync::set_abort_flag(std::shared_ptr<const std::atomic<bool>> abort) { abort_ = std::move(abort); }

ordered_json CloudSync::status() const {
    const std::string today = today_iso();
    return db_.read_transaction([&](Connection& c) {
        // An aggregate query without GROUP BY returns one row even over an empty table, so both
        // dereferences without a test hold. Each comparison evaluates to 0 or 1, which lets SUM
        // count the matching rows.
        const Row herd = *c.fetchone(
            "SELECT COUNT(*) AS animals, SUM(animal_type = 'cow') AS cows, SUM(milk_status = 'milking') AS "
            "milking,"
            " SUM(milk_status = 'dry') AS dry, SUM(milk_status = 'postpartum') AS postpartum,"
            " SUM(repro_status = 'pregnant') AS pregnant, SUM(repro_status = 'inseminated') AS inseminated,"
            " SUM(animal_type = 'heifer') AS heifers, SUM(animal_type = 'pregnant_heifer') AS "
            "pregnant_heifers,"
            " SUM(animal_type = 'calf') AS calves, SUM(animal_type = 'bull') AS bulls,"
            " SUM(animal_type = 'fattening') AS fattening, SUM(vet_control = 1) AS sick"
            " FROM animals WHERE is_disposed = 0");
        const Row out = *c.fetchone(
            "SELECT SUM(disposal_type = 'death') AS death, SUM(disposal_type = 'death' AND event_date = ?1) "
            "AS "
            "deaths_today, SUM(disposal_type = 'slaughter') AS slaughter,"
            " SUM(disposal_type = 'slaughter' AND event_date = ?1) AS slaughter_today,"
            " SUM(disposal_type = 'sale') AS sale FROM disposals",
            {today});
        // Unlike the aggregates above, this query finds no row on a day without a milk record, and
        // the milk is then reported as 0.
        const auto milk = c.fetchone("SELECT total_milk FROM milk_daily WHERE event_date = ?", {today});
        const double milk_today = milk ? milk->real("total_milk") : 0.0;

        ordered_json s;
        s["farm_uid"] = config_.farm_uid;
        s["farm_name"] = config_.farm_name;
        s["app_version"] = std::string(APP_VERSION);
        s["computer_name"] = platform::machine_facts().computer_name;
        s["sync_time"] = Database::now();
        s["animals"] = herd.integer("animals");
        // The query leaves out disposed animals, so the total and the active count are one figure.
        s["active_animals"] = herd.integer("animals");
        s["cows"] = herd.integer("cows");
        s["cows_total"] = herd.integer("cows");
        s["milking_cows"] = herd.integer("milking");
        s["dry_cows"] = herd.integer("dry");
        s["postpartum_cows"] = herd.integer("postpartum");
        s["pregnant_animals"] = herd.integer("pregnant");
        s["inseminated_animals"] = herd.integer("inseminated");
        s["heifers"] = herd.integer("heifers");
        s["pregnant_heifers"] = herd.integer("pregnant_heifers");
        s["calves"] = herd.integer("calves");
        s["bulls"] = herd.integer("bulls");
        s["fattening"] = herd.integer("fattening");
        s["milk_today"] = milk_today;
        s["milk_last_total"] = milk_today;
        s["sick"] = herd.integer("sick");
        s["sick_total"] = herd.integer("sick");
        s["death"] = out.integer("death");
        s["deaths_today"] = out.integer("deaths_today");
        s["slaughter"] = out.integer("slaughter");
        s["slaughter_today"] = out.integer("slaughter_today");
        s["sale"] = out.integer("sale");
        return s;
    });
}

// Parses the text that is sent instead of building a second object, so the two forms cannot drift
// apart.
ordered_json CloudSync::snapshot() const { return ordered_json::parse(snapshot_text()); }

std::string CloudSync::snapshot_text() const {
    ordered_json reminders = ordered_json::array();
    for (const Reminder& r : db_.reminders()) {
        ordered_json item;
        item["type"] = r.type;
        // A reminder without an animal gets a null here rather than no key, so the items all have
        // the same shape.
        item["animal_id"] = r.animal_id ? ordered_json(*r.animal_id) : ordered_json(nullptr);
        item["tag"] = r.tag;
        item["due_date"] = r.due_date;
        item["overdue"] = r.overdue;
        reminders.push_back(std::move(item));
    }
    return db_.read_transaction([&](Connection& c) {
        // Written as text straight from the rows, in the key order of the object it stands for.
        std::string out = "{\"animals\":";
        append_rows_json(out, c, "SELECT * FROM animals ORDER BY tag");
        out += ",\"reminders\":" + compact(reminders) + ",\"treatments\":";
        // The id settles the order of visits on one date, so the same rows fall inside the limit
        // each time.
        append_rows_json(out, c,
                         "SELECT t.*, a.tag AS tag FROM treatments t JOIN animals a ON a.id = t.animal_id"
                         " ORDER BY t.visit_date DESC, t.id DESC LIMIT 500");
        out += ",\"vaccinations\":";
        append_rows_json(out, c, "SELECT * FROM vaccinations ORDER BY event_date DESC, id DESC LIMIT 500");
        out += ",\"milk_daily\":";
        // The inner query picks the 30 latest days and the outer one puts them back in ascending
        // order. One ascending query with the same limit would return the 30 oldest.
        append_rows_json(out, c,
                         "SELECT * FROM (SELECT event_date, total_milk, milking_cows, avg_per_cow,"
                         " farm_use, realized, sanitary_reject FROM milk_daily"
                         " ORDER BY event_date DESC LIMIT 30) ORDER BY event_date");
        out += ",\"generated_at\":";
        append_json_string(out, Database::now());
        out += '}';
        return out;
    });
}

// The parts are joined as text, which spares parsing the snapshot. The key names matter later:
// post() copies them to the top level of the request, and send_row() looks up "command_results" in
// the stored text to mark those results as reported.
std::string CloudSync::payload_text() const {
    std::string out = "{\"status\":" + compact(status()) + ",\"data\":";
    out += snapshot_text();
    out += ",\"command_results\":" + compact(_pending_results()) + "}";
    return out;
}

json CloudSync::sync() {
    // Nothing is read, signed or queued for a server nobody has set.
    const ServerConfig server = server_config();
    if (server.url.empty() || server.publishable_key.empty()) throw std::runtime_error(SYNC_NOT_CONFIGURED);
    if (!is_secure_address(server.url + SYNC_PATH)) throw std::runtime_error(SYNC_NOT_SECURE);

    const std::string payload = payload_text();

    json response;
    {
        // The lock spans queue() and flush() together. Released between them, it would let a
        // second sync pick up the same unsent rows.
        std::lock_guard lock(flush_mutex());
        queue(payload);
        response = flush(server);
    }
    // Reached only when flush() did not throw, so after a failure both settings keep their earlier
    // values.
    db_.set_setting("last_cloud_sync", Database::now());
    db_.set_setting("cloud_primary", is_primary(response) ? "1" : "0");
    return response;
}

void CloudSync::queue(const std::string& payload_json) {
    db_.transaction([&](Connection& c) {
        // Rows no server has seen are replaced by the newer picture, which also carries every
        // command result not yet reported; a row tried before may have reached the server and
        // keeps its place at the head of the queue.
        c.execute("DELETE FROM sync_outbox WHERE sent_at IS NULL AND attempts = 0");
        // The key is made once and stored with the row, so each retry, even in a later sync,
        // carries the same one and the server can recognise a repeat.
        c.execute(
            "INSERT INTO sync_outbox (idempotency_key, payload_json, attempts, last_error, created_at)"
            " VALUES (?, ?, 0, '', ?)",
            {new_uuid4(), payload_json, Database::now()});
    });
}

// Returns the response to the last row of the batch. send_row() throws on failure, which ends the
// loop, so a later row cannot overtake a failed one; the trimming below then waits for a flush
// that succeeds.
json CloudSync::flush(const ServerConfig& server) {
    const auto rows = db_.fetchall(
        "SELECT id, idempotency_key, payload_json FROM sync_outbox WHERE sent_at IS NULL ORDER BY id LIMIT ?",
        {std::int64_t{SYNC_BATCH_ROWS}});
    json last = json::object();
    for (const Row& row : rows) last = send_row(server, row);
    // Trims sent rows only: with 27 of them and a limit of 25, the two with the lowest ids go.
    // Unsent rows stay, however old.
    db_.execute(
        "DELETE FROM sync_outbox WHERE sent_at IS NOT NULL AND id NOT IN"
        " (SELECT id FROM sync_outbox WHERE sent_at IS NOT NULL ORDER BY id DESC LIMIT ?)",
        {std::int64_t{SYNC_KEPT_SENT_ROWS}});
    return last;
}

json CloudSync::send_row(const ServerConfig& server, const Row& row) {
    const std::int64_t id = row.integer("id");
    const ordered_json payload = read_json<ordered_json>(row.text("payload_json"), JSON_DATA_MAX_BYTES);
    json response;
    std::string failure;
    bool sent = false;
    // Up to three tries with pauses of 250 and 500 ms between them. They raise the attempts column
    // by one in all, since it is written once per call.
    for (int attempt = 1; attempt <= 3 && !sent; ++attempt) {
        if (aborted()) throw std::runtime_error(SYNC_ABORTED);
        try {
            response = post(server, row.text("idempotency_key"), payload);
            sent = true;
        } catch (const HttpError& e) {
            // A cancelled transfer ends the sync at once instead of counting as a failed try.
            if (e.kind() == HttpError::Kind::Aborted) throw std::runtime_error(SYNC_ABORTED);
            failure = e.kind() == HttpError::Kind::TooLarge ? SYNC_RESPONSE_TOO_LARGE : e.what();
        } catch (const std::exception& e) {
            failure = e.what();
        }
        if (!sent && attempt < 3) pause(attempt == 1 ? 250ms : 500ms);
    }
    if (!sent) {
        // The detailed reason stays in the row, while the caller gets the general message that the
        // sync is still queued.
        db_.execute("UPDATE sync_outbox SET attempts = attempts + 1, last_error = ? WHERE id = ?",
                    {first_characters(failure, 2000), id});
        throw std::runtime_error(SYNC_QUEUED);
    }

    // The row and the results it reported are marked in one transaction, so neither mark is stored
    // without the other. This comes before the commands run: a command that throws must not make
    // an accepted row go out again.
    db_.transaction([&](Connection& c) {
        c.execute("UPDATE sync_outbox SET attempts = attempts + 1, last_error = '', sent_at = ? WHERE id = ?",
                  {Database::now(), id});
        // Only a result still as it was reported: one recorded since then is reported next time.
        for (const auto& reported : payload.value("command_results", ordered_json::array())) {
            c.execute(
                "UPDATE mobile_command_results SET sent = 1 WHERE command_uuid = ? AND status = ? AND result "
                "= ?",
                {reported.value("command_uuid", ""), reported.value("status", ""),
                 reported.value("result", "")});
        }
    });
    _execute_commands(response);
    return response;
}

void CloudSync::_execute_commands(const json& response) const {
    const auto commands = response.find("commands");
    if (commands != response.end()) commands_.execute_all(*commands);
}

json CloudSync::post(const ServerConfig& server, const std::string& sync_id, const ordered_json& payload) {
    ordered_json body;
    body["sync_id"] = sync_id;
    // The body is flat: sync_id first, then the payload's own keys beside it.
    for (const auto& [key, value] : payload.items()) body[key] = value;
    // Signing comes last, when the body is complete; a key added to it afterwards would not be in
    // what is sent.
    const ordered_json signed_body = attach_device_proof(body, "desktop-sync", config_.device_id);

    HttpOptions options;
    options.timeout = 45s;
    // sync() checked only the configured address for a secure connection. A followed redirect
    // could lead the request and its API key to one that check never saw.
    options.follow_redirects = false;
    options.max_body_bytes = SYNC_RESPONSE_MAX_BYTES;
    options.progress = [this](std::uint64_t, std::uint64_t) { return !aborted(); };
    const HttpResponse r = http_.post_json(
        server.url + SYNC_PATH, compact(signed_body),
        {{"apikey", server.publishable_key}, {"Idempotency-Key", sync_id}, {"X-Request-Id", sync_id}},
        options);

    return read_sync_response(r.status, r.body);
}

// The body is parsed before the status is judged, so a refusal with JSON in it yields the server's
// own error text, while an HTML page yields the unreadable message with its status.
json read_sync_response(long status, const std::string& body) {
    json response;
    try {
        response = read_json(body, JSON_DATA_MAX_BYTES);
    } catch (const json::exception&) {
        // Not only syntax: a number beyond double's range fails the parse as out_of_range.
        throw std::runtime_error(SYNC_UNREADABLE_RESPONSE + std::to_string(status));
    }
    // Only a literal true counts; 1 or "true" is a refusal. The object test has to come first,
    // because value() throws on any other type.
    const bool ok = response.is_object() && response.value("ok", json()) == json(true);
    if (status >= 300 || !ok) throw std::runtime_error(failure_text(response, body));
    return response;
}

// Sleeps in steps of 20 ms, so an abort is noticed after about one step rather than at the end of
// the pause.
void CloudSync::pause(std::chrono::milliseconds how_long) const {
    const auto end = std::chrono::steady_clock::now() + how_long;
    while (!aborted() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(20ms);
}

}  // namespace korvella
