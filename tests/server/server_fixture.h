#pragma once

#include <httplib.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "accounts.h"
#include "core/config.h"
#include "http_server.h"
#include "pg.h"
#include "support/fake_server.h"
#include "support/herd_fixture.h"

namespace korvella::testing {

// A phone's browser: keeps the session cookie and the CSRF token it was given.
class Phone {
  public:
    Phone() = default;
    explicit Phone(int port) { at(port); }
    // Points the phone at the server on `port`.
    void at(int port);
    struct Answer {
        int status = 0;
        nlohmann::json body;
        std::string set_cookie;
    };
    Answer get(const std::string& path);
    // Sends the CSRF token unless `with_csrf` is false.
    Answer post(const std::string& path, const nlohmann::json& body, bool with_csrf = true);
    Answer login(const std::string& login, const std::string& password);
    // The same browser session talking to another server process.
    Phone same_session_at(int port) const;
    std::string csrf;

  private:
    Answer keep(const httplib::Result& r);
    std::unique_ptr<httplib::Client> client_;
    std::string cookie_;
};

// What a desktop sync post got back.
struct SyncAnswer {
    int status = 0;
    nlohmann::json body;
};

// A fresh database in the test cluster, a running server on it (any free port, plain http,
// cookies without Secure) and the desktop's farm of HerdTest with the clock at the real time,
// so that signed time stamps are current.
class ServerTest : public HerdTest {
  protected:
    static constexpr const char* kPassword = "password-1";

    void SetUp() override;
    void TearDown() override;

    server::PgConnection& pg() { return *pg_; }
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(server_->port()); }
    int port() const { return server_->port(); }
    server::ServerSettings settings() const { return settings_; }

    server::CreatedFarm make_farm(const std::string& name, const std::string& owner_login);
    // A user of the farm with the role, made through an invite of the farm's owner.
    void add_user(Phone& owner, const std::string& login, const std::string& role);
    std::int64_t rows(const std::string& table);

    // A sync post as the desktop builds it, signed with the device key at `key_path` (default:
    // the data root's key). `change` may alter the signed body before it is sent.
    nlohmann::json signed_sync(const std::string& sync_id, const std::string& device_id = "desk-1",
                               const std::optional<std::filesystem::path>& key_path = std::nullopt,
                               const nlohmann::json& command_results = nlohmann::json::array());
    SyncAnswer post_sync(const nlohmann::json& body, const std::string& apikey,
                         const std::string& content_type = "application/json");
    SyncAnswer post_raw_sync(const std::string& body, const std::string& apikey, const std::string& sync_id,
                             const std::string& content_type = "application/json");

    // Approves every waiting computer of the farm through the owner's phone.
    void approve_all(Phone& owner);

  private:
    TestDeviceKey key_;
    std::string database_;
    server::ServerSettings settings_;
    std::unique_ptr<server::PgConnection> admin_;
    std::unique_ptr<server::PgConnection> pg_;
    std::unique_ptr<server::SyncServer> server_;
};

// ServerTest with a farm on the server whose owner, "owner", is signed in on a phone.
class FarmTest : public ServerTest {
  protected:
    // From SetUp; a fatal failure when the owner cannot sign in.
    void open_farm(const std::string& name);
    // The desktop of HerdTest joined to the farm as `device_id`, holding three grown cows.
    void set_up_desktop(const std::string& farm_uid, const std::string& device_id);
    // One sync of the real desktop CloudSync.
    nlohmann::json sync();

    server::CreatedFarm farm;
    Phone owner;
    FarmConfig config;
};

}  // namespace korvella::testing
