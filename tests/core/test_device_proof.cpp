/*
 * Checks the signed proof a device attaches to a request body, and the short fingerprint shown for
 * its key. attach_device_proof() signs a body for one action and device, and check_device_proof()
 * returns either the parts of the proof or the first fault it meets. The tests sign a good body,
 * alter one thing and expect a particular fault, which also fixes the order of the checks.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "core/base64.h"
#include "core/canonical_json.h"
#include "core/digest.h"
#include "core/device_identity.h"
#include "core/device_proof.h"
#include "support/fake_server.h"
#include "support/temp_root.h"

namespace korvella {
namespace {

using nlohmann::json;

TEST(DeviceKeyFingerprint, IsTheFirstHalfOfTheKeysSha256InGroupsOfFour) {
    // SHA-256 of 32 zero bytes is 66687aadf862bd776c8fc18b8e9f8e20089714856ee233b3902a591d0d5f2925.
    EXPECT_EQ(device_key_fingerprint(base64_encode(std::string(32, '\0'))),
              "6668 7aad f862 bd77 6c8f c18b 8e9f 8e20");
}

TEST(DeviceKeyFingerprint, IsEmptyForWhatIsNoKey) {
    // A key is exactly 32 bytes, so lengths 31 and 33 test both sides of that.
    for (const std::string& text : std::vector<std::string>{"", "not base64!", base64_encode(std::string(31, 'a')),
                                   base64_encode(std::string(33, 'a'))})
        EXPECT_EQ(device_key_fingerprint(text), "") << text;
}

class DeviceProofCheck : public testing::DataRootTest {
  protected:
    // The default body mixes a plain value with a nested object on purpose, because the proof
    // treats the two differently.
    json signed_body(const json& body = {{"sync_id", "s-1"}, {"status", {{"milk", 1.5}}}}) {
        return attach_device_proof(body, "desktop-sync", "Dev-1");
    }
    testing::TestDeviceKey key;
};

TEST_F(DeviceProofCheck, AcceptsWhatTheDesktopSignsAndNamesItsParts) {
    const json body = signed_body();
    const CheckedProof checked = check_device_proof(body, "desktop-sync");
    EXPECT_EQ(checked.fault, ProofFault::None);
    // Signed as "Dev-1": the proof carries the device id in lower case.
    EXPECT_EQ(checked.device_id, "dev-1");
    EXPECT_EQ(checked.public_key_b64, device_public_key_b64());
    EXPECT_TRUE(std::regex_match(checked.nonce, std::regex("[0-9a-f-]{36}")));
    EXPECT_GT(checked.timestamp, 0);
    // Sixteen bytes make 32 hex digits, and the seven spaces between eight groups bring that to
    // 39.
    EXPECT_EQ(device_key_fingerprint(checked.public_key_b64).size(), 39u);
}

TEST_F(DeviceProofCheck, NestedPartsMayChangeButTheScopeMayNot) {
    json body = signed_body();
    // The body hash leaves nested objects out, so this value can change after signing and the
    // proof still holds.
    body["status"]["milk"] = 99.25;
    EXPECT_EQ(check_device_proof(body, "desktop-sync").fault, ProofFault::None);

    struct Case {
        const char* what;
        std::function<void(json&)> change;
        ProofFault fault;
    };
    // Body values and the proof's own entries fail differently. A changed or added plain value in
    // the body breaks the hash, while the nonce and the timestamp lie outside it and are caught by
    // the signature. A wrong action or an upper-case device id has its own fault, reported ahead
    // of the signature.
    const std::vector<Case> cases = {
        {"no proof", [](json& b) { b.erase("device_proof"); }, ProofFault::Missing},
        {"no public key", [](json& b) { b.erase("device_public_key"); }, ProofFault::Missing},
        {"proof not an object", [](json& b) { b["device_proof"] = "x"; }, ProofFault::Missing},
        {"timestamp as text", [](json& b) { b["device_proof"]["timestamp"] = "1"; }, ProofFault::Malformed},
        {"extra proof entry", [](json& b) { b["device_proof"]["x"] = 1; }, ProofFault::Malformed},
        {"short key", [](json& b) { b["device_public_key"] = base64_encode("abc"); }, ProofFault::Malformed},
        {"padded signature", [](json& b) { b["device_proof"]["signature"] = b["device_proof"]["signature"].get<std::string>() + "=="; }, ProofFault::Malformed},
        {"other action", [](json& b) { b["device_proof"]["action"] = "other"; }, ProofFault::WrongAction},
        {"upper-case device", [](json& b) { b["device_proof"]["device_id"] = "DEV-1"; }, ProofFault::DeviceIdCase},
        {"changed sync id", [](json& b) { b["sync_id"] = "s-2"; }, ProofFault::BodyHash},
        {"added scalar", [](json& b) { b["farm"] = "x"; }, ProofFault::BodyHash},
        {"changed nonce", [](json& b) { b["device_proof"]["nonce"] = "n"; }, ProofFault::Signature},
        {"changed time", [](json& b) { b["device_proof"]["timestamp"] = 5; }, ProofFault::Signature},
    };
    for (const Case& c : cases) {
        // Signed anew for each case, so one change never carries over into the next.
        json changed = signed_body();
        c.change(changed);
        EXPECT_EQ(check_device_proof(changed, "desktop-sync").fault, c.fault) << c.what;
    }
}

TEST_F(DeviceProofCheck, AnotherKeyInTheBodyDoesNotVerifyEvenWithItsHashMended) {
    json body = signed_body();
    // Right in length, so it passes as a key. The hash fails first, which shows that the public
    // key is among the hashed values.
    body["device_public_key"] = base64_encode(std::string(32, '\x01'));
    EXPECT_EQ(check_device_proof(body, "desktop-sync").fault, ProofFault::BodyHash);
    // Recomputing the hash over the changed scope gets past that check, but the signature was made
    // with the other key and no longer verifies.
    body["device_proof"]["body_hash"] = sha256_hex(canonical_json(device_proof_scope(body)));
    EXPECT_EQ(check_device_proof(body, "desktop-sync").fault, ProofFault::Signature);
}

}  // namespace
}  // namespace korvella
