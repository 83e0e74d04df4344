#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvella {

// Interface languages in pick-list order; the first is the default.
struct Language {
    std::string_view code;
    std::string_view display_name;
};
extern const std::vector<Language> LANGUAGES;
inline constexpr std::string_view DEFAULT_LANGUAGE = "uz_cyrl";

bool is_known_language(std::string_view code);

// The languages of the key file, in the order of its columns after the key; Russian first.
inline constexpr std::array<std::string_view, 5> KEY_LANGUAGES = {"ru", "uz_cyrl", "kk", "tg", "ky"};

// One row of the key file: a short key ("home", "first_run", ...) and its text in each language of
// KEY_LANGUAGES; a language without an entry shows the Russian text.
struct KeyRow {
    std::string_view key;
    std::array<std::optional<std::string_view>, KEY_LANGUAGES.size()> texts;
};

// Reads a key file (src/core/phrases/keys.tsv): columns "key", then KEY_LANGUAGES; see
// parse_data_file for the rules and faults. The rows point into `text`.
std::vector<KeyRow> parse_key_rows(std::string_view text);

// The rows of the key file built into the program, in file order.
const std::vector<KeyRow>& key_rows();

// Text of a short key in a language; falls back to Russian, then to the key itself.
std::string tr(std::string_view language, std::string_view key);

}  // namespace korvella
