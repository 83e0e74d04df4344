/*
 * Keeps an Ed25519 private key in a protected file and signs JSON bodies with it. A request for
 * the key loads the file, or generates a key, saves it and loads it back, all under one mutex; no
 * key is cached between calls. Signing adds the public key to a copy of the body, hashes the part
 * in scope, signs the proof and puts the signature in last. The checks in check_device_proof
 * expect exactly this layout, so the two must change together.
 */
#include "core/device_identity.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <QDateTime>
#include <QString>
#include <memory>
#include <mutex>
#include <string_view>

#include "core/atomic_file.h"
#include "core/base64.h"
#include "core/canonical_json.h"
#include "core/clock.h"
#include "core/device_proof.h"
#include "core/digest.h"
#include "core/logging_setup.h"
#include "core/paths.h"
#include "core/uuid.h"
#include "platform/user_data_protection.h"

namespace korvella {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kKeySize = 32;
// The length is given because the text holds a NUL: built from the pointer alone, the view would
// stop after five characters instead of six.
constexpr std::string_view kTestPrefix{"TEST1\0", 6};

// Load-or-create runs under this lock, so two first uses in this process end with one key.
std::mutex g_key_mutex;

struct PkeyDeleter {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyDeleter>;

// Wipes a buffer that held key material when it goes out of scope.
struct Wiped {
    // A reference, so the guard must be declared after the string it watches: it is then destroyed
    // first, while the string still exists.
    std::string& text;
    ~Wiped() {
        if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
    }
};

// Throws the same message for whichever stage failed; only the log tells them apart. It never
// returns, so callers need no return after it.
[[noreturn]] void cannot_open(const char* stage, const std::exception* cause = nullptr) {
    // Only the stage and the cause of the failure reach the log, never key bytes.
    log_warning(std::string("Device key: ") + stage +
                (cause ? std::string(": ") + cause->what() : std::string()));
    throw DeviceIdentityError(DEVICE_KEY_CANNOT_OPEN);
}

bool test_mode() {
    const auto value = process_env("KORVELLA_TEST_MODE");
    return value && *value == "1";
}

fs::path key_file(const std::optional<fs::path>& path) { return path ? *path : default_device_key_path(); }

// Stops a key of the wrong length before it reaches OpenSSL: 31 bytes are reported as damaged.
SecretBytes checked_size(SecretBytes raw) {
    if (raw.size() != kKeySize) throw DeviceIdentityError(DEVICE_KEY_DAMAGED);
    return raw;
}

// The raw key held by the file; nullopt when the file does not exist.
std::optional<SecretBytes> load_key(const fs::path& file) {
    // "Not there" and "cannot tell" are kept apart. The first makes the caller create a key, so an
    // error taken for it would let a new key replace one that exists.
    std::error_code ec;
    const bool exists = fs::exists(file, ec);
    if (ec) cannot_open("cannot look for the key file");
    if (!exists) return std::nullopt;
    std::string content;
    // Set up before the file is read, so the content is wiped on every way out, exceptions
    // included.
    Wiped wipe{content};
    try {
        content = read_file(file);
    } catch (const std::exception& e) {
        cannot_open("cannot read the key file", &e);
    }
    const auto protector = platform::user_data_protector();
    const std::string_view view(content);
    const std::string_view own_prefix = protector->file_prefix();
    // The protector's own prefix is tried before the DPAPI one. Where the two are the same the key
    // is opened here; elsewhere a DPAPI file falls through to the message that it belongs to
    // Windows.
    if (view.substr(0, own_prefix.size()) == own_prefix) {
        try {
            // A wrong size throws DeviceIdentityError, which the catch below does not take, so it
            // is still reported as damaged.
            return checked_size(protector->unprotect(view.substr(own_prefix.size())));
        } catch (const platform::UserDataProtectionError& e) {
            cannot_open("the key cannot be unprotected", &e);
        }
    }
    if (view.substr(0, platform::DPAPI_FILE_PREFIX.size()) == platform::DPAPI_FILE_PREFIX)
        throw DeviceIdentityError(DEVICE_KEY_WINDOWS_ONLY);
    // Outside test mode a file with this prefix ends as an unknown format.
    if (view.substr(0, kTestPrefix.size()) == kTestPrefix && test_mode())
        return checked_size(SecretBytes(view.substr(kTestPrefix.size())));
    throw DeviceIdentityError(DEVICE_KEY_UNKNOWN_FORMAT);
}

void save_key(const fs::path& file, const SecretBytes& raw) {
    try {
        ensure_directories();
        // A bare file name has no parent, and an empty path is not a folder that could be created.
        if (file.has_parent_path()) fs::create_directories(file.parent_path());
    } catch (const std::exception& e) {
        cannot_open("cannot create the key folder", &e);
    }
    const auto protector = platform::user_data_protector();
    // The prefix stays readable in front of the protected bytes; load_key chooses how to open the
    // file by it and cuts it off.
    std::string content(protector->file_prefix());
    try {
        content += protector->protect(raw.view());
    } catch (const platform::UserDataProtectionError& e) {
        // Without per-user protection the key is never written at all.
        if (e.kind() == platform::UserDataProtectionError::Kind::Unavailable) {
            log_warning(std::string("Device key: no per-user protection: ") + e.what());
            throw DeviceIdentityError(DEVICE_KEY_UNKNOWN_FORMAT);
        }
        cannot_open("the key cannot be protected", &e);
    }
    try {
        // The temporary name comes from the file's own, such as "device_identity.dpapi.tmp".
        atomic_write(file, content, file.filename().string() + ".tmp", /*owner_only=*/true);
    } catch (const std::exception& e) {
        cannot_open("cannot save the key file", &e);
    }
}

SecretBytes generate_key() {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY* made = nullptr;
    // The chain stops at the first failure and leaves `made` null. The context is freed either
    // way, since OpenSSL accepts null there.
    const bool ok = ctx && EVP_PKEY_keygen_init(ctx) == 1 && EVP_PKEY_keygen(ctx, &made) == 1;
    EVP_PKEY_CTX_free(ctx);
    // Takes ownership before the check, so the throw below leaks nothing.
    Pkey pkey(made);
    if (!ok || !pkey) cannot_open("cannot generate a key");
    SecretBytes raw(kKeySize);
    // Goes in as the room in the buffer and comes back as the number of bytes written, hence the
    // second comparison.
    std::size_t size = raw.size();
    if (EVP_PKEY_get_raw_private_key(pkey.get(), raw.data(), &size) != 1 || size != kKeySize)
        cannot_open("cannot take the generated key");
    return raw;
}

Pkey private_pkey(const SecretBytes& raw) {
    // The private key is enough: OpenSSL derives the public half from it.
    Pkey pkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, raw.data(), raw.size()));
    if (!pkey) throw DeviceIdentityError(DEVICE_KEY_DAMAGED);
    return pkey;
}

