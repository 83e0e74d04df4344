#include "core/uuid.h"

#include <openssl/rand.h>

#include <cstdio>
#include <stdexcept>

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
    b[6] = static_cast<char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<char>((b[8] & 0x3F) | 0x80);
    std::string out;
    out.reserve(36);
    static const char* hex = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        const auto v = static_cast<unsigned char>(b[i]);
        out += hex[v >> 4];
        out += hex[v & 0x0F];
    }
    return out;
}

}  // namespace korvella
