// Translation of interface texts into every language: "ru" and unknown codes change nothing,
// and valid UTF-8 stays valid UTF-8.
#include <cstdlib>

#include "core/phrase_table.h"
#include "fuzz_support.h"

using namespace korvella;

namespace {

// Decodes each character to its code point. The lead byte gives the number of continuation bytes n
// and the top bits, and each continuation byte adds six more: C3 A9 starts with 3 and ends as (3
// << 6) | 0x29 = 0xE9.
bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = 0;
        char32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            n = 1, cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2, cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3, cp = c & 0x07;
        } else {
            // Refuses stray continuation bytes, C0 and C1, which could only start overlong forms,
            // and F5 upwards, which lie beyond U+10FFFF.
            return false;
        }
        // The last continuation byte is at i + n and must be inside the text; a lone C3 at the end
        // gives 0 + 1 >= 1 and is refused.
        if (i + n >= s.size()) return false;
        for (std::size_t k = 1; k <= n; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF fail here: E0 80 80 decodes to 0,
        // below 0x800, and ED A0 80 to 0xD800. Two-byte forms need no lower bound, as C2 already
        // starts at 0x80.
        if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

constexpr std::string_view kLanguages[] = {"uz_cyrl", "ru", "kk", "tg", "ky", "xx"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // The remainder keeps any byte inside the table: 7 % 6 = 1 picks "ru".
    const std::string_view language = kLanguages[data[0] % std::size(kLanguages)];
    const std::string_view text = fuzz::as_text(data + 1, size - 1);
    const std::string result = translate_text(language, text);
    if ((language == "ru" || language == "xx") && result != text) std::abort();
    // Broken input may give broken output; only valid text is held to this.
    if (valid_utf8(text) && !valid_utf8(result)) std::abort();
    return 0;
}
