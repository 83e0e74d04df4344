// The inner archive of an encrypted backup: the harness seals the input as a backup's payload
// (fixed salt and nonce, the cheap key), so that mutations reach what lies behind the decryption.
#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

#include "core/base64.h"
#include "core/canonical_json.h"
#include "fuzz_support.h"
#include "services/backup_archive.h"
#include "services/services_backup.h"

using namespace korvella;
using namespace korvella::backup_detail;

namespace {

const std::string kSalt(16, '\x5a');
const std::string kNonce(12, '\xa5');

const std::string& header_bytes() {
    static const std::string header = canonical_json(nlohmann::json{
        {"cipher", "AES-256-GCM"},
        {"created_at", "2024-06-15T12:00:00"},
        {"format", "korvella305-encrypted-backup"},
        {"kdf", {{"name", "scrypt"}, {"n", 65536}, {"p", 1}, {"r", 8}}},
        {"nonce", base64_encode(kNonce)},
        {"salt", base64_encode(kSalt)},
        {"version", 3},
    });
    return header;
}

std::string sealed(std::string_view plain) {
    const SecretBytes key = fuzz::cheap_backup_key(fuzz::BACKUP_PASSWORD, kSalt);
    const std::string& aad = header_bytes();
    std::string out(plain.size() + 16, '\0');
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> c(EVP_CIPHER_CTX_new(),
                                                                      EVP_CIPHER_CTX_free);
    int len = 0;
    const bool ok =
        c && EVP_EncryptInit_ex(c.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) == 1 &&
        EVP_EncryptInit_ex(c.get(), nullptr, nullptr, key.data(),
                           reinterpret_cast<const unsigned char*>(kNonce.data())) == 1 &&
        EVP_EncryptUpdate(c.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()),
                          static_cast<int>(aad.size())) == 1 &&
        EVP_EncryptUpdate(c.get(), o, &len, reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size())) == 1 &&
        EVP_EncryptFinal_ex(c.get(), o + plain.size(), &len) == 1 &&
        EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_GET_TAG, 16, o + plain.size()) == 1;
    if (!ok) throw std::runtime_error("AES-GCM");
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool cheap = (replace_key_derivation(fuzz::cheap_backup_key), true);
    (void)cheap;
    const std::string payload = sealed(fuzz::as_text(data, size));
    ZipWriter outer;
    outer.add("header.json", header_bytes(), 1718445600);
    outer.add("payload.enc", payload, 1718445600);
    const LargeBytes file = outer.finish();
    try {
        read_backup(*ZipReader::open_memory(file), fuzz::BACKUP_PASSWORD);
    } catch (const BackupError&) {
    }
    return 0;
}
