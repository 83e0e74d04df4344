/*
 * Drives a running server over HTTP the way phones and a farm computer do, and checks statuses,
 * error texts and stored rows. PhoneApiTest opens a farm whose owner is already signed in, and
 * member() adds further users, each with a Phone holding its own session. Commands posted by
 * phones are stored under the user's farm and handed to its computer in the answer to a signed
 * sync, which is refused until the owner has approved that computer. Two tests need no server and
 * check the settings alone.
 */
#include <gtest/gtest.h>

#include "accounts.h"
#include "commands.h"
#include "desktop_sync.h"
#include "migrations.h"
#include "phone_api.h"
#include "server_fixture.h"

namespace korvella {
namespace {

using nlohmann::json;
using testing::Phone;

// Without details the payload is an empty object and not null, so the command still has all three
// members.
json command(const std::string& uuid, const std::string& type, const json& payload = json::object()) {
    return {{"command_uuid", uuid}, {"command_type", type}, {"payload", payload}};
}

class PhoneApiTest : public testing::FarmTest {
  protected:
    void SetUp() override {
        FarmTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        open_farm("Ферма А");
    }
    // The owner's session creates the user, who then signs in on a separate Phone, so cookies and
    // tokens do not mix. EXPECT is used because ASSERT cannot stand in a function that returns a
    // value.
    Phone member(const std::string& login, const std::string& role) {
        add_user(owner, login, role);
        Phone p(port());
        EXPECT_EQ(p.login(login, kPassword).status, 200);
        return p;
    }
};

TEST_F(PhoneApiTest, LoginSetsAStrictHttpOnlyCookieAndMeNeedsIt) {
    Phone phone(port());
    EXPECT_EQ(phone.get("/api/me").status, 401);
    // The other tests sign in as "owner", so this also shows that the case of a login does not
    // matter.
    const auto in = phone.login("OWNER", kPassword);
    ASSERT_EQ(in.status, 200);
    EXPECT_NE(in.set_cookie.find("HttpOnly"), std::string::npos);
    EXPECT_NE(in.set_cookie.find("SameSite=Strict"), std::string::npos);
    EXPECT_EQ(in.body["user"]["role"], "owner");
    EXPECT_EQ(in.body["user"]["farm_name"], "Ферма А");
    const auto me = phone.get("/api/me");
    EXPECT_EQ(me.status, 200);
    // The token is the same as at login, so a page that has kept just its cookie can ask for it
    // again and go on posting.
    EXPECT_EQ(me.body["csrf_token"], in.body["csrf_token"]);

    ASSERT_EQ(phone.post("/api/logout", json::object()).status, 200);
    EXPECT_EQ(phone.get("/api/me").status, 401) << "the session ended on the server";
}

TEST(ServerSettingsCheck, SecureCookiesMayBeDroppedOnlyOnThisComputer) {
    server::ServerSettings s;
    s.database = "dbname=x";
    s.insecure_cookies = true;
    EXPECT_NO_THROW(server::check_settings(s));
    s.listen = "0.0.0.0";
    EXPECT_THROW(server::check_settings(s), std::runtime_error);
    s.insecure_cookies = false;
    EXPECT_NO_THROW(server::check_settings(s));
}

TEST(ServerSettingsCheck, ASettingsFileWithNumbersOutOfRangeIsRefused) {
    // In turn: a number no integer type holds, a fraction, a port above 65535, no threads at all,
    // a number written as text, and a list where an object is expected.
    for (const char* text : {R"({"port": 1e70})", R"({"port": 8305.5})", R"({"port": 70000})", R"({"threads": 0})",
                             R"({"port": "8305"})", R"([1])"})
        EXPECT_ANY_THROW(server::settings_from_json(text)) << text;
    EXPECT_EQ(server::settings_from_json(R"({"port": 9000, "listen": "0.0.0.0"})").port, 9000);
}

TEST_F(PhoneApiTest, CookiesAreSecureUnlessTheTestFlagIsSet) {
    auto s = settings();
    s.insecure_cookies = false;
    // Port 0 lets the system pick a free one, so this server can run beside the fixture's own;
    // secure.port() tells which it got.
    s.port = 0;
    server::SyncServer secure(s);
    secure.start();
    Phone phone(secure.port());
    EXPECT_NE(phone.login("owner", kPassword).set_cookie.find("; Secure"), std::string::npos);
}

TEST_F(PhoneApiTest, LoginAttemptsAreLimitedEvenForTheRightPassword) {
    Phone phone(port());
    // The wrong tries fill the limit exactly, so the next one is refused although its password is
    // right: the limit is looked at whatever the password.
    for (int i = 0; i < server::LOGIN_LIMIT_PER_LOGIN; ++i) {
        const auto wrong = phone.login("owner", "wrong-password");
        EXPECT_EQ(wrong.status, 401);
        EXPECT_EQ(wrong.body["error"], server::LOGIN_WRONG);
    }
    const auto limited = phone.login("owner", kPassword);
    EXPECT_EQ(limited.status, 429);
    EXPECT_EQ(limited.body["error"], server::LOGIN_TOO_MANY);
    EXPECT_EQ(phone.login("nobody", "whatever-1").status, 401) << "another login is not blocked";
}

TEST_F(PhoneApiTest, EveryStateChangeNeedsTheSessionsCsrfToken) {
    Phone other = member("worker", "worker");
    const json c = command("cmd-csrf-01", "milk_daily");
    // The last argument, false, sends the request without the token while the session cookie still
    // goes along.
    const auto without = owner.post("/api/commands", c, false);
    EXPECT_EQ(without.status, 403);
    EXPECT_EQ(without.body["error"], server::API_CSRF);
    const std::string own = owner.csrf;
    // The token borrowed here is a live one from the worker's session. A server that merely looked
    // for some known token would let it through, so this shows that token and session have to
    // belong together.
    owner.csrf = other.csrf;
    EXPECT_EQ(owner.post("/api/commands", c).status, 403) << "another session's token";
    owner.csrf = own;
    EXPECT_EQ(owner.post("/api/logout", json::object(), false).status, 403);
    // The refused posts left no row behind, and the same uuid is accepted on the next line, so a
    // refusal does not use a uuid up.
    EXPECT_EQ(rows("commands"), 0);
    EXPECT_EQ(owner.post("/api/commands", c).status, 200);
}

TEST_F(PhoneApiTest, RolesDecideWhichCommandsAndPagesAUserMay) {
    Phone worker = member("worker", "worker");
    Phone vet = member("vet", "vet");
    struct Case {
        Phone* who;
        const char* type;
        int status;
    };
    int n = 0;
    // Each role is tried with commands it may and may not enter. The last case is different: a
    // type the server does not know gives 400 even to the owner, as no role could be allowed it.
    for (const Case& c : std::vector<Case>{{&worker, "milk_daily", 200},       {&worker, "insemination", 200},
                                           {&worker, "calving", 200},          {&worker, "treatment", 403},
                                           {&worker, "vaccination", 403},      {&worker, "animal_add", 403},
                                           {&worker, "disposal", 403},         {&vet, "treatment", 200},
                                           {&vet, "group_vaccination", 200},   {&vet, "pregnancy_check", 200},
                                           {&vet, "disposal", 403},            {&vet, "animal_add", 403},
                                           {&owner, "disposal", 200},          {&owner, "animal_add", 200},
                                           {&owner, "no_such_type", 400}}) {
        // The counter gives each case a uuid of its own, from cmd-role-1 to cmd-role-15. With a
        // shared one, later cases would be answered 409 for reuse and not by role.
        const auto r = c.who->post("/api/commands", command("cmd-role-" + std::to_string(++n), c.type));
        EXPECT_EQ(r.status, c.status) << c.type;
        if (c.status == 403) {
            EXPECT_EQ(r.body["error"], server::COMMAND_FORBIDDEN);
        }
    }
    for (const char* owners_only : {"/api/devices", "/api/users", "/api/invites"}) {
        EXPECT_EQ(worker.get(owners_only).status, 403) << owners_only;
        EXPECT_EQ(vet.get(owners_only).status, 403) << owners_only;
        EXPECT_EQ(owner.get(owners_only).status, 200) << owners_only;
    }
    // Otherwise a worker could write an invite for an owner and so raise their own rights.
    EXPECT_EQ(worker.post("/api/invites", {{"role", "owner"}}).status, 403);
}

TEST_F(PhoneApiTest, ACommandUuidEntersOneCommandAndCannotBeReusedForAnother) {
    const json c = command("cmd-same-01", "milk_daily", {{"total_milk", 120.5}});
    const auto first = owner.post("/api/commands", c);
    ASSERT_EQ(first.status, 200);
    // A phone that lost the first answer may send the same command again: it gets 200 and the
    // command already stored, and no second row.
    const auto again = owner.post("/api/commands", c);
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.body["command"], first.body["command"]);
    // The uuid and type are the same but the payload is 1 and not 120.5, so this is another
    // command, and answering with the stored one would hide that it was not entered.
    const auto changed = owner.post("/api/commands", command("cmd-same-01", "milk_daily", {{"total_milk", 1}}));
    EXPECT_EQ(changed.status, 409);
    EXPECT_EQ(changed.body["error"], server::COMMAND_UUID_REUSED);
    Phone worker = member("worker", "worker");
    // Here even the content is identical; the user alone differs, and that is enough for 409.
    EXPECT_EQ(worker.post("/api/commands", c).status, 409) << "another user's uuid";
    EXPECT_EQ(rows("commands"), 1);

