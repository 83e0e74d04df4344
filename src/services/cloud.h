#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "core/config.h"
#include "data/database.h"
#include "services/http_client.h"
#include "services/mobile_commands.h"

namespace korvella {

inline constexpr const char* SERVER_CONFIG_FILE_NAME = "server.json";

// The server settings in effect, from server.json; a value it does not set is empty (the program
// has no built-in server or key).
struct ServerConfig {
    std::string url;  // without trailing "/"
    std::string publishable_key;
    std::string public_key_b64;
};

// identity/server.json under the data root.
std::filesystem::path server_config_path();

// Never fails: a missing or unreadable file sets nothing.
ServerConfig server_config();

// Whether a sync server address and its API key are set; without them no sync runs.
bool cloud_sync_configured();

// Stores the trimmed values; an empty public key keeps the one in effect.
void save_server_config(const std::string& url, const std::string& publishable_key,
                        const std::string& public_key_b64 = {});

inline constexpr const char* SYNC_PATH = "/functions/v1/desktop-sync";
inline constexpr const char* SYNC_NOT_CONFIGURED = "Облачная синхронизация не настроена";
inline constexpr const char* SYNC_NOT_SECURE =
    "Адрес сервера синхронизации должен использовать защищённое соединение (https)";
inline constexpr const char* SYNC_QUEUED = "Синхронизация осталась в очереди. Проверьте интернет и повторите";
inline constexpr const char* SYNC_UNREADABLE_RESPONSE = "Сервер вернул нечитаемый ответ, код ";
inline constexpr const char* SYNC_ABORTED = "Синхронизация прервана";
inline constexpr const char* SYNC_RESPONSE_TOO_LARGE = "Сервер вернул слишком большой ответ";
// An answer carries command lists, so the cap is generous; a server that never ends its answer is
// still cut off long before memory runs short.
inline constexpr std::uint64_t SYNC_RESPONSE_MAX_BYTES = 16ULL * 1024 * 1024;
inline constexpr int SYNC_BATCH_ROWS = 20;
inline constexpr int SYNC_KEPT_SENT_ROWS = 25;

// The server's answer to a posted row: its JSON object when the server accepted the row.
// Otherwise std::runtime_error with the server's error text, or for a body that is no JSON at all
// SYNC_UNREADABLE_RESPONSE and the status.
nlohmann::json read_sync_response(long status, const std::string& body);

// One exchange with the sync server: the farm's picture is queued in sync_outbox, the queue is
// posted oldest first with a signed request, and the commands the server returns are executed.
// Keeps copies of the database handle and the configuration, so it may outlive the objects it
// was made from. Failures are std::runtime_error with a Russian message.
class CloudSync {
  public:
    CloudSync(const Database& db, FarmConfig config);
    CloudSync(const CloudSync&) = delete;
    CloudSync& operator=(const CloudSync&) = delete;

    // Set from another thread to end a sync promptly; the unsent rows stay queued.
    void set_abort_flag(std::shared_ptr<const std::atomic<bool>> abort);

    nlohmann::ordered_json status() const;
    nlohmann::ordered_json snapshot() const;
    // The text queued in the outbox: the status, the snapshot and the pending command results.
    std::string payload_text() const;
    // The response to the last row sent.
    nlohmann::json sync();

    void _execute_command(const nlohmann::json& command) const { commands_.execute(command); }
    // The commands an accepted response carries, in order.
    void _execute_commands(const nlohmann::json& response) const;
    Row _animal(const nlohmann::json& payload) const { return commands_.animal(payload); }
    void _result(const std::string& command_uuid, const std::string& status,
                 const std::string& result) const {
        commands_.record_result(command_uuid, status, result);
    }
    nlohmann::ordered_json _pending_results() const { return commands_.pending_results(); }

  private:
    std::string snapshot_text() const;
    void queue(const std::string& payload_json);
    nlohmann::json flush(const ServerConfig& server);
    nlohmann::json send_row(const ServerConfig& server, const Row& row);
    nlohmann::json post(const ServerConfig& server, const std::string& sync_id,
                        const nlohmann::ordered_json& payload);
    bool aborted() const { return abort_ && abort_->load(); }
    void pause(std::chrono::milliseconds how_long) const;

    Database db_;
    FarmConfig config_;
    MobileCommands commands_;
    HttpClient http_;
    std::shared_ptr<const std::atomic<bool>> abort_;
};

}  // namespace korvella
