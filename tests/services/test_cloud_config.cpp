/*
 * Checks how the server settings are read from and written to identity/server.json under a test
 * data root: which stored values count, when a built-in default stands in, and what a save leaves
 * on disk. Tests either write the file by hand and read it through server_config, or call
 * save_server_config and inspect the text or the config read back. Defaults are compared through
 * server_defaults, not repeated as literals.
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
    const ServerDefaults& defaults() const { return server_defaults(); }
};

TEST_F(ServerConfigTest, DefaultsAreTheProductsOwnAndComplete) {
    EXPECT_TRUE(defaults().url.starts_with("https://"));
    EXPECT_EQ(defaults().publishable_key.size(), 46u);
    // Eleven Base64 groups of four characters, the padded length of a 32-byte value.
    EXPECT_EQ(defaults().public_key_b64.size(), 44u);
    EXPECT_NE(defaults().retired_url, defaults().url);
}

TEST_F(ServerConfigTest, UnusableFilesGiveTheDefaults) {
    const char* contents[] = {
        nullptr,  // no file
        "{not json",
        "[1,2]",
        R"({"url":"","publishable_key":"","public_key_b64":""})",
        R"({"url":5,"publishable_key":null})",
    };
    for (const char* content : contents) {
        // Removing the file first makes the nullptr case a truly absent file; fs::remove does not
        // throw when there is nothing to remove.
        fs::remove(file());
        if (content != nullptr) write_text(file(), content);
        const ServerConfig c = server_config();
        EXPECT_EQ(c.url, defaults().url) << (content ? content : "(none)");
        EXPECT_EQ(c.publishable_key, defaults().publishable_key);
        EXPECT_EQ(c.public_key_b64, defaults().public_key_b64);
    }
}

TEST_F(ServerConfigTest, StoredValuesWinAndTheUrlLosesItsTrailingSlashes) {
    // Only the url is stored, so the other two fields must fall back one by one. Both slashes at
    // the end go, while the one before "base" stays.
    write_text(file(), R"({"url": "https://farm.example.org/base//"})");
    ServerConfig c = server_config();
    EXPECT_EQ(c.url, "https://farm.example.org/base");
    EXPECT_EQ(c.publishable_key, defaults().publishable_key);
    EXPECT_EQ(c.public_key_b64, defaults().public_key_b64);

    write_text(file(), R"({"url":"https://a.example","publishable_key":"k","public_key_b64":"p"})");
    c = server_config();
    EXPECT_EQ(c.url, "https://a.example");
    EXPECT_EQ(c.publishable_key, "k");
    EXPECT_EQ(c.public_key_b64, "p");
}

TEST_F(ServerConfigTest, TheRetiredAddressReadsAsTheDefault) {
    // The retired address is stored with a slash at its end, so it must be recognised in that form
    // too. Only the url is replaced; the key beside it still counts.
    write_text(file(), R"({"url":")" + defaults().retired_url + R"(/","publishable_key":"k"})");
    const ServerConfig c = server_config();
    EXPECT_EQ(c.url, defaults().url);
    EXPECT_EQ(c.publishable_key, "k");
}

TEST_F(ServerConfigTest, SaveWritesTheTrimmedValuesInOrderAndAtomically) {
    // The url ends in a slash and then a space, so the blanks have to go before the slash can be
    // seen as trailing.
    save_server_config("  https://sync.example.org/ ", " key-1 ", " Zm9v ");
    EXPECT_EQ(read_text(file()),
              "{\n"
              "  \"url\": \"https://sync.example.org\",\n"
              "  \"publishable_key\": \"key-1\",\n"
              "  \"public_key_b64\": \"Zm9v\"\n"
              "}");
    EXPECT_FALSE(fs::exists(root() / "identity" / "server.json.tmp"));
}

TEST_F(ServerConfigTest, SaveKeepsThePublicKeyInEffectAndEmptyValuesReadAsDefaults) {
    save_server_config("https://a.example", "k", "stored-key");
    // An empty public key keeps the stored one, but an empty url or publishable key replaces what
    // was stored and then reads as the default.
    save_server_config("", "", "");
    const ServerConfig c = server_config();
    EXPECT_EQ(c.public_key_b64, "stored-key");
    EXPECT_EQ(c.url, defaults().url);
    EXPECT_EQ(c.publishable_key, defaults().publishable_key);

    // With no file left, the key in effect is the default, and the two-argument call must not
    // bring "stored-key" back.
    fs::remove(file());
    save_server_config("https://a.example", "k");
    EXPECT_EQ(server_config().public_key_b64, defaults().public_key_b64);
}

}  // namespace
}  // namespace korvella
