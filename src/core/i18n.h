#pragma once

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

// Text of a short key ("home", "first_run", ...) in a language; falls back to Russian, then to
// the key itself.
std::string tr(std::string_view language, std::string_view key);

}  // namespace korvella
