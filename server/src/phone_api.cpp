/*
 * Serves the phone app's JSON routes. Each route is registered with an access level and a handler;
 * a request passes through run, which calls answer to check the body, borrow a database
 * connection, and verify session, token and role before the handler sees it. Handlers return a
 * Reply or throw, and run turns either outcome into the HTTP response. Farm and user ids come from
 * the session and not from the request, which keeps a member inside their own farm. The server,
 * pool and settings are held by reference and must outlive the routes.
 */
#include "phone_api.h"

#include <httplib.h>

#include "accounts.h"
#include "commands.h"
#include "devices.h"
#include "json_input.h"
#include "passwords.h"
#include "reply.h"

namespace korvella::server {
namespace {

using nlohmann::json;

// Anyone skips the session lookup and the token check, Member needs a valid session, and Owner
// also needs the role "owner".
enum class Access { Anyone, Member, Owner };

// Lives for one request only: request and db refer to objects owned by the caller, so a handler
// must not keep it.
struct Call {
    const httplib::Request& request;
    PgConnection& db;
    std::optional<SessionUser> user;
    json body;

    // Valid only on Member and Owner routes; on an Anyone route user is empty.
    const SessionUser& member() const { return *user; }
    std::string text(const char* key) const { return string_member(body, key); }
    // The first group of the route's pattern. The patterns allow at most 18 digits, which fits in
    // 64 bits, so stoll cannot overflow.
    std::int64_t id_in_path() const { return std::stoll(request.matches[1]); }
};

// Walks the header piece by piece between semicolons. For "a=1; k305_session=xyz" the second piece
// loses its leading space, matches the name and yields "xyz"; with no match the result is empty.
std::string cookie(const httplib::Request& request, const std::string& name) {
    const std::string header = request.get_header_value("Cookie");
    std::size_t start = 0;
    while (start < header.size()) {
        std::size_t end = header.find(';', start);
        if (end == std::string::npos) end = header.size();
        std::string part = header.substr(start, end - start);
        part.erase(0, part.find_first_not_of(' '));
        // The '=' must follow the name directly, so "k305_session2=x" is not taken for
        // k305_session. The size test comes first because it keeps the index in range.
        if (part.size() > name.size() && part.compare(0, name.size(), name) == 0 && part[name.size()] == '=')
            return part.substr(name.size() + 1);
        start = end + 1;
    }
    return {};
}

// The signed-in user and the token their changing requests must carry.
Reply session_reply(const SessionUser& user) {
    return json_reply({{"ok", true}, {"user", user.json()}, {"csrf_token", user.csrf_token}});
}

// shared_from_this works only once a shared_ptr owns the object, so it must be created with
// make_shared before a route is added.
class Api : public std::enable_shared_from_this<Api> {
  public:
    Api(httplib::Server& http, PgPool& pool, const ServerSettings& settings)
        : http_(http), pool_(pool), settings_(settings) {}

    template <class Handler>
    void get(const char* pattern, Access access, Handler handler) {
        // The lambda's own shared_ptr keeps this object alive for as long as the server holds the
        // route.
        http_.Get(pattern, [self = shared_from_this(), access, handler](const httplib::Request& q, httplib::Response& s) {
            self->run(q, s, access, false, handler);
        });
    }
    template <class Handler>
    void post(const char* pattern, Access access, Handler handler) {
        http_.Post(pattern, [self = shared_from_this(), access, handler](const httplib::Request& q, httplib::Response& s) {
            self->run(q, s, access, true, handler);
        });
    }

    std::string address(const httplib::Request& q) const {
        // A client can write this header itself, so it counts only when settings say that a proxy
        // in front sets it.
        if (settings_.trust_proxy && q.has_header("X-Real-IP")) return q.get_header_value("X-Real-IP");
        return q.remote_addr;
    }

    // The session cookie for a new session, or one that clears it.
    std::string session_cookie(const std::string& token) const {
        std::string c = std::string(SESSION_COOKIE) + "=" + token + "; Path=/; HttpOnly; SameSite=Strict";
        // Max-Age=0 makes the browser drop the cookie at once; otherwise the days become seconds,
        // 86400 to a day.
        c += token.empty() ? "; Max-Age=0" : "; Max-Age=" + std::to_string(SESSION_DAYS * 86400);
        // Browsers keep Secure cookies to HTTPS, so the attribute is left off for plain HTTP,
        // which check_settings permits only on a loopback address.
        if (!settings_.insecure_cookies) c += "; Secure";
        return c;
    }

