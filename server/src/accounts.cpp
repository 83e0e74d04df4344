/*
 * Keeps farms, users, sessions and invites in PostgreSQL, and turns mistakes a client can make
 * into Refusal with an HTTP status. create_farm and accept_invite make users; log_in and
 * accept_invite end in open_session, whose token session_user later resolves to the user. Session
 * tokens and invite codes are stored only as SHA-256 hashes, so a lookup hashes what the client
 * sends in the same way. Logins are lower-cased both when stored and when looked up. Removing a
 * user marks the row and deletes its sessions.
 */
#include "accounts.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

#include "core/base64.h"
#include "core/digest.h"
#include "core/uuid.h"
#include "json_input.h"
#include "passwords.h"

namespace korvella::server {
namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative values, which
// bytes of UTF-8 text can be where char is signed.
std::string lower_ascii(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Callers must store the returned form, not their argument: "Anna.K" becomes "anna.k", and log_in
// searches for the lower-case form only.
std::string checked_login(const std::string& login) {
    const std::string l = lower_ascii(login);
    const bool ok = l.size() >= 3 && l.size() <= 40 && std::all_of(l.begin(), l.end(), [](char c) {
                        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
                    });
    if (!ok) throw Refusal(400, LOGIN_BAD_FORM);
    return l;
}

void check_password(const std::string& password) {
    if (password.size() < 8) throw Refusal(400, PASSWORD_TOO_SHORT);
}

// These names must stay in step with rank() in commands.cpp, where a role it doesn't know ranks 0
// and may enter nothing.
void check_role(const std::string& role) {
    if (role != "owner" && role != "vet" && role != "worker") throw Refusal(400, ROLE_UNKNOWN);
}

// A new user's row: a login another user has is the newcomer's mistake, not the server's.
template <class Insert>
auto refusing_taken_login(Insert&& insert) {
    try {
        return insert();
    } catch (const DbError& e) {
        // Only a unique violation becomes 409; other database errors go on unchanged. Either way
        // an exception leaves the caller's transaction lambda, so the work around the insert isn't
        // completed.
        if (e.unique_violation()) throw Refusal(409, LOGIN_TAKEN);
        throw;
    }
}

// 32 bytes give 43 characters of unpadded base64url, well within the 100 that session_user
// accepts.
std::string token() { return base64url_encode_unpadded(random_bytes(32)); }

// Queries using this list must name users "u" and join farms as "f"; user_of reads the columns by
// these result names.
constexpr const char* kUserColumns =
    "u.id, u.farm_id, u.login, u.display_name, u.role, f.name AS farm_name";

// Leaves csrf_token empty, since it belongs to a session and not to the user row; open_session and
// session_user fill it in.
SessionUser user_of(const PgResult& r, int i) {
    SessionUser u;
    u.id = r.integer(i, "id");
    u.farm_id = r.integer(i, "farm_id");
    u.login = r.text(i, "login");
    u.display_name = r.text(i, "display_name");
    u.role = r.text(i, "role");
    u.farm_name = r.text(i, "farm_name");
    return u;
}

// The plain session token exists only in the returned value; the row gets its hash. The CSRF token
// is stored as it is, because session_user has to give it back on later requests.
NewSession open_session(PgConnection& db, SessionUser user) {
    NewSession s{token(), std::move(user)};
    s.user.csrf_token = token();
    db.exec(
        "INSERT INTO sessions (token_hash, user_id, csrf_token, expires_at) VALUES ($1, $2, $3,"
        " now() + make_interval(days => $4))",
        {param(sha256_hex(s.token)), param(s.user.id), param(s.user.csrf_token), param(std::int64_t{SESSION_DAYS})});
    return s;
}

// Invite codes: 16 characters of an alphabet without look-alikes, in groups of four.
constexpr std::string_view kCodeAlphabet = "23456789ABCDEFGHJKMNPQRSTUVWXYZ";

std::string new_invite_code() {
    std::string code;
    const std::string bytes = random_bytes(16);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0 && i % 4 == 0) code += '-';
        // The cast keeps the index from going negative for bytes above 127. A byte of 40 gives 40
        // % 31 = 9, the letter B.
        code += kCodeAlphabet[static_cast<unsigned char>(bytes[i]) % kCodeAlphabet.size()];
    }
    return code;
}

