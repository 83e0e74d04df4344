#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvella {

// Standard base64 with "=" padding.
std::string base64_encode(std::string_view bytes);
// URL-safe alphabet ("-" and "_"), trailing "=" dropped.
std::string base64url_encode_unpadded(std::string_view bytes);
// Standard base64 read strictly: only the alphabet, padding to a multiple of four characters, no
// blanks, unused bits zero. nullopt for anything else.
std::optional<std::string> base64_decode_strict(std::string_view text);

}  // namespace korvella
