/*
 * UTF-8 helpers for trimming, ASCII lower-casing, cutting, validating and path conversion.
 */
#include "core/text.h"

#include <QString>

namespace korvella {

std::string trimmed(const std::string& text) { return QString::fromStdString(text).trimmed().toStdString(); }

std::string lower_ascii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string first_characters(const std::string& text, std::size_t count) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Continuation bytes have the form 10xxxxxx; any other byte starts a character.
        const bool starts_character = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
        // Cuts where character count + 1 begins: for "añb" and 2, that is "b" at byte 3, so "añ"
        // returns whole. Shorter texts come back unchanged.
        if (starts_character && characters++ == count) return text.substr(0, i);
    }
    return text;
}

bool is_valid_utf8(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const Utf8CodePoint cp = decode_utf8(text, pos);
        if (!cp.valid) return false;
        pos += cp.size;
    }
    return true;
}

std::string utf8_path(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace korvella
