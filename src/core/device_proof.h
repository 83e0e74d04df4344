#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace korvella {

// The part of a signed body that `body_hash` covers: its top-level entries other than
// `device_proof` whose value is null, a text, a boolean or an integer. Numbers with a fraction,
// lists and objects stay out, so that either side may write numbers its own way.
nlohmann::json device_proof_scope(const nlohmann::json& body);
nlohmann::json device_proof_scope(const nlohmann::ordered_json& body);

// True when `signature` (64 raw bytes) is a valid Ed25519 signature of `message` by `public_key`
// (32 raw bytes).
bool ed25519_verify(std::string_view public_key, std::string_view message, std::string_view signature);

// What the owner compares on both sides before a computer joins a farm: the first 16 bytes of
// SHA-256 of the raw public key, in lower-case hex, in eight groups of four separated by blanks.
// Empty for a text that is not a 32-byte key in standard base64.
std::string device_key_fingerprint(const std::string& public_key_b64);

// Why a signed body does not hold, as the receiving server sees it.
enum class ProofFault {
    None,
    Missing,      // no device_proof or device_public_key
    Malformed,    // entries of the wrong type or form
    WrongAction,
    DeviceIdCase, // device_id not in lower case
    BodyHash,
    Signature,
};

struct CheckedProof {
    ProofFault fault = ProofFault::Missing;
    std::string device_id;
    std::string nonce;
    std::int64_t timestamp = 0;
    std::string public_key_b64;
};

// Checks what the body alone can show: the proof's form, its action, the hash of the proof scope
// and the signature by the body's own public key. Whether that key, the time and the nonce are
// acceptable is the receiver's decision.
CheckedProof check_device_proof(const nlohmann::json& body, std::string_view action);

}  // namespace korvella
