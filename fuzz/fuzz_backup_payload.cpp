// The inner archive of an encrypted backup: the harness seals it as a backup's payload (fixed salt
// and nonce, the cheap key), so that mutations reach what lies behind the decryption. The first
// byte chooses what the rest is: 0, the archive as it stands; 1, its members as name and bytes
// separated by NUL bytes, packed by the harness, so that mutations of the manifest are not all
// lost to the archive's own checksums.
#include <openssl/evp.h>

#include <memory>
#include <stdexcept>
#include <vector>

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

// The archive of "name\0bytes\0name\0bytes..." with the members stored as they are.
LargeBytes packed_members(std::string_view text) {
    ZipWriter zip;
    std::vector<std::string> names;
    while (!text.empty()) {
        const std::size_t name_end = text.find('\0');
        if (name_end == std::string_view::npos) break;
        const std::string_view rest = text.substr(name_end + 1);
        const std::size_t bytes_end = rest.find('\0');
        names.emplace_back(text.substr(0, name_end));
        zip.add(names.back().c_str(), rest.substr(0, bytes_end), 1718445600);
        if (bytes_end == std::string_view::npos) break;
        text = rest.substr(bytes_end + 1);
    }
    return zip.finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool cheap = (replace_key_derivation(fuzz::cheap_backup_key), true);
    (void)cheap;
    if (size < 1) return 0;
    const std::string_view input = fuzz::as_text(data + 1, size - 1);
    std::string payload;
    if (data[0] == 1) {
        try {
            const LargeBytes inner = packed_members(input);
            payload = sealed(std::string_view(inner.data(), inner.size()));
        } catch (const std::runtime_error&) {
            return 0;  // names libzip will not store (empty, twice)
        }
    } else {
        payload = sealed(input);
    }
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