    // Logging in and accepting an invite both end here: the session token travels only in the
    // cookie, while the body carries the CSRF token.
    Reply signed_in(const NewSession& s) const {
        Reply r = session_reply(s.user);
        r.headers.emplace_back("Set-Cookie", session_cookie(s.token));
        return r;
    }

    const ServerSettings& settings() const { return settings_; }

  private:
    // Builds the whole reply before touching the response, so a handler that fails halfway leaves
    // no partial answer.
    template <class Handler>
    void run(const httplib::Request& q, httplib::Response& s, Access access, bool changes, const Handler& handler) {
        Reply reply;
        try {
            reply = answer(q, access, changes, handler);
        } catch (const Refusal& r) {
            // A Refusal carries a status and text meant for the client, so it is passed on as it
            // is and not logged.
            reply = error_reply(r.status(), r.what());
        } catch (const std::exception& e) {
            // The details go to the log only; the client gets a general text, since e.what() may
            // quote SQL or other internals.
            std::fprintf(stderr, "korvella305-server: %s %s failed: %s\n", q.method.c_str(), q.path.c_str(), e.what());
            reply = error_reply(500, INTERNAL_ERROR);
        }
        s.status = reply.status;
        for (const auto& [name, value] : reply.headers) s.set_header(name, value);
        // Answers depend on the session, so browsers and proxies are told not to keep them.
        s.set_header("Cache-Control", "no-store");
        if (reply.status == 429) s.set_header("Retry-After", std::to_string(LOGIN_WINDOW_SECONDS));
        s.set_content(reply.body, JSON_CONTENT_TYPE);
    }

    // The body is checked before a connection is borrowed, so a malformed request never waits for
    // the pool. The lease then lasts until the handler has returned.
    template <class Handler>
    Reply answer(const httplib::Request& q, Access access, bool changes, const Handler& handler) {
        json body = json::object();
        if (changes) {
            if (!is_json_content_type(q.get_header_value("Content-Type"))) throw Refusal(415, API_NOT_JSON);
            // An empty body stays an empty object, so a route without input, such as logout, can
            // be posted with no body, though it still needs the JSON content type.
            if (!q.body.empty()) body = parse_request_json(q.body, settings_.max_json_depth);
            // Handlers read members by key, so an array or a bare value is refused here.
            if (!body.is_object()) throw Refusal(400, BAD_JSON);
        }
        auto db = pool_.acquire();
        Call call{q, *db, std::nullopt, std::move(body)};
        if (access != Access::Anyone) {
            call.user = session_user(*db, cookie(q, SESSION_COOKIE));
            if (!call.user) throw Refusal(401, API_NOT_LOGGED_IN);
            // Another site may get a browser to send the cookie, but it cannot read the token, so
            // a changing request must repeat it in a header. Reads skip this check, so a get
            // handler must not change data.
            if (changes && !same_secret(q.get_header_value("X-CSRF-Token"), call.user->csrf_token))
                throw Refusal(403, API_CSRF);
            if (access == Access::Owner && call.user->role != "owner") throw Refusal(403, API_FORBIDDEN);
        }
        return handler(call);
    }

