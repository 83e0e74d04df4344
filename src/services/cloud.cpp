#include "services/cloud.h"

#include <nlohmann/json.hpp>

#include "core/atomic_file.h"
#include "core/paths.h"
#include "core/text.h"
#include "services/server_defaults.h"

namespace korvella {

namespace fs = std::filesystem;

namespace {

std::string without_trailing_slashes(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

nlohmann::json read_server_file() {
    try {
        nlohmann::json stored = nlohmann::json::parse(read_file(server_config_path()));
        if (stored.is_object()) return stored;
    } catch (const std::exception&) {
        // missing or unreadable: the defaults apply
    }
    return nlohmann::json::object();
}

std::string stored_text(const nlohmann::json& stored, const char* key, const std::string& fallback) {
    const auto found = stored.find(key);
    if (found == stored.end() || !found->is_string() || found->get_ref<const std::string&>().empty()) {
        return fallback;
    }
    return found->get<std::string>();
}

}  // namespace

fs::path server_config_path() { return identity_dir() / SERVER_CONFIG_FILE_NAME; }

ServerConfig server_config() {
    const ServerDefaults& defaults = server_defaults();
    const nlohmann::json stored = read_server_file();
    ServerConfig config;
    config.url = without_trailing_slashes(stored_text(stored, "url", defaults.url));
    if (config.url.empty() || config.url == without_trailing_slashes(defaults.retired_url)) {
        config.url = defaults.url;
    }
    config.publishable_key = stored_text(stored, "publishable_key", defaults.publishable_key);
    config.public_key_b64 = stored_text(stored, "public_key_b64", defaults.public_key_b64);
    return config;
}

void save_server_config(const std::string& url, const std::string& publishable_key,
                        const std::string& public_key_b64) {
    std::string public_key = trimmed(public_key_b64);
    if (public_key.empty()) public_key = server_config().public_key_b64;
    nlohmann::ordered_json object;
    object["url"] = without_trailing_slashes(trimmed(url));
    object["publishable_key"] = trimmed(publishable_key);
    object["public_key_b64"] = public_key;
    const fs::path target = server_config_path();
    fs::create_directories(target.parent_path());
    atomic_write(target, object.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace korvella
