/*
 * Checks how the server address and its two keys are read from server.json and saved to it. The
 * reading tests write raw text to the file, then look at what server_config() returns or at the
 * verdict of cloud_sync_configured(); the saving tests go through save_server_config(). The file
 * is the state the steps share, and a rewrite in mid-test must show in the very next call.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "services/cloud.h"
#include "services/server_defaults.h"
#include "support/temp_root.h"

namespace korvella {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::write_text;

class ServerConfigTest : public testing::DataRootTest {
  protected:
    fs::path file() const { return root() / "identity" / "server.json"; }
};

TEST_F(ServerConfigTest, NothingIsSetUntilTheFarmEntersItsServer) {
    const char* contents[] = {
        nullptr,  // no file
        "{not json",
        "[1,2]",
        R"({"url":"","publishable_key":"","public_key_b64":""})",
        R"({"url":5,"publishable_key":null})",
    };
    // Broken JSON, an array in place of an object and values of the wrong type must all end as
    // empty strings, not as an exception.
    for (const char* content : contents) {
        fs::remove(file());
        if (content != nullptr) write_text(file(), content);
        const ServerConfig c = server_config();
        EXPECT_EQ(c.url, "") << (content ? content : "(none)");
        EXPECT_EQ(c.publishable_key, "");
        EXPECT_EQ(c.public_key_b64, "");
        EXPECT_FALSE(cloud_sync_configured());
    }
}

TEST_F(ServerConfigTest, ASyncIsConfiguredOnlyWithBothAddressAndKey) {
    struct Case {
        const char* content;
        bool configured;
    };
    // The last address, "/", is empty once its trailing slash is cut, so that case has a key but
    // no address.
    const Case cases[] = {
        {R"({"url":"https://farm.example.org","publishable_key":"k"})", true},
        {R"({"url":"https://farm.example.org"})", false},
        {R"({"publishable_key":"k"})", false},
        {R"({"url":"/","publishable_key":"k"})", false},
    };
    for (const Case& c : cases) {
        write_text(file(), c.content);
        EXPECT_EQ(cloud_sync_configured(), c.configured) << c.content;
    }
}

TEST_F(ServerConfigTest, StoredValuesAreReadAndTheUrlLosesItsTrailingSlashes) {
    write_text(file(), R"({"url": "https://farm.example.org/base//"})");
    ServerConfig c = server_config();
    EXPECT_EQ(c.url, "https://farm.example.org/base");
    EXPECT_EQ(c.publishable_key, "");

    write_text(file(), R"({"url":"https://a.example","publishable_key":"k","public_key_b64":"p"})");
    c = server_config();
    EXPECT_EQ(c.url, "https://a.example");
    EXPECT_EQ(c.publishable_key, "k");
    EXPECT_EQ(c.public_key_b64, "p");
}

// Earlier versions showed their built-in values on the settings page, which saved them.
TEST_F(ServerConfigTest, FormerlyBuiltInValuesReadAsNotSet) {
    const RetiredServerValues& retired = retired_server_values();
    // An empty list would let the loop pass without running, or make front() undefined.
    ASSERT_FALSE(retired.urls.empty());
    ASSERT_FALSE(retired.public_keys.empty());
    for (const std::string& url : retired.urls) {
        // The added slash shows that retired addresses are recognised after trimming. The
        // publishable key survives, so the emptied address is what leaves sync unconfigured.
        write_text(file(), R"({"url":")" + url + R"(/","publishable_key":"k","public_key_b64":")" +
                               retired.public_keys.front() + R"("})");
        const ServerConfig c = server_config();
        EXPECT_EQ(c.url, "") << url;
        EXPECT_EQ(c.public_key_b64, "");
        EXPECT_EQ(c.publishable_key, "k");
        EXPECT_FALSE(cloud_sync_configured());
    }
}

TEST_F(ServerConfigTest, SaveWritesTheTrimmedValuesInOrderAndAtomically) {
    save_server_config("  https://sync.example.org/ ", " key-1 ", " Zm9v ");
    EXPECT_EQ(read_text(file()),
              "{\n"
              "  \"url\": \"https://sync.example.org\",\n"
              "  \"publishable_key\": \"key-1\",\n"
              "  \"public_key_b64\": \"Zm9v\"\n"
              "}");
    EXPECT_FALSE(fs::exists(root() / "identity" / "server.json.tmp"));
}

// An empty public key keeps the stored one, while an empty address or publishable key overwrites:
// only "stored-key" outlives the second save.
TEST_F(ServerConfigTest, SaveKeepsThePublicKeyInEffectAndEmptyValuesReadAsNotSet) {
    save_server_config("https://a.example", "k", "stored-key");
    save_server_config("", "", "");
    const ServerConfig c = server_config();
    EXPECT_EQ(c.public_key_b64, "stored-key");
    EXPECT_EQ(c.url, "");
    EXPECT_EQ(c.publishable_key, "");

    // With the file gone there is no earlier key to keep.
    fs::remove(file());
    save_server_config("https://a.example", "k");
    EXPECT_EQ(server_config().public_key_b64, "");
}

}  // namespace
}  // namespace korvella
