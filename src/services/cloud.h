#pragma once

#include <filesystem>
#include <string>

namespace korvella {

inline constexpr const char* SERVER_CONFIG_FILE_NAME = "server.json";

// The server settings in effect: each value from server.json when it is set there, else the
// built-in default.
struct ServerConfig {
    std::string url;  // without trailing "/"
    std::string publishable_key;
    std::string public_key_b64;
};

// identity/server.json under the data root.
std::filesystem::path server_config_path();

// Never fails: a missing or unreadable file gives the defaults.
ServerConfig server_config();

// Stores the trimmed values; an empty public key keeps the one in effect.
void save_server_config(const std::string& url, const std::string& publishable_key,
                        const std::string& public_key_b64 = {});

}  // namespace korvella
