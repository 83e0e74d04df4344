/*
 * Encrypts data with AES-256-GCM under a random key kept in the user's keyring, which is reached
 * through libsecret. protect() finds or creates the key and hands it to seal(); unprotect() checks
 * the length, finds the key and hands it to open_sealed(). These two and forget_wrapping_key()
 * share one mutex around their keyring work. Keyring, random and encryption failures are reported
 * as Unavailable; a missing or damaged key, or data that does not verify, as Refused.
 */
#include <libsecret/secret.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <mutex>
#include <optional>

#include "platform/user_data_protection.h"

namespace korvella::platform {
namespace {

// Stored data depends on these sizes: lookup_key() rejects a key of another length, and the
// offsets inside a blob follow from the nonce and tag sizes.
constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;

// Serialises the lookup-or-create of the wrapping key inside this process.
std::mutex g_keyring_mutex;

// Lookup, store and clear must use the same schema and attribute, or they would miss each other's
// item. The schema is built on first use and lives as long as the process; its unused attributes
// stay zeroed, which ends the attribute list.
const SecretSchema* wrapping_key_schema() {
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "org.korvella305.WrappingKey";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0].name = "key";
        s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        return s;
    }();
    return &schema;
}

// Owns the GError that a libsecret call may set, so it is also freed when an exception leaves the
// scope.
struct ErrorHolder {
    GError* error = nullptr;
    ~ErrorHolder() {
        if (error) g_error_free(error);
    }
    std::string message() const { return error && error->message ? error->message : "unknown error"; }
};

// Empty optional when the keyring holds no key of that name; throws when the keyring does not answer.
std::optional<SecretBytes> lookup_key(const std::string& name) {
    ErrorHolder err;
    SecretValue* value = secret_password_lookup_binary_sync(wrapping_key_schema(), nullptr, &err.error, "key",
                                                            name.c_str(), nullptr);
    // The error is tested first because a null value on its own also means that no item matched.
    if (err.error)
        throw UserDataProtectionError(UserDataProtectionError::Kind::Unavailable,
                                      "The Secret Service keyring does not answer: " + err.message());
    if (!value) return std::nullopt;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    std::optional<SecretBytes> key;
    // A key of the wrong length is treated as damage, not absence: an empty result would make
    // protect() store a new key over it. The bytes are copied here because secret_value_get only
    // lends them until the unref.
    if (bytes && length == kKeySize) key.emplace(reinterpret_cast<const unsigned char*>(bytes), length);
    secret_value_unref(value);
    if (!key)
        throw UserDataProtectionError(UserDataProtectionError::Kind::Refused,
                                      "The wrapping key in the keyring is damaged");
    return key;
}

void store_key(const std::string& name, const SecretBytes& key) {
    ErrorHolder err;
    SecretValue* value = secret_value_new(reinterpret_cast<const gchar*>(key.data()),
                                          static_cast<gssize>(key.size()), "application/octet-stream");
    // An item with the same attributes is updated, not duplicated. The trailing nullptr ends the
    // attribute list.
    const gboolean ok = secret_password_store_binary_sync(wrapping_key_schema(), SECRET_COLLECTION_DEFAULT,
                                                          "Korvella 305 device key protection", value,
                                                          nullptr, &err.error, "key", name.c_str(), nullptr);
    secret_value_unref(value);
    if (!ok || err.error)
        throw UserDataProtectionError(UserDataProtectionError::Kind::Unavailable,
                                      "The Secret Service keyring refused to store a key: " + err.message());
}

// Authenticated with each blob but not stored in it, so sealing and opening must build the same
// bytes. Changing the prefix or the description makes existing blobs fail to open. The prefix
// contributes 9 bytes, its final zero included.
std::string associated_data() { return std::string(SECRET_SERVICE_FILE_PREFIX) + PROTECTION_DESCRIPTION; }

// Frees the context on every way out. ctx is null when allocation failed, which the callers test
// before use; freeing null does nothing.
struct CipherContext {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
};