    httplib::Server& http_;
    PgPool& pool_;
    const ServerSettings& settings_;
};

// The path names only the device; the farm comes from the session. The list is read after the
// decision, so the answer shows its effect.
Reply devices_after(Call& c, DeviceDecision decision) {
    decide_device(c.db, c.member().farm_id, c.id_in_path(), decision, c.member().id);
    return json_reply({{"ok", true}, {"devices", list_devices(c.db, c.member().farm_id)}});
}

}  // namespace

void mount_phone_api(httplib::Server& http, PgPool& pool, const ServerSettings& settings) {
    // Owned by the routes, so it lives as long as the server that holds them.
    const auto api = std::make_shared<Api>(http, pool, settings);

    // A raw pointer is enough in the handlers, because the route that stores them also holds the
    // shared_ptr.
    api->post("/api/login", Access::Anyone, [a = api.get()](Call& c) {
        return a->signed_in(log_in(c.db, c.text("login"), c.text("password"), a->address(c.request),
                                     a->settings().scrypt_log2_n));
    });
    api->post("/api/logout", Access::Member, [a = api.get()](Call& c) {
        // This is the same cookie that passed the session check, so only this session is named;
        // the empty token below then clears it in the browser.
        log_out(c.db, cookie(c.request, SESSION_COOKIE));
        Reply r = json_reply({{"ok", true}});
        r.headers.emplace_back("Set-Cookie", a->session_cookie(""));
        return r;
    });
    api->get("/api/me", Access::Member, [](Call& c) {
        return session_reply(c.member());
    });

    api->post("/api/invites", Access::Owner, [](Call& c) {
        return json_reply({{"ok", true}, {"invite", create_invite(c.db, c.member(), c.text("role"), c.text("display_name"))}});
    });
    api->get("/api/invites", Access::Owner, [](Call& c) {
        return json_reply({{"ok", true}, {"invites", list_invites(c.db, c.member().farm_id)}});
    });
    // Open to anyone because the invited person has no session yet; the code in the body takes its
    // place.
    api->post("/api/invites/accept", Access::Anyone, [a = api.get()](Call& c) {
        return a->signed_in(accept_invite(c.db, c.text("code"), c.text("login"), c.text("password"),
                                            c.text("display_name"), a->address(c.request),
                                            a->settings().scrypt_log2_n));
    });
    api->get("/api/users", Access::Owner, [](Call& c) {
        return json_reply({{"ok", true}, {"users", list_users(c.db, c.member().farm_id)}});
    });
    api->post(R"(/api/users/(\d{1,18})/remove)", Access::Owner, [](Call& c) {
        remove_user(c.db, c.member(), c.id_in_path());
        return json_reply({{"ok", true}});
    });

    api->get("/api/snapshot", Access::Member, [](Call& c) {
        const auto r = c.db.exec(
            "SELECT iso_utc(received_at) AS received_at, generated_at, status, data FROM farm_snapshots WHERE farm_id = $1",
            {param(c.member().farm_id)});
        // A farm with no stored row gets a 404 with its own text, not an empty snapshot.
        if (r.empty()) throw Refusal(404, API_NO_SNAPSHOT);
        // The stored texts are already JSON; they are joined, not parsed again.
        std::string body = R"({"ok":true,"received_at":)" + json(r.text(0, "received_at")).dump() +
                           R"(,"generated_at":)" + json(r.text(0, "generated_at")).dump() + R"(,"status":)" +
                           r.text(0, "status") + R"(,"data":)" + r.text(0, "data") + "}";
        // Built directly because json_reply would need a parsed value. The two times went through
        // dump for quoting, while status and data go in raw and must already be valid JSON in the
        // table.
        return Reply{200, std::move(body), {}};
    });

    api->post("/api/commands", Access::Member, [](Call& c) {
        const NewCommand command = read_new_command(c.body, c.member().role);
        return json_reply({{"ok", true}, {"command", enter_command(c.db, c.member().farm_id, c.member().id, command)}});
    });
    api->get("/api/commands", Access::Member, [](Call& c) {
        // Only an owner who asks for scope=farm gets the whole farm; a member who asks is not
        // refused but gets the narrower list.
        const bool whole_farm = c.member().role == "owner" && c.request.get_param_value("scope") == "farm";
        return json_reply(
            {{"ok", true}, {"commands", list_commands(c.db, c.member().farm_id, c.member().id, whole_farm)}});
    });

    api->get("/api/devices", Access::Owner, [](Call& c) {
        return json_reply({{"ok", true}, {"devices", list_devices(c.db, c.member().farm_id)}});
    });
    api->post(R"(/api/devices/(\d{1,18})/approve)", Access::Owner,
              [](Call& c) { return devices_after(c, DeviceDecision::Approve); });
    api->post(R"(/api/devices/(\d{1,18})/reject)", Access::Owner,
              [](Call& c) { return devices_after(c, DeviceDecision::Reject); });
    api->post(R"(/api/devices/(\d{1,18})/make-primary)", Access::Owner,
              [](Call& c) { return devices_after(c, DeviceDecision::MakePrimary); });
}

}  // namespace korvella::server
