#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korvella {

// One entry of a language's phrase table: a Russian source phrase and its translation.
struct Phrase {
    std::string_view source;
    std::string_view translation;
};

// The phrase table of a target language in table order; empty for "ru" and unknown codes.
const std::vector<Phrase>& phrase_table(std::string_view language);

// Translates a Russian interface text: an exact phrase first, otherwise every known phrase
// inside it, longest first. "ru", unknown languages and unknown texts come back unchanged.
// Reads only fixed tables, so it is safe on any thread.
std::string translate_text(std::string_view language, std::string_view text);

}  // namespace korvella
