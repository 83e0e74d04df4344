/*
 * Describes an HTTP answer as a plain value, so handlers can build and return it without touching
 * the server's response object.
 */
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace korvella::server {

inline constexpr const char* JSON_CONTENT_TYPE = "application/json; charset=utf-8";
inline constexpr const char* INTERNAL_ERROR = "Внутренняя ошибка сервера";

// One HTTP answer, JSON unless said otherwise.
struct Reply {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

inline Reply json_reply(const nlohmann::json& value, int status = 200) {
    // The replace handler writes U+FFFD for invalid UTF-8; the default would throw.
    return Reply{status, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), {}};
}

inline Reply error_reply(int status, const std::string& message) {
    return json_reply({{"ok", false}, {"error", message}}, status);
}

}  // namespace korvella::server
