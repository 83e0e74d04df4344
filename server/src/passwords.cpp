/*
 * Turns passwords into self-describing scrypt texts and checks passwords against them. Hashing
 * draws a new salt and writes cost, salt and hash into one text; checking parses that text,
 * derives again with the stored salt and cost, and compares the two hashes. Both directions share
 * derive, so its constants and the text format must change together.
 */
#include "passwords.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <optional>
#include <stdexcept>
#include <vector>

#include "core/base64.h"
#include "core/uuid.h"

namespace korvella::server {
namespace {

constexpr int kR = 8, kP = 1;
constexpr std::size_t kHashBytes = 32;

std::string derive(const std::string& password, const std::string& salt, int log2_n) {
    std::string out(kHashBytes, '\0');
    // For log2_n = 15, n is 32768, and the ceiling below comes to 32 MiB plus 1 MiB of headroom.
    const std::uint64_t n = std::uint64_t{1} << log2_n;
    // scrypt needs 128 * r * N bytes; OpenSSL's default ceiling is lower than that for N >= 2^15.
    const std::uint64_t maxmem = 128 * kR * n * kP + (1u << 20);
    if (EVP_PBE_scrypt(password.data(), password.size(), reinterpret_cast<const unsigned char*>(salt.data()),
                       salt.size(), n, kR, kP, maxmem, reinterpret_cast<unsigned char*>(out.data()),
                       out.size()) != 1)
        throw std::runtime_error("scrypt failed");
    return out;
}

std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Runs one step past the last character so that the final part is pushed too: "a$$b" gives
    // "a", "" and "b".
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == sep) {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

struct StoredHash {
    int log2_n = 0;
    std::string salt;
    std::string hash;
};

std::optional<StoredHash> parse_hash(const std::string& stored) {
    const auto parts = split(stored, '$');
    // The literals 8 and 1 mirror kR and kP: derive takes only the cost from the text, so a hash
    // made with another r or p could not be reproduced.
    if (parts.size() != 6 || parts[0] != "scrypt" || parts[2] != "8" || parts[3] != "1") return std::nullopt;
    int log2_n = 0;
    try {
        log2_n = std::stoi(parts[1]);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // Bounds the memory a stored text can ask for: at 20, scrypt needs 1 GiB.
    if (log2_n < 10 || log2_n > 20) return std::nullopt;
    const auto salt = base64_decode_strict(parts[4]);
    const auto hash = base64_decode_strict(parts[5]);
    if (!salt || !hash || hash->size() != kHashBytes) return std::nullopt;
    return StoredHash{log2_n, *salt, *hash};
}

}  // namespace

std::string hash_password(const std::string& password, int log2_n) {
    if (log2_n < 10 || log2_n > 20) throw std::invalid_argument("scrypt cost out of range");
    const std::string salt = random_bytes(16);
    return "scrypt$" + std::to_string(log2_n) + "$8$1$" + base64_encode(salt) + "$" +
           base64_encode(derive(password, salt, log2_n));
}

bool password_matches(const std::string& password, const std::string& stored) {
    const auto parsed = parse_hash(stored);
    return parsed && same_secret(derive(password, parsed->salt, parsed->log2_n), parsed->hash);
}

// Zero cannot be mistaken for a real cost, since parse_hash accepts only 10 to 20.
int password_cost(const std::string& stored) {
    const auto parsed = parse_hash(stored);
    return parsed ? parsed->log2_n : 0;
}

// CRYPTO_memcmp takes one length for both sides, so the sizes must agree first.
bool same_secret(const std::string& a, const std::string& b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace korvella::server
