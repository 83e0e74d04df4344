/*
 * Declares the function that adds the phone routes to an HTTP server, with the session cookie's
 * name and the texts of its refusals.
 */
#pragma once

#include "pg.h"
#include "settings.h"

namespace httplib {
// A forward declaration is enough for a reference and spares includers the httplib header.
class Server;
}

namespace korvella::server {

inline constexpr const char* SESSION_COOKIE = "k305_session";
inline constexpr const char* API_NOT_LOGGED_IN = "Войдите в систему";
inline constexpr const char* API_CSRF = "Сеанс устарел. Обновите страницу и повторите";
inline constexpr const char* API_FORBIDDEN = "Недостаточно прав";
inline constexpr const char* API_NOT_JSON = "Ожидается запрос в формате JSON";
inline constexpr const char* API_NO_SNAPSHOT = "Данных фермы ещё нет: компьютер фермы ещё не синхронизировался";

// The phone app's JSON API under /api/ (server/API.md).
void mount_phone_api(httplib::Server& http, PgPool& pool, const ServerSettings& settings);

}  // namespace korvella::server
