#include "core/json_read.h"

#include "core/regular_file.h"

namespace korvella {

namespace {

// Outside nlohmann's own ids (1xx to 5xx).
constexpr int kLimitErrorId = 601;
// The depth is part of a translated phrase.
static_assert(JSON_MAX_DEPTH == 64, "the refusal says 64 levels");

// Refuses what nlohmann would accept or could not survive, looking only at bytes: a string is
// skipped with its escapes, so brackets inside it do not count. Malformed text may count a bracket
// nlohmann never reaches, which only errs on the side of refusing.
void check_before_parsing(std::string_view text, std::size_t max_bytes) {
    if (text.size() > max_bytes)
        throw JsonLimitError("размер JSON больше допустимого (" + std::to_string(max_bytes) + " байт)");
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\0')
            throw nlohmann::json::parse_error::create(101, i + 1, "syntax error: NUL byte", nullptr);
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > JSON_MAX_DEPTH) throw JsonLimitError("вложенность JSON глубже 64 уровней");
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
}

}  // namespace

JsonLimitError::JsonLimitError(const std::string& message)
    : nlohmann::json::exception(kLimitErrorId, message.c_str()) {}

template <class Json>
Json read_json(std::string_view text, std::size_t max_bytes) {
    check_before_parsing(text, max_bytes);
    return Json::parse(text.begin(), text.end());
}

template <class Json>
Json read_json_file(const std::filesystem::path& file, std::size_t max_bytes) {
    return read_json<Json>(read_regular_file(file, max_bytes), max_bytes);
}

template nlohmann::json read_json<nlohmann::json>(std::string_view, std::size_t);
template nlohmann::ordered_json read_json<nlohmann::ordered_json>(std::string_view, std::size_t);
template nlohmann::json read_json_file<nlohmann::json>(const std::filesystem::path&, std::size_t);
template nlohmann::ordered_json read_json_file<nlohmann::ordered_json>(const std::filesystem::path&,
                                                                       std::size_t);

}  // namespace korvella
