/*
 * Starts a SyncServer on a database made for the test and drives it over local HTTP, either as a
 * phone's browser or as a desktop posting signed syncs. SetUp has to finish first, because the
 * port is known only once the server runs. Phone requests pass through keep, which carries the
 * session into the next request, while sync posts hold no session and name the farm by its
 * connection key.
 */
#include "server_fixture.h"

#include <QDate>
#include <QDateTime>
#include <atomic>
#include <cstdlib>
#include <unistd.h>

#include "core/device_identity.h"
#include "core/uuid.h"
#include "desktop_sync.h"
#include "services/cloud.h"

namespace korvella::testing {
namespace {

// Together with the process id this keeps database names apart: process 4242 makes k305_4242_0,
// then k305_4242_1.
std::atomic<int> g_databases{0};

}  // namespace

// Replaces only the client, so a session already held survives. A default-constructed Phone needs
// this call before its first request, since get and post dereference client_.
void Phone::at(int port) {
    client_ = std::make_unique<httplib::Client>("127.0.0.1", port);
    client_->set_read_timeout(60, 0);
}

Phone Phone::same_session_at(int port) const {
    Phone other(port);
    other.cookie_ = cookie_;
    other.csrf = csrf;
    return other;
}

// A request that got no response gives status 0 and a null body. A reply that is not JSON gives a
// discarded value instead of an exception, so callers can still check the status.
Phone::Answer Phone::keep(const httplib::Result& r) {
    Answer a;
    if (!r) return a;
    a.status = r->status;
    a.set_cookie = r->get_header_value("Set-Cookie");
    // Drops the attributes: "sid=abc; HttpOnly" is kept as "sid=abc". A reply without Set-Cookie
    // leaves the old cookie in place.
    if (!a.set_cookie.empty()) cookie_ = a.set_cookie.substr(0, a.set_cookie.find(';'));
    a.body = nlohmann::json::parse(r->body, nullptr, false);
    if (a.body.is_object() && a.body.contains("csrf_token")) csrf = a.body["csrf_token"].get<std::string>();
    return a;
}

Phone::Answer Phone::get(const std::string& path) {
    httplib::Headers h;
    if (!cookie_.empty()) h.emplace("Cookie", cookie_);
    return keep(client_->Get(path.c_str(), h));
}

Phone::Answer Phone::post(const std::string& path, const nlohmann::json& body, bool with_csrf) {
    httplib::Headers h;
    if (!cookie_.empty()) h.emplace("Cookie", cookie_);
    if (with_csrf && !csrf.empty()) h.emplace("X-CSRF-Token", csrf);
    // Passing {} as the body makes a null json, which would dump as "null"; it is sent as an empty
    // object instead.
    return keep(client_->Post(path.c_str(), h, body.is_null() ? "{}" : body.dump(), "application/json"));
}

Phone::Answer Phone::login(const std::string& login, const std::string& password) {
    return post("/api/login", {{"login", login}, {"password", password}}, false);
}

void ServerTest::SetUp() {
    const char* cluster = std::getenv("KORVELLA_TEST_PG");
    if (!cluster || !*cluster) {
        // With KORVELLA_SERVER_TESTS set, a missing cluster fails the test, so such a run cannot
        // pass by skipping. Both exits leave server_ null, and derived fixtures must check for
        // them.
        if (std::getenv("KORVELLA_SERVER_TESTS")) FAIL() << "KORVELLA_TEST_PG is not set";
        GTEST_SKIP() << "no PostgreSQL test cluster (scripts/run-tests.sh starts one)";
    }
    // Comes before the settings because web_root is placed under root().
    HerdTest::SetUp();
    clock::pin(QDateTime::currentDateTime());
    admin_ = std::make_unique<server::PgConnection>(cluster);
    database_ = "k305_" + std::to_string(::getpid()) + "_" + std::to_string(g_databases++);
    admin_->exec("CREATE DATABASE " + database_);
    // The suffix fits a connection string in keyword=value form, so KORVELLA_TEST_PG has to be
    // written that way.
    settings_.database = std::string(cluster) + " dbname=" + database_;
    settings_.port = 0;
    settings_.insecure_cookies = true;
    settings_.scrypt_log2_n = 10;
    settings_.threads = 8;
    settings_.db_connections = 8;
    // 4 MiB, or 4194304 bytes; the oversized-body test posts 5 MiB to exceed it.
    settings_.max_body_bytes = 4u << 20;
    settings_.web_root = root() / "web";
    std::filesystem::create_directories(settings_.web_root);
    server_ = std::make_unique<server::SyncServer>(settings_);
    server_->start();
    pg_ = std::make_unique<server::PgConnection>(settings_.database);
}

// GoogleTest calls this even after SetUp skipped or failed, hence the checks for a null admin_ and
// an empty database_. The drop runs on admin_ because PostgreSQL refuses to drop the database a
// session is connected to, and FORCE ends sessions still open there.
void ServerTest::TearDown() {
    server_.reset();
    pg_.reset();
    if (admin_) admin_->exec("DROP DATABASE IF EXISTS " + database_ + " WITH (FORCE)");
    admin_.reset();
    if (!database_.empty()) HerdTest::TearDown();
}

server::CreatedFarm ServerTest::make_farm(const std::string& name, const std::string& owner_login) {
    return server::create_farm(pg(), name, owner_login, "Хозяин", kPassword, settings_.scrypt_log2_n);
}

// The newcomer's phone is discarded, so a test that acts as this user signs in on its own Phone.
void ServerTest::add_user(Phone& owner, const std::string& login, const std::string& role) {
    const auto invite = owner.post("/api/invites", {{"role", role}});
    ASSERT_EQ(invite.status, 200) << invite.body.dump();
    Phone newcomer(port());
    const auto accepted = newcomer.post("/api/invites/accept", {{"code", invite.body["invite"]["code"]},
                                                                {"login", login},
                                                                {"password", kPassword}},
                                        false);
    ASSERT_EQ(accepted.status, 200) << accepted.body.dump();
}

std::int64_t ServerTest::rows(const std::string& table) {
    return std::stoll(*pg().exec("SELECT count(*) FROM " + table).scalar());
}

nlohmann::json ServerTest::signed_sync(const std::string& sync_id, const std::string& device_id,
                                       const std::optional<std::filesystem::path>& key_path,
                                       const nlohmann::json& command_results) {
    nlohmann::ordered_json body;
    body["sync_id"] = sync_id;
    body["status"] = {{"farm_uid", "farm-1"}, {"farm_name", "Ферма Ёлки"}, {"computer_name", "OFFICE-PC"},
                      {"milk_today", 12.5}};
    body["data"] = {{"animals", nlohmann::json::array({{{"id", 1}, {"tag", "A-1"}}})},
                    {"generated_at", "2025-01-01 14:05:00"}};
    body["command_results"] = command_results;
    // The results must be in the body before the proof is attached. Converting to plain json sorts
    // the keys, so the members travel in another order than they were added.
    return nlohmann::json(attach_device_proof(body, "desktop-sync", device_id, key_path));
}

SyncAnswer ServerTest::post_raw_sync(const std::string& body, const std::string& apikey, const std::string& sync_id,
                                     const std::string& content_type) {
    httplib::Client c("127.0.0.1", port());
    c.set_read_timeout(60, 0);
    const httplib::Headers h = {{"apikey", apikey}, {"Idempotency-Key", sync_id}, {"X-Request-Id", sync_id}};
    const auto r = c.Post(server::SYNC_PATH, h, body, content_type.c_str());
    if (!r) return {0, nullptr};
    return {r->status, nlohmann::json::parse(r->body, nullptr, false)};
}

// Takes the header ids from the body so that they agree with it; post_raw_sync lets a test send
// text that is not JSON.
SyncAnswer ServerTest::post_sync(const nlohmann::json& body, const std::string& apikey,
                                 const std::string& content_type) {
    return post_raw_sync(body.dump(), apikey, body.value("sync_id", ""), content_type);
}

// Touches only pending computers, so it can be called again after another one has registered.
void ServerTest::approve_all(Phone& owner) {
    const auto list = owner.get("/api/devices");
    ASSERT_EQ(list.status, 200);
    for (const auto& d : list.body["devices"])
        if (d["state"] == "pending") {
            ASSERT_EQ(owner.post("/api/devices/" + std::to_string(d["id"].get<int>()) + "/approve", {}).status, 200);
        }
}

void FarmTest::open_farm(const std::string& name) {
    farm = make_farm(name, "owner");
    owner.at(port());
    ASSERT_EQ(owner.login("owner", kPassword).status, 200);
}

void FarmTest::set_up_desktop(const std::string& farm_uid, const std::string& device_id) {
    save_server_config(base_url(), farm.connection_key);
    config.farm_uid = farm_uid;
    config.farm_name = "Ферма Ёлки";
    config.device_id = device_id;
    const std::string born = QDate::currentDate().addYears(-3).toString("yyyy-MM-dd").toStdString();
    for (const char* tag : {"1234", "1235", "2001"}) add_animal(tag, "cow", "female", born);
}

// Builds a new CloudSync each time, so only the database, the config and the saved server settings
// link one sync to the next.
nlohmann::json FarmTest::sync() { return CloudSync(db(), config).sync(); }

}  // namespace korvella::testing
