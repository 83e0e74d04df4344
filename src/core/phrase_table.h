#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvella {

// The languages a phrase file translates into, in the order of its columns after the Russian one.
inline constexpr std::array<std::string_view, 4> PHRASE_LANGUAGES = {"uz_cyrl", "kk", "tg", "ky"};

// One row of a phrase file: a Russian source phrase and its translation into each language of
// PHRASE_LANGUAGES; a language without an entry keeps the phrase in Russian.
// A row named "context::phrase" translates the phrase only where a text is shown in that context
// (one Russian word with two meanings on screen); it never takes part in other translations.
struct PhraseRow {
    std::string_view source;
    std::array<std::optional<std::string_view>, PHRASE_LANGUAGES.size()> translations;
    std::string_view context{};
};

// Reads a phrase file (src/core/phrases/phrases.tsv): columns "ru", "uz_cyrl", "kk", "tg", "ky", the
// Russian phrase naming the row; see parse_data_file for the rules and faults. The rows point into `text`.
std::vector<PhraseRow> parse_phrase_rows(std::string_view text);

// The rows of the phrase table built into the program, in table order.
const std::vector<PhraseRow>& phrase_rows();

// One entry of a language's phrase table: a Russian source phrase and its translation.
struct Phrase {
    std::string_view source;
    std::string_view translation;
};

// The phrase table of a target language in table order, rows of a context left out; empty for
// "ru" and unknown codes.
const std::vector<Phrase>& phrase_table(std::string_view language);

// Translates a Russian interface text: an exact phrase first, otherwise every known phrase that
// stands as a whole word inside it, longest first (equal lengths in table order). A phrase the
// language leaves in Russian keeps its span: no shorter phrase is translated inside it.
// "ru", unknown languages and unknown texts come back unchanged. Safe on any thread.
std::string translate_text(std::string_view language, std::string_view text);
// The same for a text shown in `context`: the row of that context for exactly this text when the
// file has one, otherwise the text's translation anywhere.
std::string translate_text(std::string_view language, std::string_view text, std::string_view context);

}  // namespace korvella
