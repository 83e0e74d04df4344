#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace korvella::server {

// How one server process runs. Read from a JSON file (KORVELLA_SERVER_CONFIG, else
// /etc/korvella305-server.json when it exists), then from environment variables, which win.
struct ServerSettings {
    std::string database;           // libpq connection string; KORVELLA_SERVER_DATABASE
    std::string listen = "127.0.0.1";  // KORVELLA_SERVER_LISTEN
    int port = 8305;                // KORVELLA_SERVER_PORT (0: any free port)
    std::filesystem::path web_root; // KORVELLA_SERVER_WEB_ROOT; default: web/ beside the program
    int threads = 16;               // request threads; KORVELLA_SERVER_THREADS
    int db_connections = 16;        // KORVELLA_SERVER_DB_CONNECTIONS
    std::size_t max_body_bytes = 64u << 20;  // KORVELLA_SERVER_MAX_BODY_MB
    int max_json_depth = 64;
    int clock_window_seconds = 300;
    int scrypt_log2_n = 15;         // KORVELLA_SERVER_SCRYPT_LOG2_N (tests lower it)
    // Cookies without "Secure", for plain http on this computer only; refused for any other
    // listening address. KORVELLA_SERVER_INSECURE_COOKIES=1
    bool insecure_cookies = false;
    // Take the client's address from X-Real-IP (set by the reverse proxy). KORVELLA_SERVER_TRUST_PROXY=1
    bool trust_proxy = false;
};

// Throws std::runtime_error with the reason for a file or value that cannot be used.
ServerSettings load_settings();
ServerSettings settings_from_json(const std::string& text, ServerSettings base = {});
// Refuses settings that would be unsafe, such as insecure cookies on a public address.
void check_settings(const ServerSettings& settings);

bool is_loopback_address(const std::string& address);

}  // namespace korvella::server
