/*
 * Reads JSON from outside requests and refuses what cannot be used. Depth is counted on the raw
 * text before the parser builds a tree, and object_member_text can then cut one member out of
 * accepted text without building a tree for it. The small scanners at the top only find where a
 * string or value ends; they leave syntax errors to the parser.
 */
#include "json_input.h"

namespace korvella::server {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skip_space(std::string_view t, std::size_t i) {
    while (i < t.size() && is_space(t[i])) ++i;
    return i;
}

// From the opening quote of a string to just past its closing quote.
std::size_t string_end(std::string_view t, std::size_t i) {
    // A backslash skips the character after it, so the escaped quote in "a\"b" does not end the
    // string. Without a closing quote the result is the end of the text.
    for (++i; i < t.size(); ++i) {
        if (t[i] == '\\')
            ++i;
        else if (t[i] == '"')
            return i + 1;
    }
    return t.size();
}

// From the first character of a value to just past its last.
std::size_t value_end(std::string_view t, std::size_t i) {
    if (i >= t.size()) return i;
    if (t[i] == '"') return string_end(t, i);
    if (t[i] == '{' || t[i] == '[') {
        // Both kinds of bracket share one counter, which is enough in text whose syntax is already
        // known to be right.
        int depth = 0;
        while (i < t.size()) {
            const char c = t[i];
            // Strings are jumped over whole, so a bracket inside one is not counted.
            if (c == '"') {
                i = string_end(t, i);
                continue;
            }
            if (c == '{' || c == '[') ++depth;
            if ((c == '}' || c == ']') && --depth == 0) return i + 1;
            ++i;
        }
        return i;
    }
    while (i < t.size() && t[i] != ',' && t[i] != '}' && t[i] != ']' && !is_space(t[i])) ++i;
    return i;
}

}  // namespace

// For [{"a":[1]}] the depth goes 1, 2, 3 and the result is 3. It uses a loop and no recursion, so
// deep input costs no stack.
int json_nesting_depth(std::string_view text) {
    int depth = 0, deepest = 0;
    bool in_string = false, escaped = false;
    for (const char c : text) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

nlohmann::json parse_request_json(std::string_view text, int max_depth,
                                  const nlohmann::json::parser_callback_t& keep) {
    // Checked first, so text that is too deep is refused before any tree is built.
    if (json_nesting_depth(text) > max_depth) throw Refusal(400, BAD_JSON);
    try {
        return nlohmann::json::parse(text, keep);
    } catch (const nlohmann::json::exception&) {
        throw Refusal(400, BAD_JSON);
    }
}


std::string_view object_member_text(std::string_view t, std::string_view key) {
    // The parser passes over a byte order mark, so the scan does too.
    if (t.substr(0, 3) == "\xEF\xBB\xBF") t.remove_prefix(3);
    // Overwritten at each match and not returned at once, so the last of several equal keys wins.
    std::string_view found;
    std::size_t i = skip_space(t, 0);
    if (i >= t.size() || t[i] != '{') return found;
    i = skip_space(t, i + 1);
    while (i < t.size() && t[i] == '"') {
        const std::size_t key_end = string_end(t, i);
        // A complete key has at least its two quotes; anything shorter would make the unsigned
        // subtraction below wrap round.
        if (key_end - i < 2) return {};
        const std::string_view raw = t.substr(i + 1, key_end - i - 2);
        // A key written with escapes ("\u0064ata") is the same key to the parser.
        const bool wanted = raw.find('\\') == std::string_view::npos
                                ? raw == key
                                : nlohmann::json::parse(t.substr(i, key_end - i)).get<std::string>() == key;
        i = skip_space(t, key_end);
        if (i >= t.size() || t[i] != ':') return {};
        i = skip_space(t, i + 1);
        // For {"data": {"a":1}, "b":2} the value starts at its brace and ends just past the
        // matching one, so the result is {"a":1} without the space or the comma.
        const std::size_t end = value_end(t, i);
        if (wanted) found = t.substr(i, end - i);
        i = skip_space(t, end);
        if (i >= t.size() || t[i] != ',') break;
        i = skip_space(t, i + 1);
    }
    return found;
}

bool is_json_content_type(const std::string& value) {
    // Cuts at the first semicolon: "application/json; charset=utf-8" passes. Without one, find
    // gives npos and the whole value is compared.
    return value.substr(0, value.find(';')) == "application/json";
}

std::string string_member(const nlohmann::json& object, const char* key) {
    // On a value that is not an object, find returns end(), so this gives an empty string there
    // too.
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace korvella::server
