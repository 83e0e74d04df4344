#pragma once

#include <string>
#include <string_view>

namespace korvella {

// SHA-256 of `bytes`: 32 raw bytes, or 64 lower-case hexadecimal digits.
std::string sha256_bytes(std::string_view bytes);
std::string sha256_hex(std::string_view bytes);

// Lower-case hexadecimal of any bytes.
std::string to_hex(std::string_view bytes);

}  // namespace korvella
