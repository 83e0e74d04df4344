/*
 * Converts bytes to base64 text and back by packing three bytes into a 24-bit number and cutting
 * it into four 6-bit indexes. Both encoders go through encode with a different alphabet and
 * padding choice, while the decoder knows the standard alphabet alone. Decoding reverses the
 * packing and refuses text that the padded encoder could not have produced.
 */
#include "core/base64.h"

#include <array>
#include <cstdint>

namespace korvella {
namespace {

constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string encode(std::string_view bytes, const char* alphabet, bool pad) {
    std::string out;
    // Rounds up to whole groups of three bytes: 4 bytes reserve (4 + 2) / 3 * 4 = 8 characters.
    // Unpadded output may use fewer.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Going through unsigned char keeps a byte above 0x7F from being sign-extended over its
    // neighbours' bits.
    auto at = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])); };
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    const std::size_t rest = bytes.size() - i;
    // One leftover byte fills 8 of the 12 bits in two characters, and the other four stay zero:
    // "M" (0x4D) becomes "TQ==".
    if (rest == 1) {
        const std::uint32_t v = at(i) << 16;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        if (pad) out += "==";
    } else if (rest == 2) {
        const std::uint32_t v = (at(i) << 16) | (at(i + 1) << 8);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        if (pad) out += '=';
    }
    return out;
}

int value_of(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::string base64_encode(std::string_view bytes) { return encode(bytes, kStandard, true); }

std::string base64url_encode_unpadded(std::string_view bytes) { return encode(bytes, kUrl, false); }

std::optional<std::string> base64_decode_strict(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=')
        padding = (text.size() >= 2 && text[text.size() - 2] == '=') ? 2 : 1;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        std::array<int, 4> v{};
        // Only the last group may be short. An "=" anywhere earlier counts as a data character,
        // gets -1 from value_of and ends the decoding.
        const std::size_t data_chars = last ? 4 - padding : 4;
        for (std::size_t k = 0; k < 4; ++k) {
            if (k < data_chars) {
                v[k] = value_of(text[i + k]);
                if (v[k] < 0) return std::nullopt;
            } else if (text[i + k] != '=') {
                return std::nullopt;
            }
        }
        const std::uint32_t n = (static_cast<std::uint32_t>(v[0]) << 18) |
                                (static_cast<std::uint32_t>(v[1]) << 12) |
                                (static_cast<std::uint32_t>(v[2]) << 6) | static_cast<std::uint32_t>(v[3]);
        out += static_cast<char>((n >> 16) & 0xFF);
        if (data_chars >= 3) out += static_cast<char>((n >> 8) & 0xFF);
        if (data_chars == 4) out += static_cast<char>(n & 0xFF);
        // Bits that no output byte uses must be zero, so every byte string has one spelling.
        if (data_chars == 2 && (n & 0xFFFF) != 0) return std::nullopt;
        // The third character has two spare bits, which land at the top of the low byte. "TWE="
        // decodes to "Ma", but "TWF=" leaves 0x40 there and is refused.
        if (data_chars == 3 && (n & 0xFF) != 0) return std::nullopt;
    }
    return out;
}

}  // namespace korvella
