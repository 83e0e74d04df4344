// The Secret Service layer against a real keyring: scripts/run-tests.sh starts a private
// gnome-keyring-daemon inside dbus-run-session and sets KORVELLA_KEYRING_TESTS=1. Without that
// variable and without a keyring that answers, these tests are skipped.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "core/device_identity.h"
#include "core/uuid.h"
#include "platform/user_data_protection.h"
#include "support/temp_root.h"

namespace korvella {
namespace {
namespace fs = std::filesystem;
using platform::SecretServiceProtector;
using platform::UserDataProtectionError;

// An unset variable and an empty one read alike, and the null check is needed because a
// std::string cannot be built from a null pointer.
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// ---- Child process -----------------------------------------------------------------------------
// The test binary runs itself again with KORVELLA_TEST_CHILD set; the child prints one line,
// "KEY <public key>" or "ERROR <message>", and exits before any test runs.

int run_child_if_asked() {
    const std::string mode = env("KORVELLA_TEST_CHILD");
    // An ordinary test run leaves here and goes on to main; nothing below may run in the parent.
    if (mode.empty()) return 0;
    const std::string key_name = env("KORVELLA_TEST_KEY_NAME");
    if (!key_name.empty())
        platform::set_user_data_protector(std::make_shared<SecretServiceProtector>(key_name));
    try {
        const std::string key = device_public_key_b64(fs::path(env("KORVELLA_TEST_KEY_FILE")));
        std::cout << "KEY " << key << std::endl;
    } catch (const std::exception& e) {
        std::cout << "ERROR " << e.what() << std::endl;
    }
    // _Exit runs no destructors or exit handlers and need not flush streams, so the answer has to
    // be out already; std::endl above sees to that.
    std::_Exit(0);
}
// Initialising this global is what calls the function, so a child answers and ends before main and
// gtest start.
[[maybe_unused]] const int g_child = run_child_if_asked();

// Keeps blanks and shell characters literal. The text itself must not contain a single quote,
// which would end the quoting.
std::string quoted(const std::string& text) { return "'" + text + "'"; }

// Runs the child with the given environment and returns its line.
std::string run_child(const std::vector<std::string>& assignments) {
    std::string command = "env KORVELLA_TEST_CHILD=1";
    for (const auto& a : assignments) command += " " + quoted(a);
    // The link /proc/self/exe gives the path of the running test binary. Errors go to /dev/null
    // and stay out of the line that is compared.
    command += " " + quoted(fs::read_symlink("/proc/self/exe").string()) + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return "popen failed";
    std::string out;
    char buffer[512];
    while (fgets(buffer, sizeof(buffer), pipe)) out += buffer;
    pclose(pipe);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// ---- Fixture -------------------------------------------------------------------------------------

bool keyring_answers() {
    // A random name gives the probe a keyring entry of its own, so forgetting it cannot remove the
    // key of a running test.
    SecretServiceProtector probe("probe-" + new_uuid4());
    try {
        probe.protect("probe");
        probe.forget_wrapping_key();
        return true;
    } catch (const UserDataProtectionError&) {
        return false;
    }
}

class SecretServiceTest : public testing::DataRootTest {
  protected:
    void SetUp() override {
        DataRootTest::SetUp();
        // The static asks the keyring once per process, and later cases reuse the answer.
        static const bool available = keyring_answers();
        if (!available) {
            // With the variable set to 1 a silent keyring fails the case; a skip would let the
            // scripted run pass without testing anything.
            if (env("KORVELLA_KEYRING_TESTS") == "1") FAIL() << "the test keyring does not answer";
            GTEST_SKIP() << "no Secret Service keyring (run through ./test.sh)";
        }
        // Reached only when the keyring answers. After a skip protector_ stays null, which is why
        // TearDown, still called then, tests it.
        key_name_ = "test-" + new_uuid4();
        protector_ = std::make_shared<SecretServiceProtector>(key_name_);
    }
    void TearDown() override {
        // The protector is set for the whole process, so it is cleared before the next case
        // starts.
        platform::set_user_data_protector(nullptr);
        if (protector_) {
            try {
                protector_->forget_wrapping_key();
            } catch (const UserDataProtectionError&) {
            }
        }
    }
    fs::path key_file() const { return root() / "identity" / DEVICE_KEY_FILE_NAME; }
    // The child works in this test's data root, never in the real one.
    std::string child(const std::string& extra = {}) const {
        std::vector<std::string> env{"KORVELLA_DATA_ROOT=" + root().string(),
                                     "KORVELLA_TEST_KEY_FILE=" + key_file().string(),
                                     "KORVELLA_TEST_KEY_NAME=" + key_name_};
        // The extra assignment goes last because env applies assignments in order, so it wins over
        // an earlier one of the same name.
        if (!extra.empty()) env.push_back(extra);
        return run_child(env);
    }

    std::string key_name_;
    std::shared_ptr<SecretServiceProtector> protector_;
};

TEST_F(SecretServiceTest, ProtectedBytesComeBackOnlyUnchangedAndUnderTheSameKey) {
    const std::string plain(32, '\x5a');
    const std::string blob = protector_->protect(plain);
    // Nonce, ciphertext and tag: 12 + 32 + 16 = 60 bytes.
    EXPECT_EQ(blob.size(), 12 + plain.size() + 16);
    EXPECT_EQ(blob.find(plain.substr(0, 8)), std::string::npos);
    EXPECT_NE(protector_->protect(plain), blob) << "every protection draws a fresh nonce";
    EXPECT_EQ(protector_->unprotect(blob).view(), plain);

    // Any changed byte (nonce, ciphertext, tag) and any truncation is refused.
    for (std::size_t pos :
         {std::size_t{0}, std::size_t{11}, std::size_t{12}, std::size_t{43}, blob.size() - 1}) {
        // For the 60-byte blob, 0 and 11 are the ends of the nonce, 12 and 43 those of the
        // ciphertext, and 59 is the last tag byte.
        std::string changed = blob;
        changed[pos] = static_cast<char>(changed[pos] ^ 0x01);
        try {
            protector_->unprotect(changed);
            ADD_FAILURE() << "changed byte " << pos << " was accepted";
        } catch (const UserDataProtectionError& e) {
            EXPECT_EQ(e.kind(), UserDataProtectionError::Kind::Refused);
        }
    }
    // 27 bytes is one less than a nonce and a tag together (12 + 16), so not even an empty
    // plaintext would fit.
    EXPECT_THROW(protector_->unprotect(blob.substr(0, 27)), UserDataProtectionError);

    // Another wrapping key cannot open it.
    SecretServiceProtector other("test-" + new_uuid4());
    // Protecting something first makes this protector use its own key before it meets the foreign
    // blob.
    other.protect("x");
    EXPECT_THROW(other.unprotect(blob), UserDataProtectionError);
    other.forget_wrapping_key();
}

TEST_F(SecretServiceTest, DeviceKeySurvivesANewProcessAndIsLostWithTheKeyringEntry) {
    platform::set_user_data_protector(protector_);
    const std::string public_key = device_public_key_b64(key_file());
    // 32 key bytes take 11 base64 groups of 4 characters, padding included.
    ASSERT_EQ(public_key.size(), 44u);

    const std::string content = testing::read_text(key_file());
    // The marker ends in a NUL byte, so the length 9 is given explicitly; without it the string
    // would stop after 8 characters.
    EXPECT_EQ(content.substr(0, 9), std::string("KSECRET1\0", 9));
    EXPECT_EQ(content.size(), 9u + 12 + 32 + 16);
    struct stat st {};
    ASSERT_EQ(::stat(key_file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(fs::exists(key_file().string() + ".tmp"));

    // The child shares no memory with this process and has to open the key through the file and
    // the keyring.
    EXPECT_EQ(child(), "KEY " + public_key);

    protector_->forget_wrapping_key();
    try {
        // The key was opened earlier in this process, so this also shows that no remembered copy
        // outlives the wrapping key.
        device_private_key(key_file());
        FAIL() << "a key whose wrapping key is gone was opened";
    } catch (const DeviceIdentityError& e) {
        EXPECT_STREQ(e.what(), DEVICE_KEY_CANNOT_OPEN);
    }
    EXPECT_EQ(child(), std::string("ERROR ") + DEVICE_KEY_CANNOT_OPEN);
    // The file is kept as it was: no new key silently replaces the lost one.
    EXPECT_EQ(testing::read_text(key_file()), content);
}

TEST_F(SecretServiceTest, WithoutAnAnsweringKeyringNothingIsWritten) {
    // No bus listens at this address, so the child cannot reach a keyring although the parent can.
    const std::string line = child("DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/korvella-bus");
    EXPECT_EQ(line, std::string("ERROR ") + DEVICE_KEY_UNKNOWN_FORMAT);
    EXPECT_FALSE(fs::exists(key_file()));
    EXPECT_FALSE(fs::exists(key_file().string() + ".tmp"));
}

TEST_F(SecretServiceTest, SimultaneousFirstUsesEndWithOneKey) {
    platform::set_user_data_protector(protector_);
    std::vector<std::string> keys(6);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < keys.size(); ++i)
        threads.emplace_back([&, i] { keys[i] = device_public_key_b64(key_file()); });
    // Each thread writes only its own element, so joining is all that is needed before the vector
    // is read.
    for (auto& t : threads) t.join();
    for (const auto& k : keys) EXPECT_EQ(k, keys.front());
    EXPECT_EQ(device_public_key_b64(key_file()), keys.front());
}

TEST_F(SecretServiceTest, KeyFileMadeOnWindowsIsNamedAsSuch) {
    platform::set_user_data_protector(protector_);
    // The length 7 keeps the NUL that ends the marker.
    testing::write_text(key_file(), std::string("DPAPI1\0", 7) + std::string(200, '\x01'));
    try {
        device_private_key(key_file());
        FAIL();
    } catch (const DeviceIdentityError& e) {
        EXPECT_STREQ(e.what(), "Ключ устройства создан в Windows и недоступен на этом компьютере");
    }
}

}  // namespace
}  // namespace korvella