    // In turn: no uuid, a uuid of five characters, one with spaces, and a payload that is a number
    // and not an object.
    for (const json& bad : {json{{"command_type", "milk_daily"}}, command("short", "milk_daily"),
                            command("has space 1", "milk_daily"), json{{"command_uuid", "cmd-bad-001"}, {"command_type", "milk_daily"}, {"payload", 5}}})
        EXPECT_EQ(owner.post("/api/commands", bad).status, 400) << bad.dump();
    // The note alone is 70000 characters, so the size is what is refused, with 413 and not the 400
    // of a malformed command.
    EXPECT_EQ(owner.post("/api/commands", command("cmd-big-001", "milk_daily", {{"note", std::string(70000, 'x')}})).status, 413);
}

TEST_F(PhoneApiTest, AnInviteCodeWorksOnceAndGivesItsRole) {
    const auto invite = owner.post("/api/invites", {{"role", "vet"}, {"display_name", "Доктор"}});
    ASSERT_EQ(invite.status, 200);
    const std::string code = invite.body["invite"]["code"];
    EXPECT_EQ(code.size(), 19u);
    Phone a(port()), b(port());
    std::string spaced = code;
    // Dashes become spaces and capitals become small letters, as a person might type the code:
    // "AB-C" turns into "ab c". The cast matters because std::tolower is undefined for negative
    // char values.
    for (char& ch : spaced) ch = ch == '-' ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // Whoever accepts an invite has no session yet, hence no token to send; the answer itself
    // signs them in, as the /api/me call below shows.
    const auto joined = a.post("/api/invites/accept", {{"code", spaced}, {"login", "doc"}, {"password", kPassword}}, false);
    ASSERT_EQ(joined.status, 200) << joined.body.dump();
    EXPECT_EQ(joined.body["user"]["role"], "vet");
    EXPECT_EQ(joined.body["user"]["display_name"], "Доктор");
    EXPECT_EQ(a.get("/api/me").status, 200);

    // The code is sent as it was issued this time, so the refusal comes from its earlier use and
    // not from the spelling.
    const auto twice = b.post("/api/invites/accept", {{"code", code}, {"login", "doc2"}, {"password", kPassword}}, false);
    EXPECT_EQ(twice.status, 400);
    EXPECT_EQ(twice.body["error"], server::INVITE_INVALID);

    const auto next = owner.post("/api/invites", {{"role", "worker"}});
    // One code goes through three refusals, for a login already taken (409), a login of one letter
    // and a short password (both 400), and must still work on the fourth try.
    const json next_code = next.body["invite"]["code"];
    EXPECT_EQ(b.post("/api/invites/accept", {{"code", next_code}, {"login", "doc"}, {"password", kPassword}}, false).status, 409);
    EXPECT_EQ(b.post("/api/invites/accept", {{"code", next_code}, {"login", "x"}, {"password", kPassword}}, false).status, 400);
    EXPECT_EQ(b.post("/api/invites/accept", {{"code", next_code}, {"login", "doc3"}, {"password", "short"}}, false).status, 400);
    EXPECT_EQ(b.post("/api/invites/accept", {{"code", next_code}, {"login", "doc3"}, {"password", kPassword}}, false).status, 200)
        << "a refused attempt does not use the code up";
    EXPECT_EQ(owner.post("/api/invites", {{"role", "admin"}}).status, 400);
}

TEST_F(PhoneApiTest, ARemovedUserLosesTheSessionButTheirCommandsStay) {
    Phone worker = member("worker", "worker");
    ASSERT_EQ(worker.post("/api/commands", command("cmd-keep-01", "milk_daily")).status, 200);
    std::int64_t id = 0;
    // The list of users is searched for the worker's id, since the remove address takes an id and
    // not a login.
    const json users = owner.get("/api/users").body["users"];
    for (const auto& u : users)
        if (u["login"] == "worker") id = u["id"];
    ASSERT_EQ(owner.post("/api/users/" + std::to_string(id) + "/remove", json::object()).status, 200);
    // The worker never signed out; removing the user is what ended the session.
    EXPECT_EQ(worker.get("/api/me").status, 401);
    const json all = owner.get("/api/commands?scope=farm").body["commands"];
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]["entered_by"], "worker");
    const std::int64_t own_id = owner.get("/api/me").body["user"]["id"];
    // Owners cannot remove themselves, which here would leave the farm without an owner.
    EXPECT_EQ(owner.post("/api/users/" + std::to_string(own_id) + "/remove", json::object()).status, 400);
}

