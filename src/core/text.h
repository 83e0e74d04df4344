#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace korvella {

// Trims ASCII and Unicode white space from both ends of a UTF-8 text.
std::string trimmed(const std::string& text);

// Lower-cases the ASCII letters only (file extensions, hexadecimal digits, "ok").
std::string lower_ascii(std::string text);

// The first `count` characters (code points) of a UTF-8 text; never ends inside a character.
std::string first_characters(const std::string& text, std::size_t count);

struct Utf8CodePoint {
    char32_t value = 0;
    std::size_t size = 1;
    bool valid = false;
};

// Reads the UTF-8 sequence at `pos` (< text.size()); a broken one (overlong, a surrogate, above
// U+10FFFF, cut short) reads as a single invalid byte. Inline: word scans call it per character.
inline Utf8CodePoint decode_utf8(std::string_view text, std::size_t pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) return {lead, 1, true};
    std::size_t size = 0;
    char32_t value = 0;
    char32_t min = 0;
    if ((lead & 0xE0) == 0xC0) {
        size = 2, value = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        size = 3, value = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        size = 4, value = lead & 0x07, min = 0x10000;
    } else {
        return {};
    }
    if (pos + size > text.size()) return {};
    for (std::size_t i = 1; i < size; ++i) {
        if ((byte(pos + i) & 0xC0) != 0x80) return {};
        value = (value << 6) | (byte(pos + i) & 0x3F);
    }
    if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return {};
    return {value, size, true};
}

// Strict UTF-8 throughout: every sequence reads by decode_utf8 as valid.
bool is_valid_utf8(std::string_view text);

// A path as UTF-8 text, as SQLite and libzip expect on every platform.
std::string utf8_path(const std::filesystem::path& path);

}  // namespace korvella
