/*
 * Checks how the device's Ed25519 key is created, stored, reopened and used to sign request
 * bodies. The fixture installs an in-memory protector, so a test can switch protection off and
 * count how often it ran. The first device_public_key_b64 call writes the key file and later calls
 * read it; attach_device_proof then adds the public key and a signed proof to a body. Signatures
 * are verified here with OpenSSL directly over the canonical JSON, so the checks do not lean on
 * the code that signs.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <QDateTime>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <regex>
#include <thread>
#include <vector>

#include "core/base64.h"
#include "core/canonical_json.h"
#include "core/clock.h"
#include "core/device_identity.h"
#include "core/digest.h"
#include "platform/user_data_protection.h"
#include "support/temp_root.h"

namespace korvella {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;
using platform::UserDataProtectionError;

// The length 8 includes the zero byte after the seven visible characters. A key file is this
// prefix followed by the protected blob.
constexpr std::string_view kMemoryPrefix{"MEMORY1\0", 8};

// Stands in for the operating system's protection: reversible, but it can be switched off or
// made to refuse, and it counts how often it protected something.
class MemoryProtector : public platform::UserDataProtector {
  public:
    std::string_view file_prefix() const override { return kMemoryPrefix; }
    std::string protect(std::string_view plain) override {
        // Throws before the counter moves, so protect_calls counts only protections that went
        // through.
        if (!available) throw UserDataProtectionError(UserDataProtectionError::Kind::Unavailable, "off");
        ++protect_calls;
        // The marker lets unprotect recognise its own blobs, and reversing the bytes keeps the
        // key's length while making the stored form differ from the plain one.
        return "sealed:" + std::string(plain.rbegin(), plain.rend());
    }
    SecretBytes unprotect(std::string_view blob) override {
        // substr(0, 7) is also valid on a shorter blob: it yields what is there, the comparison
        // fails and the blob is refused.
        if (refuse || blob.substr(0, 7) != "sealed:")
            throw UserDataProtectionError(UserDataProtectionError::Kind::Refused, "refused");
        const std::string_view body = blob.substr(7);
        return SecretBytes(std::string(body.rbegin(), body.rend()));
    }
    // The members are atomic because one test starts eight threads that may reach the protector at
    // the same time.
    std::atomic<bool> available{true};
    std::atomic<bool> refuse{false};
    std::atomic<int> protect_calls{0};
};

class DeviceIdentityTest : public testing::DataRootTest {
  protected:
    void SetUp() override {
        DataRootTest::SetUp();
        // The fixture keeps its own reference to the installed object, so a test can change its
        // flags after it has been handed over.
        protector_ = std::make_shared<MemoryProtector>();
        platform::set_user_data_protector(protector_);
        // Environment variables belong to the whole process, so the mode is cleared before and
        // after each test to keep one test from affecting the next.
        unsetenv("KORVELLA_TEST_MODE");
    }
    void TearDown() override {
        platform::set_user_data_protector(nullptr);
        unsetenv("KORVELLA_TEST_MODE");
    }
    fs::path key_file() const { return root() / "identity" / DEVICE_KEY_FILE_NAME; }

    std::shared_ptr<MemoryProtector> protector_;
};

// Works out the public key from the 32 raw private bytes with OpenSSL, giving the tests a value to
// hold against the one device_public_key_b64 reports.
std::string public_key_of(const SecretBytes& raw) {
    EVP_PKEY* pkey = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, raw.data(), raw.size());
    std::string out(32, '\0');
    // Goes in as the buffer's capacity and comes back as the number of bytes written.
    std::size_t size = 32;
    EVP_PKEY_get_raw_public_key(pkey, reinterpret_cast<unsigned char*>(out.data()), &size);
    EVP_PKEY_free(pkey);
    return base64_encode(out);
}

// Turns the URL alphabet back into the standard one and restores the padding that the strict
// decoder needs: 86 characters get two '=' to reach 88. Text that cannot be decoded gives an empty
// string.
std::string base64url_decode(std::string text) {
    std::replace(text.begin(), text.end(), '-', '+');
    std::replace(text.begin(), text.end(), '_', '/');
    while (text.size() % 4 != 0) text += '=';
    return base64_decode_strict(text).value_or("");
}

// Malformed input ends in false and not in an exception: OpenSSL makes no key from a public key of
// the wrong length, and a signature of the wrong length does not verify.
bool signature_valid(const std::string& public_b64, const std::string& message,
                     const std::string& signature_b64url) {
    const std::string pub = base64_decode_strict(public_b64).value_or("");
    const std::string sig = base64url_decode(signature_b64url);
    EVP_PKEY* pkey = EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(pub.data()), pub.size());
    if (!pkey) return false;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // Ed25519 does its own hashing, so no digest is named and the message is passed in one call.
    // Only a result of 1 means valid; 0 and negative values both count as failure.
    const bool ok =
        EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, pkey) == 1 &&
        EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(sig.data()), sig.size(),
                         reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(pkey);
    return ok;
}

// A signature cannot cover itself, so the signed text is the proof without that field. Works on a
// copy and leaves the proof intact.
json signed_part(const json& proof) {
    json record = proof;
    record.erase("signature");
    return record;
}

TEST_F(DeviceIdentityTest, FirstUseCreatesAProtectedOwnerOnlyKeyThatLaterCallsRead) {
    EXPECT_FALSE(fs::exists(key_file()));
    const std::string public_key = device_public_key_b64();
    ASSERT_TRUE(fs::exists(key_file()));
    // 32 bytes are ten groups of three plus two left over: 40 characters, then 4 more of which the
    // last is '='.
    EXPECT_EQ(public_key.size(), 44u);
    EXPECT_EQ(public_key.back(), '=');

    const std::string content = testing::read_text(key_file());
    EXPECT_EQ(content.substr(0, kMemoryPrefix.size()), kMemoryPrefix);
    struct stat st {};
    ASSERT_EQ(::stat(key_file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(fs::exists(key_file().string() + ".tmp"));

    const SecretBytes key = device_private_key();
    EXPECT_EQ(key.size(), 32u);
    // Ties the two calls together: the private key read back from the file must belong to the
    // public key reported on creation.
    EXPECT_EQ(public_key_of(key), public_key);
    EXPECT_EQ(device_public_key_b64(key_file()), public_key);
    // Three calls have used the key by now, but only the first had to protect and save one.
    EXPECT_EQ(protector_->protect_calls, 1);
    EXPECT_EQ(testing::read_text(key_file()), content) << "reading never rewrites the file";
}

TEST_F(DeviceIdentityTest, KeyFileFormsAndTheirErrors) {
    const std::string raw32(32, '\x07');
    struct Case {
        const char* name;
        std::string content;
        bool test_mode;
        const char* error;  // nullptr: the key opens
    };
    // The prefix decides how the rest is read, and the length is checked after opening: substr(1)
    // leaves 31 bytes, which counts as damaged. The test form holds the key as plain bytes and
    // opens only in test mode. An empty file is an unknown format, not a missing key, so it does
    // not lead to a new one. "other-blob" lacks the "sealed:" marker, so the protector refuses it.
    const Case cases[] = {
        {"DPAPI form on Linux", std::string("DPAPI1\0", 7) + std::string(100, 'x'), false,
         "Ключ устройства создан в Windows и недоступен на этом компьютере"},
        {"test form in test mode", std::string("TEST1\0", 6) + raw32, true, nullptr},
        {"test form outside test mode", std::string("TEST1\0", 6) + raw32, false,
         "Неизвестный или небезопасный формат ключа устройства"},
        {"test form with 31 bytes", std::string("TEST1\0", 6) + raw32.substr(1), true,
         "Ключ устройства повреждён"},
        {"unknown prefix", "PLAIN" + raw32, false, "Неизвестный или небезопасный формат ключа устройства"},
        {"empty file", "", false, "Неизвестный или небезопасный формат ключа устройства"},
        {"protected, 31 bytes inside", std::string(kMemoryPrefix) + "sealed:" + raw32.substr(1), false,
         "Ключ устройства повреждён"},
        {"protected for someone else", std::string(kMemoryPrefix) + "other-blob", false,
         DEVICE_KEY_CANNOT_OPEN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::write_text(key_file(), c.content);
        // Set or cleared for each row, since the value would otherwise carry over from the row
        // before.
        if (c.test_mode)
            setenv("KORVELLA_TEST_MODE", "1", 1);
        else
            unsetenv("KORVELLA_TEST_MODE");
        if (!c.error) {
            EXPECT_EQ(device_private_key().view(), raw32);
        } else {
            try {
                device_private_key();
                ADD_FAILURE() << "the key opened";
            } catch (const DeviceIdentityError& e) {
                EXPECT_STREQ(e.what(), c.error);
            }
        }
        EXPECT_EQ(testing::read_text(key_file()), c.content) << "a key file is never replaced";
    }
    // No row made a new key, even where the existing one could not be opened.
    EXPECT_EQ(protector_->protect_calls, 0);
}

TEST_F(DeviceIdentityTest, WithoutProtectionNothingIsWritten) {
    // protect now throws Unavailable. The caller must get a DeviceIdentityError, with no fallback
    // to an unprotected file.
    protector_->available = false;
    try {
        device_public_key_b64();
        FAIL();
    } catch (const DeviceIdentityError& e) {
        EXPECT_STREQ(e.what(), "Неизвестный или небезопасный формат ключа устройства");
    }
    EXPECT_FALSE(fs::exists(key_file()));
    EXPECT_FALSE(fs::exists(key_file().string() + ".tmp"));
    // Signing needs the key, so a proof fails in the same way.
    EXPECT_THROW(attach_device_proof(json{{"a", 1}}, "desktop-sync", "id"), DeviceIdentityError);
}

TEST_F(DeviceIdentityTest, SimultaneousFirstUsesCreateOneKey) {
    // Each thread writes only its own element, so the results need no lock; they are read after
    // all threads have joined.
    std::vector<std::string> keys(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < keys.size(); ++i)
        threads.emplace_back([&, i] { keys[i] = device_public_key_b64(); });
    for (auto& t : threads) t.join();
    for (const auto& k : keys) EXPECT_EQ(k, keys.front());
    EXPECT_EQ(protector_->protect_calls, 1) << "exactly one key was made and saved";
}

TEST_F(DeviceIdentityTest, ProofCoversTheScalarEntriesAndIsSignedByTheDeviceKey) {
    // Fixes the clock so that the proof's timestamp can be computed in advance.
    const clock::Pinned pin("2024-03-01 10:15:30");
    // Mixes plain values with containers and a fraction, and already holds both names that
    // attach_device_proof sets itself, so their old values must give way.
    const json body = {{"sync_id", "abc"},
                       {"status", {{"milk", 12.5}}},
                       {"data", json::array({1, 2})},
                       {"count", 3},
                       {"flag", true},
                       {"none", nullptr},
                       {"ratio", 0.25},
                       {"device_proof", "old"},
                       {"device_public_key", "spoofed"}};
    const json out = attach_device_proof(body, "desktop-sync", "ABCDEF00-1111-4222-8333-444455556666");
    EXPECT_EQ(body.at("device_public_key"), "spoofed") << "the given body is not changed";

    const std::string public_key = device_public_key_b64();
    EXPECT_EQ(out.at("device_public_key"), public_key);
    // Entries outside the hash are still passed on unchanged.
    for (const char* kept : {"sync_id", "status", "data", "count", "flag", "none", "ratio"})
        EXPECT_EQ(out.at(kept), body.at(kept)) << kept;

    const json& proof = out.at("device_proof");
    ASSERT_TRUE(proof.is_object());
    EXPECT_EQ(proof.size(), 6u);
    EXPECT_EQ(proof.at("action"), "desktop-sync");
    // The identifier was given with capitals and must appear in lower case.
    EXPECT_EQ(proof.at("device_id"), "abcdef00-1111-4222-8333-444455556666");
    // Qt takes this date and time as local, so the expected seconds follow the time zone of the
    // machine running the test.
    EXPECT_EQ(proof.at("timestamp"), QDateTime(QDate(2024, 3, 1), QTime(10, 15, 30)).toSecsSinceEpoch());
    EXPECT_TRUE(
        std::regex_match(proof.at("nonce").get<std::string>(),
                         std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    // The hashed part has sorted keys and holds the real public key in place of "spoofed". The
    // containers status and data, the fraction ratio and the old device_proof are left out;
    // integers, booleans, null and text stay in.
    const std::string scope =
        R"({"count":3,"device_public_key":")" + public_key + R"(","flag":true,"none":null,"sync_id":"abc"})";
    EXPECT_EQ(proof.at("body_hash"), sha256_hex(scope));

    const std::string signature = proof.at("signature");
    // 64 signature bytes give 84 characters for the first 63 and 2 for the last, with no padding.
    EXPECT_EQ(signature.size(), 86u);
    EXPECT_EQ(signature.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    EXPECT_TRUE(signature_valid(public_key, canonical_json(signed_part(proof)), signature));
    // Every signed field counts.
    for (const char* field : {"action", "body_hash", "device_id", "nonce"}) {
        // Starts from a fresh copy each time, so exactly one field differs from what was signed.
        json changed = signed_part(proof);
        changed[field] = changed[field].get<std::string>() + "0";
        EXPECT_FALSE(signature_valid(public_key, canonical_json(changed), signature)) << field;
    }
    // The timestamp is a number, so it is shifted by one second instead of getting a character
    // appended.
    json later = signed_part(proof);
    later["timestamp"] = later["timestamp"].get<std::int64_t>() + 1;
    EXPECT_FALSE(signature_valid(public_key, canonical_json(later), signature));
}

TEST_F(DeviceIdentityTest, FractionsAndNestingStayOutsideTheHashButEachProofIsFresh) {
    const json a =
        attach_device_proof(json{{"sync_id", "s"}, {"status", {{"milk", 1.5}}}, {"share", 0.1}}, "x", "d");
    const json b =
        attach_device_proof(json{{"sync_id", "s"}, {"status", {{"milk", 99.75}}}, {"share", 0.7}}, "x", "d");
    // The bodies differ only in fractions and nested values, so the hashes match. The signatures
    // still differ because the fresh nonce is part of the signed text.
    EXPECT_EQ(a["device_proof"]["body_hash"], b["device_proof"]["body_hash"]);
    EXPECT_NE(a["device_proof"]["nonce"], b["device_proof"]["nonce"]);
    EXPECT_NE(a["device_proof"]["signature"], b["device_proof"]["signature"]);
    const json c = attach_device_proof(json{{"sync_id", "t"}}, "x", "d");
    EXPECT_NE(a["device_proof"]["body_hash"], c["device_proof"]["body_hash"]);
}

TEST_F(DeviceIdentityTest, InsertionOrderedBodiesKeepTheirOrder) {
    ordered_json body;
    body["sync_id"] = "s";
    body["status"] = ordered_json::object();
    const ordered_json out = attach_device_proof(body, "desktop-sync", "d");
    std::vector<std::string> keys;
    for (const auto& item : out.items()) keys.push_back(item.key());
    // Given entries keep their places and the two new ones follow. Inside the proof the five
    // signed fields come in alphabetical order, with the signature added last.
    EXPECT_EQ(keys, (std::vector<std::string>{"sync_id", "status", "device_public_key", "device_proof"}));
    std::vector<std::string> proof_keys;
    for (const auto& item : out["device_proof"].items()) proof_keys.push_back(item.key());
    EXPECT_EQ(proof_keys, (std::vector<std::string>{"action", "body_hash", "device_id", "nonce", "timestamp",
                                                    "signature"}));
    // An array has no named entries to extend, so this is an argument error and not a key error.
    EXPECT_THROW(attach_device_proof(ordered_json::array(), "x", "d"), std::invalid_argument);
}

}  // namespace
}  // namespace korvella