TEST_F(PhoneApiTest, AUserOfOneFarmCannotReadOrCommandAnother) {
    // Farm A has a computer, a snapshot and a command.
    ASSERT_EQ(post_sync(signed_sync("a-1"), farm.connection_key).status, 403);
    // The refused sync above made the computer known to the farm; with the owner's approval the
    // next one, under a new id, is accepted.
    approve_all(owner);
    ASSERT_EQ(post_sync(signed_sync("a-2"), farm.connection_key).status, 200);
    ASSERT_EQ(owner.post("/api/commands", command("cmd-farm-a1", "milk_daily")).status, 200);
    // A real id from farm A, so the 404 answers below come from the farm being checked and not
    // from an id that does not exist.
    const std::int64_t device_a = owner.get("/api/devices").body["devices"][0]["id"];

    make_farm("Ферма Б", "owner-b");
    Phone other(port());
    ASSERT_EQ(other.login("owner-b", kPassword).status, 200);
    EXPECT_EQ(other.get("/api/snapshot").status, 404);
    EXPECT_EQ(other.get("/api/commands?scope=farm").body["commands"], json::array());
    EXPECT_EQ(other.get("/api/devices").body["devices"], json::array());
    for (const char* action : {"approve", "reject", "make-primary"})
        EXPECT_EQ(other.post("/api/devices/" + std::to_string(device_a) + "/" + action, json::object()).status, 404);
    std::int64_t owner_a = owner.get("/api/me").body["user"]["id"];
    EXPECT_EQ(other.post("/api/users/" + std::to_string(owner_a) + "/remove", json::object()).status, 404);
    // Farm B's command reaches no computer of farm A, and A's uuid space is A's own.
    ASSERT_EQ(other.post("/api/commands", command("cmd-farm-a1", "disposal")).status, 200);
    // Both farms now hold a command with the uuid cmd-farm-a1, one milk_daily and one disposal.
    // Farm A's computer must receive exactly one, its own.
    const auto a_sync = post_sync(signed_sync("a-3"), farm.connection_key);
    ASSERT_EQ(a_sync.body["commands"].size(), 1u);
    EXPECT_EQ(a_sync.body["commands"][0]["command_type"], "milk_daily");
    EXPECT_EQ(owner.get("/api/snapshot").status, 200);
}

