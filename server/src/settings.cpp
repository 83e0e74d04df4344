/*
 * Builds the server's settings in layers: the defaults of ServerSettings, then a JSON file, then
 * environment variables, each overriding the one before. Numbers from both sources pass through
 * the same range check, and a bad value throws instead of falling back to a default. The merged
 * result is checked as a whole before it is returned, because settings that conflict may come from
 * different layers.
 */
#include "settings.h"

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <optional>

namespace korvella::server {
namespace fs = std::filesystem;

namespace {

// A variable that is set but empty counts as unset, so it cannot blank out a value from the file.
std::optional<std::string> env(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

int whole_number(const std::string& text, const char* what, int low, int high) {
    std::size_t used = 0;
    int value = 0;
    try {
        value = std::stoi(text, &used);
    } catch (const std::exception&) {
        // Text that stoi cannot read, or a number too large for int, leaves used at 0, which
        // differs from the size of any non-empty text.
        used = 0;
    }
    // stoi stops at the first character that is not a digit: "80x" gives 80 with used = 2, but the
    // size is 3, so it is refused.
    if (used != text.size() || value < low || value > high)
        throw std::runtime_error(std::string("setting ") + what + ": expected a whole number from " +
                                 std::to_string(low) + " to " + std::to_string(high));
    return value;
}

fs::path program_folder() {
    std::error_code ec;
    // On Linux this link points to the running program; where it cannot be read, the current
    // folder stands in.
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path() : self.parent_path();
}

// Any other text is false, including "TRUE" and "on".
bool flag(const std::string& text) { return text == "1" || text == "true" || text == "yes"; }

}  // namespace

bool is_loopback_address(const std::string& address) {
    return address == "127.0.0.1" || address == "::1" || address == "localhost";
}

// Takes the settings by value and returns them changed: a missing key keeps the value passed in,
// and an unknown key is ignored.
ServerSettings settings_from_json(const std::string& text, ServerSettings s) {
    const nlohmann::json j = nlohmann::json::parse(text);
    if (!j.is_object()) throw std::runtime_error("server settings: expected a JSON object");
    const auto text_of = [&](const char* key, std::string& out) {
        if (j.contains(key)) out = j.at(key).get<std::string>();
    };
    const auto int_of = [&](const char* key, int& out, int low, int high) {
        if (!j.contains(key)) return;
        // A fraction or a number beyond the integers would not convert safely.
        if (!j.at(key).is_number_integer()) whole_number("not a whole number", key, low, high);
        // Goes through long long and text so that 5000000000 is refused by the range check and not
        // cut down to an int.
        out = whole_number(std::to_string(j.at(key).get<long long>()), key, low, high);
    };
    text_of("database", s.database);
    text_of("listen", s.listen);
    int_of("port", s.port, 0, 65535);
    if (j.contains("web_root")) s.web_root = j.at("web_root").get<std::string>();
    int_of("threads", s.threads, 1, 1024);
    int_of("db_connections", s.db_connections, 1, 1024);
    // Shifting by 20 converts between bytes and MiB: 8 in the file becomes 8388608 bytes.
    int max_body_mb = static_cast<int>(s.max_body_bytes >> 20);
    int_of("max_body_mb", max_body_mb, 1, 1024);
    s.max_body_bytes = static_cast<std::size_t>(max_body_mb) << 20;
    // The same range as in hash_password, so a bad cost stops the start and not the first
    // password.
    int_of("scrypt_log2_n", s.scrypt_log2_n, 10, 20);
    if (j.contains("insecure_cookies")) s.insecure_cookies = j.at("insecure_cookies").get<bool>();
    if (j.contains("trust_proxy")) s.trust_proxy = j.at("trust_proxy").get<bool>();
    return s;
}

ServerSettings load_settings() {
    ServerSettings s;
    fs::path file = env("KORVELLA_SERVER_CONFIG").value_or("/etc/korvella305-server.json");
    std::error_code ec;
    // A file named in the environment must be readable, while the default one may be absent.
    if (env("KORVELLA_SERVER_CONFIG") || fs::exists(file, ec)) {
        std::ifstream in(file, std::ios::binary);
        if (!in) throw std::runtime_error("cannot read server settings " + file.string());
        std::ostringstream text;
        text << in.rdbuf();
        try {
            s = settings_from_json(text.str(), s);
        } catch (const nlohmann::json::exception& e) {
            // Adds the file's path, which the JSON library's message lacks.
            throw std::runtime_error("server settings " + file.string() + ": " + e.what());
        }
    }
    if (auto v = env("KORVELLA_SERVER_DATABASE")) s.database = *v;
    if (auto v = env("KORVELLA_SERVER_LISTEN")) s.listen = *v;
    if (auto v = env("KORVELLA_SERVER_PORT")) s.port = whole_number(*v, "KORVELLA_SERVER_PORT", 0, 65535);
    if (auto v = env("KORVELLA_SERVER_WEB_ROOT")) s.web_root = *v;
    if (auto v = env("KORVELLA_SERVER_THREADS")) s.threads = whole_number(*v, "KORVELLA_SERVER_THREADS", 1, 1024);
    if (auto v = env("KORVELLA_SERVER_DB_CONNECTIONS"))
        s.db_connections = whole_number(*v, "KORVELLA_SERVER_DB_CONNECTIONS", 1, 1024);
    if (auto v = env("KORVELLA_SERVER_MAX_BODY_MB"))
        s.max_body_bytes = static_cast<std::size_t>(whole_number(*v, "KORVELLA_SERVER_MAX_BODY_MB", 1, 1024)) << 20;
    if (auto v = env("KORVELLA_SERVER_SCRYPT_LOG2_N"))
        s.scrypt_log2_n = whole_number(*v, "KORVELLA_SERVER_SCRYPT_LOG2_N", 10, 20);
    // An explicit "0" turns off a true that came from the file.
    if (auto v = env("KORVELLA_SERVER_INSECURE_COOKIES")) s.insecure_cookies = flag(*v);
    if (auto v = env("KORVELLA_SERVER_TRUST_PROXY")) s.trust_proxy = flag(*v);
    // Decided after both sources, so the folder beside the program is used only when neither names
    // one.
    if (s.web_root.empty()) s.web_root = program_folder() / "web";
    check_settings(s);
    return s;
}

void check_settings(const ServerSettings& s) {
    if (s.database.empty()) throw std::runtime_error("no database configured (KORVELLA_SERVER_DATABASE)");
    // Without Secure the session cookie may cross the network in plain text, so this is accepted
    // only when listening on the local machine.
    if (s.insecure_cookies && !is_loopback_address(s.listen))
        throw std::runtime_error("insecure cookies are allowed only on 127.0.0.1, not on " + s.listen);
}

}  // namespace korvella::server