std::string public_key_raw(EVP_PKEY* pkey) {
    std::string out(kKeySize, '\0');
    std::size_t size = out.size();
    if (EVP_PKEY_get_raw_public_key(pkey, reinterpret_cast<unsigned char*>(out.data()), &size) != 1 ||
        size != kKeySize)
        throw DeviceIdentityError(DEVICE_KEY_DAMAGED);
    return out;
}

std::string public_key_b64(const SecretBytes& key) { return base64_encode(public_key_raw(private_pkey(key).get())); }

std::string sign(EVP_PKEY* pkey, std::string_view message) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    std::string signature(64, '\0');
    std::size_t size = signature.size();
    // No digest is named because Ed25519 does its own hashing and takes the message in one call.
    const bool ok =
        ctx && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, pkey) == 1 &&
        EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(signature.data()), &size,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
    EVP_MD_CTX_free(ctx);
    if (!ok || size != 64) cannot_open("cannot sign with the key");
    return signature;
}

std::string lower(const std::string& text) { return QString::fromStdString(text).toLower().toStdString(); }

template <class Json>
Json attach(const Json& body, const std::string& action, const std::string& device_id,
            const std::optional<fs::path>& key_path) {
    // Checked before the key is asked for, so a wrong body never causes a key to be created.
    if (!body.is_object()) throw std::invalid_argument("attach_device_proof: the body must be a JSON object");
    const SecretBytes key = device_private_key(key_path);
    const Pkey pkey = private_pkey(key);

    Json signed_body = body;
    // Must come before the hash: as a text entry the public key is in scope, and body_hash has to
    // cover it.
    signed_body["device_public_key"] = base64_encode(public_key_raw(pkey.get()));

    Json proof = Json::object();
    proof["action"] = action;
    proof["body_hash"] = sha256_hex(canonical_json(device_proof_scope(signed_body)));
    // check_device_proof refuses a device_id with capital Latin letters, so it is lowered before
    // signing.
    proof["device_id"] = lower(device_id);
    proof["nonce"] = new_uuid4();
    // Seconds since the epoch, so the local time zone does not change the value.
    proof["timestamp"] = static_cast<std::int64_t>(clock::local_now().toSecsSinceEpoch());
    // The signature covers the five entries above.
    const std::string signature = base64url_encode_unpadded(sign(pkey.get(), canonical_json(proof)));
    proof["signature"] = signature;
    // Replaces a proof the body already had; the scope leaves that entry out, so the old one did
    // not affect the hash.
    signed_body["device_proof"] = std::move(proof);
    return signed_body;
}

}  // namespace

fs::path default_device_key_path() { return identity_dir() / DEVICE_KEY_FILE_NAME; }

SecretBytes device_private_key(const std::optional<fs::path>& path) {
    const fs::path file = key_file(path);
    // The mutex is not recursive: nothing called below may lock it again, and
    // existing_device_public_key_b64, which holds it too, must not call this function.
    std::lock_guard lock(g_key_mutex);
    // Only a missing file leads on to a new key; one that cannot be opened throws, and is left as
    // it is.
    if (auto existing = load_key(file)) return std::move(*existing);
    SecretBytes fresh = generate_key();
    save_key(file, fresh);
    // The caller gets the key that the file holds now, so whatever used the key first and
    // whatever uses it next agree even if another program replaced the file meanwhile.
    auto stored = load_key(file);
    if (!stored) cannot_open("the saved key file is gone");
    return std::move(*stored);
}

std::string device_public_key_b64(const std::optional<fs::path>& path) {
    return public_key_b64(device_private_key(path));
}

std::optional<std::string> existing_device_public_key_b64(const std::optional<fs::path>& path) {
    const fs::path file = key_file(path);
    // Waits for a key being created in another thread, so the answer comes from before or after
    // that, not from the middle.
    std::lock_guard lock(g_key_mutex);
    const auto key = load_key(file);
    if (!key) return std::nullopt;
    return public_key_b64(*key);
}

nlohmann::json attach_device_proof(const nlohmann::json& body, const std::string& action,
                                   const std::string& device_id, const std::optional<fs::path>& key_path) {
    return attach(body, action, device_id, key_path);
}

nlohmann::ordered_json attach_device_proof(const nlohmann::ordered_json& body, const std::string& action,
                                           const std::string& device_id,
                                           const std::optional<fs::path>& key_path) {
    return attach(body, action, device_id, key_path);
}

}  // namespace korvella
