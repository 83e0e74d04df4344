/*
 * Draws random bytes from OpenSSL and shapes 16 of them into a UUID.
 */
#include "core/uuid.h"

#include <openssl/rand.h>

#include <stdexcept>

#include "core/digest.h"

namespace korvella {

std::string random_bytes(std::size_t count) {
    std::string out(count, '\0');
    if (count > 0 &&
        RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1)
        throw std::runtime_error("No random bytes available");
    return out;
}

std::string new_uuid4() {
    std::string b = random_bytes(16);
    // The high half of byte 6 holds the version: 0xAB becomes 0x4B.
    b[6] = static_cast<char>((b[6] & 0x0F) | 0x40);
    // The top two bits of byte 8 become 10, the variant: 0xFF becomes 0xBF.
    b[8] = static_cast<char>((b[8] & 0x3F) | 0x80);
    const std::string h = to_hex(b);
    return h.substr(0, 8) + '-' + h.substr(8, 4) + '-' + h.substr(12, 4) + '-' + h.substr(16, 4) + '-' +
           h.substr(20);
}

}  // namespace korvella
