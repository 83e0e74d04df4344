/*
 * Checks that a login nobody has costs and answers the same as a known login with a wrong
 * password. The plain tests look at the hash functions directly, one cost at a time; LoginTest
 * then goes through the running server with a farm whose owner logs in as "owner".
 */
#include <gtest/gtest.h>

#include "accounts.h"
#include "passwords.h"
#include "server_fixture.h"

namespace korvella {
namespace {

using testing::Phone;

TEST(UnknownLoginHash, IsCheckedAtTheConfiguredCostLikeEveryStoredPassword) {
    for (const int cost : {10, 12}) {
        const std::string& unknown = server::unknown_login_hash(cost);
        EXPECT_EQ(server::password_cost(unknown), cost);
        EXPECT_EQ(server::password_cost(server::hash_password("password-1", cost)), cost);
        EXPECT_FALSE(server::password_matches("password-1", unknown));
        EXPECT_EQ(&server::unknown_login_hash(cost), &unknown) << "made once per cost";
    }
    EXPECT_NE(server::unknown_login_hash(10), server::unknown_login_hash(12));
}

TEST(PasswordCost, IsZeroForWhatIsNotAStoredHash) {
    const std::string good = server::hash_password("password-1", 10);
    // Cutting 9 characters removes "scrypt$10", so the third text is the good hash with cost 9 in
    // place of 10. The fourth swaps the first 13 characters in the same way, and the last adds a
    // field at the end.
    for (const std::string& text : {std::string(), std::string("plain"), "scrypt$9" + good.substr(9),
                                    "scrypt$10$8$2" + good.substr(13), good + "$extra"})
        EXPECT_EQ(server::password_cost(text), 0) << text;
}

class LoginTest : public testing::ServerTest {
  protected:
    void SetUp() override {
        ServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        make_farm("Ферма А", "owner");
    }
};

// Nothing tells an unknown login from a known one with a wrong password: not the answer, not the
// attempt limit, not what is stored.
TEST_F(LoginTest, AnUnknownLoginIsAnsweredAndCountedLikeAWrongPassword) {
    for (const char* login : {"owner", "nobody"}) {
        SCOPED_TRACE(login);
        Phone phone(port());
        const std::int64_t sessions = rows("sessions");
        // Uses up the login's whole allowance, so that even kPassword gets 429 afterwards.
        for (int i = 0; i < server::LOGIN_LIMIT_PER_LOGIN; ++i) {
            const auto refused = phone.login(login, "wrong-password");
            EXPECT_EQ(refused.status, 401);
            EXPECT_EQ(refused.body, (nlohmann::json{{"ok", false}, {"error", server::LOGIN_WRONG}}));
            EXPECT_EQ(refused.set_cookie, "");
        }
        EXPECT_EQ(phone.login(login, kPassword).status, 429);
        EXPECT_EQ(rows("sessions"), sessions);
    }
}

}  // namespace
}  // namespace korvella
