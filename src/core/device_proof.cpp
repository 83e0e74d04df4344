/*
 * Selects the body entries a hash covers, and checks a signed proof against the body that carries
 * it. The check runs from form to action, device id, hash and signature, and stops at the first
 * fault. Scope and canonical JSON are shared with the signing side, so a change to either alters
 * the bytes both must agree on. No state is kept between calls.
 */
#include "core/device_proof.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "core/base64.h"
#include "core/canonical_json.h"
#include "core/digest.h"

namespace korvella {
namespace {

template <class Json>
nlohmann::json scope_of(const Json& body) {
    // Plain json sorts its keys, so an ordered body gives the same scope as an unordered one. For
    // example {"b": 1, "a": 2.5, "device_proof": {}} gives {"b": 1}.
    nlohmann::json scope = nlohmann::json::object();
    for (auto it = body.begin(); it != body.end(); ++it) {
        const auto& v = it.value();
        if (it.key() != "device_proof" &&
            (v.is_null() || v.is_string() || v.is_boolean() || v.is_number_integer()))
            scope[it.key()] = v;
    }
    return scope;
}

std::optional<std::string> base64url_decode_unpadded(std::string text) {
    // The standard alphabet is refused first, since after the swap below "+" and "-" would look
    // alike and two texts would pass for one signature. A 64-byte signature has 86 characters here
    // and gets two "=" to reach 88.
    if (text.find_first_of("+/=") != std::string::npos) return std::nullopt;
    std::replace(text.begin(), text.end(), '-', '+');
    std::replace(text.begin(), text.end(), '_', '/');
    while (text.size() % 4 != 0) text += '=';
    return base64_decode_strict(text);
}

// Points into `object`, so it holds only while that is alive and unchanged; null for an entry that
// is absent or not a text.
const std::string* text_entry(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
}

}  // namespace

nlohmann::json device_proof_scope(const nlohmann::json& body) { return scope_of(body); }
nlohmann::json device_proof_scope(const nlohmann::ordered_json& body) { return scope_of(body); }

bool ed25519_verify(std::string_view public_key, std::string_view message, std::string_view signature) {
    struct PkeyFree {
        void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    };
    struct ContextFree {
        void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    };
    if (public_key.size() != 32 || signature.size() != 64) return false;
    std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(public_key.data()),
        public_key.size()));
    std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
    if (!key || !context) return false;
    if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    // Only 1 means a match; OpenSSL returns 0 or a negative number otherwise, and a plain truth
    // test would take the negative for success.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                            signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1;
}

std::string device_key_fingerprint(const std::string& public_key_b64) {
    const auto raw = base64_decode_strict(public_key_b64);
    if (!raw || raw->size() != 32) return {};
    // 16 bytes make 32 digits, which the loop cuts into eight groups of four.
    const std::string hex = to_hex(sha256_bytes(*raw).substr(0, 16));
    std::string out;
    for (std::size_t i = 0; i < hex.size(); i += 4) {
        if (i > 0) out += ' ';
        out += hex.substr(i, 4);
    }
    return out;
}

CheckedProof check_device_proof(const nlohmann::json& body, std::string_view action) {
    CheckedProof checked;
    if (!body.is_object()) return checked;
    const auto proof_entry = body.find("device_proof");
    const std::string* public_key = text_entry(body, "device_public_key");
    if (proof_entry == body.end() || !proof_entry->is_object() || !public_key) return checked;
    const nlohmann::json& proof = *proof_entry;
    // Every early return from here on reports this fault, until the form has passed and a later
    // check replaces it.
    checked.fault = ProofFault::Malformed;
    const std::string* proof_action = text_entry(proof, "action");
    const std::string* body_hash = text_entry(proof, "body_hash");
    const std::string* device_id = text_entry(proof, "device_id");
    const std::string* nonce = text_entry(proof, "nonce");
    const std::string* signature = text_entry(proof, "signature");
    const auto timestamp = proof.find("timestamp");
    // With the six entries known to be present, a size of 6 means there are no others.
    if (!proof_action || !body_hash || !device_id || !nonce || !signature || timestamp == proof.end() ||
        !timestamp->is_number_integer() || proof.size() != 6 || device_id->empty() || nonce->empty())
        return checked;
    const auto key = base64_decode_strict(*public_key);
    const auto signature_bytes = base64url_decode_unpadded(*signature);
    // The signature's length is left to ed25519_verify, so one that decodes to 63 bytes counts as
    // a wrong signature, not as malformed.
    if (!key || key->size() != 32 || !signature_bytes) return checked;
    // Filled in before the remaining checks, so the caller can see who sent a body even when it is
    // refused. Only a fault of None means they were confirmed.
    checked.device_id = *device_id;
    checked.nonce = *nonce;
    checked.timestamp = timestamp->get<std::int64_t>();
    checked.public_key_b64 = *public_key;

    if (*proof_action != action) {
        checked.fault = ProofFault::WrongAction;
    } else if (std::any_of(device_id->begin(), device_id->end(), [](char c) { return c >= 'A' && c <= 'Z'; })) {
        checked.fault = ProofFault::DeviceIdCase;
    } else if (*body_hash != sha256_hex(canonical_json(device_proof_scope(body)))) {
        checked.fault = ProofFault::BodyHash;
    } else {
        // A copy, because `proof` refers into the caller's body. Without the signature it holds
        // the five entries that were signed, and canonical_json must turn them into the same bytes
        // as on the signing side.
        nlohmann::json signed_part = proof;
        signed_part.erase("signature");
        checked.fault = ed25519_verify(*key, canonical_json(signed_part), *signature_bytes) ? ProofFault::None
                                                                                             : ProofFault::Signature;
    }
    return checked;
}

}  // namespace korvella
