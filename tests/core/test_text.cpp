/*
 * Runs the UTF-8 check over a table of byte strings, well-formed and broken, and names the failing
 * row.
 */
#include "core/text.h"

#include <gtest/gtest.h>

namespace korvella {
namespace {

TEST(IsValidUtf8, TakesWellFormedTextOnly) {
    struct Case {
        const char* what;
        std::string bytes;
        bool valid;
    };
    // The explicit length 3 keeps the NUL inside the text, where a bare literal would end at it.
    // The literal before "a" is split because \x82a would be read as one hex escape.
    const Case cases[] = {
        {"empty", "", true},
        {"ASCII with NUL", std::string("a\0b", 3), true},
        {"Cyrillic", "Бирка", true},
        {"four bytes (emoji)", "\xF0\x9F\x90\x84", true},
        {"highest code point", "\xF4\x8F\xBF\xBF", true},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"overlong slash", "\xC0\xAF", false},
        {"overlong three bytes", "\xE0\x80\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"lone continuation byte", "a\x80", false},
        {"cut short at the end", "\xD0", false},
        {"cut short before ASCII", "\xE2\x82" "a", false},
        {"Windows-1251 letters", "\xC1\xE8\xF0\xEA\xE0", false},
        {"five-byte lead", "\xF8\x88\x80\x80\x80", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.what;
}

}  // namespace
}  // namespace korvella