// Both create_invite and accept_invite hash a code through this, so "abcd efgh" and "ABCD-EFGH"
// are the same code. Changing it would make invites already stored impossible to match.
std::string normal_code(const std::string& code) {
    std::string out;
    for (const char c : code)
        if (c != '-' && c != ' ') out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

const std::string& unknown_login_hash(int scrypt_log2_n) {
    static std::mutex mutex;
    static std::map<int, std::string> hashes;
    // Held while hashing too, so that simultaneous first callers make one hash per cost. The
    // reference stays valid after unlocking: std::map doesn't move its elements on insertion, and
    // a filled string isn't changed again.
    std::lock_guard lock(mutex);
    std::string& hash = hashes[scrypt_log2_n];
    if (hash.empty()) hash = hash_password("korvella-unknown-login", scrypt_log2_n);
    return hash;
}

// Leaves out csrf_token; code that needs it reads the field itself.
nlohmann::json SessionUser::json() const {
    return {{"id", id},     {"login", login},     {"display_name", display_name},
            {"role", role}, {"farm_id", farm_id}, {"farm_name", farm_name}};
}

CreatedFarm create_farm(PgConnection& db, const std::string& farm_name, const std::string& owner_login,
                        const std::string& owner_name, const std::string& password, int scrypt_log2_n) {
    const std::string login = checked_login(owner_login);
    check_password(password);
    if (farm_name.empty()) throw Refusal(400, "Укажите название фермы");
    // 46 characters, like the desktop's key field expects.
    const std::string key = "k305_" + base64url_encode_unpadded(random_bytes(30)).substr(0, 41);
    // Hashing is slow by design, so it is done before the transaction opens and doesn't prolong
    // it.
    const std::string hash = hash_password(password, scrypt_log2_n);
    return db.transaction([&] {
        const auto farm = db.exec("INSERT INTO farms (name, connection_key) VALUES ($1, $2) RETURNING id",
                                  {param(farm_name), param(key)});
        const std::int64_t farm_id = std::stoll(*farm.scalar());
        // The farm row must come first, as the user refers to its id. A taken login throws out of
        // the transaction, so no farm remains without its owner.
        refusing_taken_login([&] {
            db.exec(
                "INSERT INTO users (farm_id, login, display_name, role, password_hash) VALUES ($1, $2, $3, 'owner', $4)",
                {param(farm_id), param(login), param(owner_name), param(hash)});
        });
        return CreatedFarm{farm_id, key};
    });
}

// Windows are fixed, not sliding: with 900 seconds, epoch times 900 to 1799 share the row starting
// at 900, and 1800 begins a new one. Insert and increment are one statement, so simultaneous
// attempts each get their own count. With a limit of 5 the fifth attempt returns true and the
// sixth false.
bool count_attempt(PgConnection& db, const std::string& scope, const std::string& subject, int limit) {
    const auto r = db.exec(
        "INSERT INTO rate_counters (scope, subject, window_start, hits) VALUES ($1, $2,"
        " to_timestamp(floor(extract(epoch FROM now()) / $3) * $3), 1)"
        " ON CONFLICT (scope, subject, window_start) DO UPDATE SET hits = rate_counters.hits + 1 RETURNING hits",
        {param(scope), param(subject), param(std::int64_t{LOGIN_WINDOW_SECONDS})});
    return std::stoll(*r.scalar()) <= limit;
}

NewSession log_in(PgConnection& db, const std::string& login, const std::string& password,
                  const std::string& address, int scrypt_log2_n) {
    // Lower-casing makes "Anna" and "anna" share one counter. The cut bounds the stored subject
    // and can't produce a match, since valid logins have at most 40 characters.
    const std::string l = lower_ascii(login).substr(0, 64);
    // Both counters move before either is judged, so a refused burst is counted in full.
    const bool login_ok = count_attempt(db, "login", l, LOGIN_LIMIT_PER_LOGIN);
    const bool address_ok = count_attempt(db, "address", address, LOGIN_LIMIT_PER_ADDRESS);
    // Past a limit even the right password is refused until the next window.
    if (!login_ok || !address_ok) throw Refusal(429, LOGIN_TOO_MANY);
    const auto r = db.exec(std::string("SELECT ") + kUserColumns +
                               ", u.password_hash FROM users u JOIN farms f ON f.id = u.farm_id"
                               " WHERE u.login = $1 AND u.removed_at IS NULL",
                           {param(l)});
    // The password is checked even when no user was found, and before the result is judged, so
    // both cases do the same hashing work.
    const bool matches = password_matches(password, r.empty() ? unknown_login_hash(scrypt_log2_n) : r.text(0, "password_hash"));
    if (r.empty() || !matches) throw Refusal(401, LOGIN_WRONG);
    // Success clears this login's counter only. The address counter stays, so successful logins
    // also use up its limit.
    db.exec("DELETE FROM rate_counters WHERE scope = 'login' AND subject = $1", {param(l)});
    // Housekeeping only: session_user ignores expired rows by itself.
    db.exec("DELETE FROM sessions WHERE expires_at < now()");
    return open_session(db, user_of(r, 0));
}

// An unknown token, an expired session and a removed user all give nullopt. Overlong input is
// turned away before any hashing or query.
std::optional<SessionUser> session_user(PgConnection& db, const std::string& session_token) {
    if (session_token.empty() || session_token.size() > 100) return std::nullopt;
    const auto r = db.exec(std::string("SELECT ") + kUserColumns +
                               ", s.csrf_token FROM sessions s JOIN users u ON u.id = s.user_id JOIN farms f ON f.id = "
                               "u.farm_id WHERE s.token_hash = $1 AND s.expires_at > now() AND u.removed_at IS NULL",
                           {param(sha256_hex(session_token))});
    if (r.empty()) return std::nullopt;
    SessionUser u = user_of(r, 0);
    u.csrf_token = r.text(0, "csrf_token");
    return u;
}

// Ends this one session and leaves the user's others open; a token that matches nothing is no
// error.
void log_out(PgConnection& db, const std::string& session_token) {
    db.exec("DELETE FROM sessions WHERE token_hash = $1", {param(sha256_hex(session_token))});
}

nlohmann::json create_invite(PgConnection& db, const SessionUser& owner, const std::string& role,
                             const std::string& display_name) {
    check_role(role);
    const std::string code = new_invite_code();
    const auto r = db.exec(
        "INSERT INTO invites (farm_id, code_hash, role, display_name, created_by, expires_at)"
        " VALUES ($1, $2, $3, left($4, 100), $5, now() + interval '7 days') RETURNING id, iso_utc(expires_at) AS expires_at",
        {param(owner.farm_id), param(sha256_hex(normal_code(code))), param(role), param(display_name), param(owner.id)});
    // The only time the code leaves in readable form; the row holds just its hash, so list_invites
    // can't show it again.
    return {{"id", r.integer(0, "id")}, {"code", code}, {"role", role}, {"expires_at", r.text(0, "expires_at")}};
}

nlohmann::json list_invites(PgConnection& db, std::int64_t farm_id) {
    const auto r = db.exec(
        "SELECT i.id, i.role, i.display_name, iso_utc(i.created_at) AS created_at, iso_utc(i.expires_at) AS expires_at,"
        " iso_utc(i.used_at) AS used_at, u.login AS used_by_login FROM invites i LEFT JOIN users u ON u.id = i.used_by"
        " WHERE i.farm_id = $1 ORDER BY i.id DESC LIMIT 200",
        {param(farm_id)});
    nlohmann::json list = nlohmann::json::array();
    for (int i = 0; i < r.rows(); ++i) {
        // An unused invite has no used_at and, through the LEFT JOIN, no login; both become JSON
        // null.
        const auto optional_text = [&](const char* c) {
            return r.is_null(i, c) ? nlohmann::json() : nlohmann::json(r.text(i, c));
        };
        list.push_back({{"id", r.integer(i, "id")},
                        {"role", r.text(i, "role")},
                        {"display_name", r.text(i, "display_name")},
                        {"created_at", r.text(i, "created_at")},
                        {"expires_at", r.text(i, "expires_at")},
                        {"used_at", optional_text("used_at")},
                        {"used_by_login", optional_text("used_by_login")}});
    }
    return list;
}

NewSession accept_invite(PgConnection& db, const std::string& code, const std::string& login,
                         const std::string& password, const std::string& display_name, const std::string& address,
                         int scrypt_log2_n) {
    // Allows 5 * 2 = 10 tries per address and window, under a scope separate from logins. Counting
    // stands outside the transaction below, so a failed try isn't rolled back with it.
    if (!count_attempt(db, "invite", address, LOGIN_LIMIT_PER_LOGIN * 2)) throw Refusal(429, LOGIN_TOO_MANY);
    const std::string l = checked_login(login);
    check_password(password);
    const std::string hash = hash_password(password, scrypt_log2_n);
    return db.transaction([&] {
        // Taking the invite and creating the user commit together: a code works exactly once.
        const auto invite = db.exec(
            "UPDATE invites SET used_at = now() WHERE code_hash = $1 AND used_at IS NULL AND expires_at > now()"
            " RETURNING id, farm_id, role, display_name",
            {param(sha256_hex(normal_code(code)))});
        // Unknown, used and expired codes get the same answer.
        if (invite.empty()) throw Refusal(400, INVITE_INVALID);
        const std::string name = display_name.empty() ? invite.text(0, "display_name") : display_name;
        const std::int64_t user_id = refusing_taken_login([&] {
            return std::stoll(*db.exec("INSERT INTO users (farm_id, login, display_name, role, password_hash)"
                                       " VALUES ($1, $2, left($3, 100), $4, $5) RETURNING id",
                                       {param(invite.integer(0, "farm_id")), param(l), param(name),
                                        param(invite.text(0, "role")), param(hash)})
                                   .scalar());
        });
        // used_by has to wait for the new user's id, hence a second update of the invite.
        db.exec("UPDATE invites SET used_by = $2 WHERE id = $1", {param(invite.integer(0, "id")), param(user_id)});
        // Read back to get the farm's name and the display name as stored, after the cut to 100
        // characters.
        const auto u = db.exec(std::string("SELECT ") + kUserColumns +
                                   " FROM users u JOIN farms f ON f.id = u.farm_id WHERE u.id = $1",
                               {param(user_id)});
        return open_session(db, user_of(u, 0));
    });
}

nlohmann::json list_users(PgConnection& db, std::int64_t farm_id) {
    const auto r = db.exec(std::string("SELECT ") + kUserColumns +
                               ", iso_utc(u.created_at) AS created_at FROM users u JOIN farms f ON f.id = u.farm_id"
                               " WHERE u.farm_id = $1 AND u.removed_at IS NULL ORDER BY u.id",
                           {param(farm_id)});
    nlohmann::json list = nlohmann::json::array();
    for (int i = 0; i < r.rows(); ++i) {
        nlohmann::json u = user_of(r, i).json();
        u["created_at"] = r.text(i, "created_at");
        list.push_back(std::move(u));
    }
    return list;
}

// The row is kept with removed_at set, because commands still join it for the name of who entered
// them. A user of another farm gets the same 404 as an unknown id.
void remove_user(PgConnection& db, const SessionUser& owner, std::int64_t user_id) {
    if (user_id == owner.id) throw Refusal(400, USER_CANNOT_REMOVE_SELF);
    db.transaction([&] {
        const auto r = db.exec(
            "UPDATE users SET removed_at = now() WHERE id = $1 AND farm_id = $2 AND removed_at IS NULL RETURNING id",
            {param(user_id), param(owner.farm_id)});
        if (r.empty()) throw Refusal(404, USER_NOT_FOUND);
        db.exec("DELETE FROM sessions WHERE user_id = $1", {param(user_id)});
    });
}

}  // namespace korvella::server
