#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "pg.h"

namespace korvella::server {

inline constexpr const char* LOGIN_WRONG = "Неверный логин или пароль";
inline constexpr const char* LOGIN_TOO_MANY = "Слишком много попыток входа. Повторите позже";
inline constexpr const char* LOGIN_BAD_FORM =
    "Логин: от 3 до 40 латинских букв, цифр и знаков . _ -";
inline constexpr const char* LOGIN_TAKEN = "Такой логин уже занят";
inline constexpr const char* PASSWORD_TOO_SHORT = "Пароль должен быть не короче 8 символов";
inline constexpr const char* INVITE_INVALID = "Код приглашения недействителен";
inline constexpr const char* ROLE_UNKNOWN = "Неизвестная роль";
inline constexpr const char* USER_NOT_FOUND = "Пользователь не найден";
inline constexpr const char* USER_CANNOT_REMOVE_SELF = "Нельзя удалить самого себя";
inline constexpr int LOGIN_LIMIT_PER_LOGIN = 5;
inline constexpr int LOGIN_LIMIT_PER_ADDRESS = 30;
inline constexpr int LOGIN_WINDOW_SECONDS = 15 * 60;
inline constexpr int SESSION_DAYS = 30;

struct SessionUser {
    std::int64_t id = 0;
    std::int64_t farm_id = 0;
    std::string login;
    std::string display_name;
    std::string role;
    std::string farm_name;
    std::string csrf_token;

    nlohmann::json json() const;
};

// A new session: the cookie's token (kept only as a hash in the database) and the user.
struct NewSession {
    std::string token;
    SessionUser user;
};

// Creates a farm with its owner; returns the farm id and the farm's connection key.
struct CreatedFarm {
    std::int64_t farm_id;
    std::string connection_key;
};
CreatedFarm create_farm(PgConnection& db, const std::string& farm_name, const std::string& owner_login,
                        const std::string& owner_name, const std::string& password, int scrypt_log2_n);

// Login with the attempt limits counted before the password is checked: Refusal 429 past a
// limit, 401 for a wrong login or password. An unknown login is checked against
// unknown_login_hash(scrypt_log2_n), so that it costs what a known one does.
NewSession log_in(PgConnection& db, const std::string& login, const std::string& password,
                  const std::string& address, int scrypt_log2_n);
// A hash of no one's password at the configured cost, made once per cost.
const std::string& unknown_login_hash(int scrypt_log2_n);
std::optional<SessionUser> session_user(PgConnection& db, const std::string& token);
void log_out(PgConnection& db, const std::string& token);

// An invite of the owner's farm; returns the one-time code (shown once) with the invite.
nlohmann::json create_invite(PgConnection& db, const SessionUser& owner, const std::string& role,
                             const std::string& display_name);
nlohmann::json list_invites(PgConnection& db, std::int64_t farm_id);
NewSession accept_invite(PgConnection& db, const std::string& code, const std::string& login,
                         const std::string& password, const std::string& display_name, const std::string& address,
                         int scrypt_log2_n);

nlohmann::json list_users(PgConnection& db, std::int64_t farm_id);
void remove_user(PgConnection& db, const SessionUser& owner, std::int64_t user_id);

// Counts one attempt of `subject` in the current window; true while within `limit`.
bool count_attempt(PgConnection& db, const std::string& scope, const std::string& subject, int limit);

}  // namespace korvella::server