TEST_F(PhoneApiTest, PostsMustBeJsonAndUnknownAddressesAnswerJson) {
    // A bare client lets the test set the content type and the body by hand.
    httplib::Client c("127.0.0.1", port());
    const auto form = c.Post("/api/login", "login=owner&password=password-1", "application/x-www-form-urlencoded");
    ASSERT_TRUE(form);
    EXPECT_EQ(form->status, 415);
    const auto missing = c.Get("/api/nothing-here");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
    EXPECT_EQ(json::parse(missing->body)["ok"], false);
    // The text is well-formed JSON, 100 lists inside one another, and must still be answered with
    // 400.
    const auto deep = c.Post("/api/login", std::string(100, '[') + std::string(100, ']'), "application/json");
    EXPECT_EQ(deep->status, 400);
}

TEST_F(PhoneApiTest, MigrationsRunOnceForSeveralServersOnOneDatabase) {
    // The result is the number of migrations applied: none are left, because the fixture's server
    // has already brought this database up to date.
    EXPECT_EQ(server::apply_migrations(pg()), 0);
    auto s = settings();
    s.port = 0;
    server::SyncServer second(s);
    second.start();
    Phone phone(second.port());
    EXPECT_EQ(phone.login("owner", kPassword).status, 200) << "a session of either process works on both";
    // The owner's session began on the first server and is now used on the second, so it has to be
    // found in the shared database and not in one process's memory.
    Phone same = owner.same_session_at(second.port());
    EXPECT_EQ(same.get("/api/me").status, 200);
    // One row for each embedded migration: starting the second server recorded none of them twice.
    EXPECT_EQ(std::stoll(*pg().exec("SELECT count(*) FROM schema_migrations").scalar()),
              static_cast<long long>(server::embedded_migrations().size()));
}

}  // namespace
}  // namespace korvella
