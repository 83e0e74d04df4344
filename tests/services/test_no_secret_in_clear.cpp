// After a backup, a restore, a device key and a sync, neither the backup password nor the device's
// private key stands anywhere in the data root or the log, in any encoding the program uses; the
// API key stands only in server.json.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "core/base64.h"
#include "core/config.h"
#include "core/device_identity.h"
#include "core/digest.h"
#include "core/logging_setup.h"
#include "core/paths.h"
#include "platform/user_data_protection.h"
#include "services/cloud.h"
#include "services/services_backup.h"
#include "support/fake_server.h"
#include "support/herd_fixture.h"

namespace korvella {
namespace {
namespace fs = std::filesystem;
using testing::FakeResponse;
using testing::FakeServer;

// Cyrillic letters take two bytes each in UTF-8, so the search also covers bytes outside ASCII.
const std::string kPassword = "Пароль копии 2024-Ёж!";
const std::string kApiKey = "api-key-7f3c9a51e2";

// Without the test keyring of scripts/run-tests.sh, a stand-in that still never stores the key
// as it is.
class MaskingProtector : public platform::UserDataProtector {
  public:
    std::string_view file_prefix() const override { return "MASKED1"; }
    std::string protect(std::string_view plain) override { return flip(std::string(plain)); }
    SecretBytes unprotect(std::string_view blob) override { return SecretBytes(flip(std::string(blob))); }

  private:
    // Inverting a byte twice gives it back (0x41 becomes 0xBE, then 0x41 again), so one function
    // serves both directions. No byte equals its inverse, so the output differs from the input at
    // every position.
    static std::string flip(std::string bytes) {
        for (auto& b : bytes) b = static_cast<char>(~b);
        return bytes;
    }
};

// The lambda takes unsigned char because std::toupper is undefined for the negative values a plain
// char may hold.
std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// The forms a secret could be written in.
std::vector<std::pair<std::string, std::string>> encodings(const std::string& secret) {
    // base64url with its "=" padding kept is built by hand from the ordinary form: only '+' and
    // '/' differ between the two alphabets.
    std::string padded_url = base64_encode(secret);
    std::replace(padded_url.begin(), padded_url.end(), '+', '-');
    std::replace(padded_url.begin(), padded_url.end(), '/', '_');
    return {{"raw", secret},
            {"hex", to_hex(secret)},
            {"HEX", upper(to_hex(secret))},
            {"base64", base64_encode(secret)},
            {"base64url", base64url_encode_unpadded(secret)},
            {"base64url padded", padded_url}};
}

// Every file under `folder` that holds `secret` in one of its forms.
std::vector<std::string> files_holding(const fs::path& folder, const std::string& secret) {
    // Each entry names the file relative to the folder and the form found, so a failed comparison
    // shows where the secret stands and how it was written. One file can give several entries.
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        const std::string bytes = testing::read_text(entry.path());
        for (const auto& [form, text] : encodings(secret))
            if (bytes.find(text) != std::string::npos)
                found.push_back(fs::relative(entry.path(), folder).generic_string() + " (" + form + ")");
    }
    return found;
}

// Sets the protector for the device key and the log up around each test. Both reach beyond the
// fixture object, so TearDown takes them back, in reverse order, before the base class cleans up.
class NoSecretInClearTest : public testing::HerdTest {
  protected:
    void SetUp() override {
        HerdTest::SetUp();
        const char* keyring = std::getenv("KORVELLA_KEYRING_TESTS");
        // getenv gives null when the variable is unset, so the pointer is tested before a string
        // is made of it.
        platform::set_user_data_protector(keyring && std::string(keyring) == "1"
                                              ? platform::make_system_user_data_protector()
                                              : std::make_shared<MaskingProtector>());
        configure_logging();
    }
    void TearDown() override {
        reset_logging();
        platform::set_user_data_protector(nullptr);
        HerdTest::TearDown();
    }
    FakeServer server;
};

TEST_F(NoSecretInClearTest, BackupRestoreDeviceKeyAndSyncLeaveNoSecretBehind) {
    add_animal("UZ-1");
    add_animal("UZ-2");
    const FarmConfig config = create_config("ru", "Ферма", "Иван");
    save_server_config(server.base_url(), kApiKey);

    // Loading the key here gives the search its exact bytes. The length check below stops the test
    // early if they are not a full key, since looking for anything else would prove nothing.
    const std::string private_key(device_private_key().view());
    ASSERT_EQ(private_key.size(), 32u);
    // The first sync takes the 200; the 500 then answers every attempt of the second.
    server.script(FakeServer::SYNC_PATH, {FakeResponse{200, R"({"ok":true})"}, FakeResponse{500, "fail"}});
    CloudSync(db(), config).sync();
    EXPECT_THROW(CloudSync(db(), config).sync(), std::runtime_error) << "a failed sync is logged too";
    ASSERT_FALSE(server.requests(FakeServer::SYNC_PATH).empty());
    // Shows that the key really was in use, so its absence from the log means something.
    EXPECT_EQ(server.requests(FakeServer::SYNC_PATH).front().header("apikey"), kApiKey);

    const fs::path backup = create_backup(std::nullopt, kPassword);
    restore_backup(backup, kPassword);
    // One changed character must be enough for a refusal, and the refusal takes another path
    // through the log than the restore before it.
    EXPECT_THROW(restore_backup(backup, kPassword + "x"), BackupError) << "a refused password is logged too";
    // Logging ends before the files are searched, so nothing is added while they are read.
    // TearDown calls this again, so it has to bear a second call.
    reset_logging();

    // A log folder without a log would also hold no secret, so the file must exist for the
    // searches to count.
    ASSERT_TRUE(fs::exists(logs_dir() / "korvella305.log"));
    EXPECT_EQ(files_holding(root(), kPassword), std::vector<std::string>{});
    EXPECT_EQ(files_holding(root(), private_key), std::vector<std::string>{});
    EXPECT_EQ(files_holding(logs_dir(), kApiKey), std::vector<std::string>{});
    std::vector<std::string> api_key_files = files_holding(root(), kApiKey);
    // Exactly one entry: the key may stand in one file and in one form, and a copy elsewhere or an
    // encoded one would lengthen the list.
    EXPECT_EQ(api_key_files, std::vector<std::string>{"identity/server.json (raw)"});
}

}  // namespace
}  // namespace korvella