std::string seal(const SecretBytes& key, std::string_view plain) {
    // GCM ciphertext is as long as its input, so 100 plain bytes give 12 + 100 + 16 = 128.
    std::string out(kNonceSize + plain.size() + kTagSize, '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(out.data());
    // Each blob needs a fresh nonce: repeating one under the same key breaks both the secrecy and
    // the authentication of GCM.
    if (RAND_bytes(nonce, static_cast<int>(kNonceSize)) != 1)
        throw UserDataProtectionError(UserDataProtectionError::Kind::Unavailable,
                                      "No random bytes available");
    const std::string aad = associated_data();
    CipherContext c;
    int len = 0;
    auto* body = nonce + kNonceSize;
    // The chain stops at the first failing step, and the order matters. The update without an
    // output buffer feeds in the associated data, which must come before the plain bytes, and the
    // tag exists only after the final call.
    const bool ok =
        c.ctx && EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key.data(), nonce) == 1 &&
        EVP_EncryptUpdate(c.ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()),
                          static_cast<int>(aad.size())) == 1 &&
        EVP_EncryptUpdate(c.ctx, body, &len, reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size())) == 1 &&
        EVP_EncryptFinal_ex(c.ctx, body + len, &len) == 1 &&
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), body + plain.size()) ==
            1;
    if (!ok) throw UserDataProtectionError(UserDataProtectionError::Kind::Unavailable, "Encryption failed");
    return out;
}

SecretBytes open_sealed(const SecretBytes& key, std::string_view blob) {
    const auto* nonce = reinterpret_cast<const unsigned char*>(blob.data());
    const auto* body = nonce + kNonceSize;
    // The blob must hold at least 28 bytes, which unprotect() checks; a shorter one would wrap
    // this unsigned subtraction. A 128-byte blob leaves 100 bytes of ciphertext.
    const std::size_t body_size = blob.size() - kNonceSize - kTagSize;
    std::string tag(blob.substr(blob.size() - kTagSize));
    const std::string aad = associated_data();
    SecretBytes plain(body_size);
    CipherContext c;
    int len = 0;
    int final_len = 0;
    // The output is unverified until the final call has compared the tag, so nothing is returned
    // before that. On failure the exception destroys `plain`, which wipes what was decrypted.
    const bool ok =
        c.ctx && EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key.data(), nonce) == 1 &&
        EVP_DecryptUpdate(c.ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()),
                          static_cast<int>(aad.size())) == 1 &&
        EVP_DecryptUpdate(c.ctx, plain.data(), &len, body, static_cast<int>(body_size)) == 1 &&
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag.data()) == 1 &&
        EVP_DecryptFinal_ex(c.ctx, plain.data() + len, &final_len) == 1;
    if (!ok)
        throw UserDataProtectionError(UserDataProtectionError::Kind::Refused,
                                      "The protected data was made with another key or has been changed");
    return plain;
}

}  // namespace

SecretServiceProtector::SecretServiceProtector(std::string key_name) : key_name_(std::move(key_name)) {}

std::string SecretServiceProtector::protect(std::string_view plain) {
    std::lock_guard lock(g_keyring_mutex);
    std::optional<SecretBytes> key = lookup_key(key_name_);
    if (!key) {
        SecretBytes fresh(kKeySize);
        if (RAND_bytes(fresh.data(), static_cast<int>(kKeySize)) != 1)
            throw UserDataProtectionError(UserDataProtectionError::Kind::Unavailable,
                                          "No random bytes available");
        store_key(key_name_, fresh);
        // Use what the keyring really holds: another program may have stored its key meanwhile.
        key = lookup_key(key_name_);
        if (!key)
            throw UserDataProtectionError(UserDataProtectionError::Kind::Unavailable,
                                          "The Secret Service keyring did not keep the key");
    }
    return seal(*key, plain);
}

SecretBytes SecretServiceProtector::unprotect(std::string_view blob) {
    // 28 bytes is the blob of empty data, so that length is still accepted. Testing before the
    // lock spares short input a keyring call.
    if (blob.size() < kNonceSize + kTagSize)
        throw UserDataProtectionError(UserDataProtectionError::Kind::Refused,
                                      "The protected data is truncated");
    std::lock_guard lock(g_keyring_mutex);
    std::optional<SecretBytes> key = lookup_key(key_name_);
    // Unlike protect(), no key is created here, since a new one could not open an existing blob.
    if (!key)
        throw UserDataProtectionError(UserDataProtectionError::Kind::Refused,
                                      "The keyring holds no key for this data");
    return open_sealed(*key, blob);
}

void SecretServiceProtector::forget_wrapping_key() {
    std::lock_guard lock(g_keyring_mutex);
    ErrorHolder err;
    // The return value is ignored because it is also false when there was no key to delete; only
    // the error tells of a failure. The next protect() creates a new key.
    secret_password_clear_sync(wrapping_key_schema(), nullptr, &err.error, "key", key_name_.c_str(), nullptr);
    if (err.error)
        throw UserDataProtectionError(UserDataProtectionError::Kind::Unavailable,
                                      "The Secret Service keyring does not answer: " + err.message());
}

std::shared_ptr<UserDataProtector> make_system_user_data_protector() {
    return std::make_shared<SecretServiceProtector>();
}

}  // namespace korvella::platform
