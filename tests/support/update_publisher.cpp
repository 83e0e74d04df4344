/*
 * Makes a fresh Ed25519 key pair per object and signs update manifests with it. manifest() puts
 * the payload into canonical form, signs that text and wraps both, so a verifier holding
 * public_key_b64() must canonicalize the payload in the same way.
 */
#include "support/update_publisher.h"

#include <openssl/evp.h>

#include <stdexcept>

#include "core/base64.h"
#include "core/canonical_json.h"

namespace korvella::testing {

void UpdatePublisher::Free::operator()(evp_pkey_st* key) const { EVP_PKEY_free(key); }

UpdatePublisher::UpdatePublisher() {
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY* made = nullptr;
    const bool ok = context && EVP_PKEY_keygen_init(context) == 1 && EVP_PKEY_keygen(context, &made) == 1;
    // Freed before the throw so that a failed generation does not leak the context.
    EVP_PKEY_CTX_free(context);
    if (!ok) throw std::runtime_error("Ed25519 key generation failed");
    key_.reset(made);
}

UpdatePublisher::~UpdatePublisher() = default;

std::string UpdatePublisher::public_key_b64() const {
    unsigned char raw[32];
    // Holds the buffer capacity going in and the written length coming out; Ed25519 public keys
    // take 32 bytes.
    std::size_t size = sizeof raw;
    if (EVP_PKEY_get_raw_public_key(key_.get(), raw, &size) != 1) throw std::runtime_error("public key");
    return base64_encode(std::string_view(reinterpret_cast<const char*>(raw), size));
}

std::string UpdatePublisher::sign(const std::string& message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    unsigned char signature[64];
    std::size_t size = sizeof signature;
    // Ed25519 accepts no separate digest, so the digest argument is null and the message is signed
    // in one call.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
        EVP_DigestSign(context.get(), signature, &size,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1)
        throw std::runtime_error("Ed25519 signing failed");
    return std::string(reinterpret_cast<const char*>(signature), size);
}

nlohmann::json UpdatePublisher::manifest(const nlohmann::json& payload) const {
    return {
        {"signed",
         {{"payload", payload}, {"signature", base64url_encode_unpadded(sign(canonical_json(payload)))}}}};
}

}  // namespace korvella::testing
