/*
 * Turns a JSON value into one fixed byte sequence by walking it recursively and appending to a
 * single output string. write_value picks the form for each type and calls itself for array items
 * and object members; write_string handles texts and keys alike and checks their UTF-8 through
 * utf8_sequence. Both public overloads share this path, so the order in which a container keeps
 * its keys does not affect the text. An exception leaves no partial result with the caller,
 * because the string is local to the call.
 */
#include "core/canonical_json.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace korvella {
namespace {

// Length of the UTF-8 sequence at `i`, or 0 when it is not a valid, shortest-form scalar value.
std::size_t utf8_sequence(std::string_view s, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    if (c < 0x80) return 1;
    std::size_t n = 0;
    std::uint32_t cp = 0;
    // 0xC0 and 0xC1 could only start an overlong two-byte form, and a lead byte above 0xF4 would
    // go past U+10FFFF, so these ranges leave them out. The mask keeps the code point bits of the
    // lead byte.
    if (c >= 0xC2 && c <= 0xDF)
        n = 2, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF)
        n = 3, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4)
        n = 4, cp = c & 0x07;
    else
        return 0;
    // A sequence cut off by the end of the text is invalid. This has to be settled before the loop
    // reads the following bytes.
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82 and ends as
        // 0x20AC.
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // The lead byte alone does not rule out every overlong form: E0 80 80 decodes to 0, below
    // 0x800, and is refused. Surrogates are refused too, since they are not characters of their
    // own.
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

void write_string(std::string& out, std::string_view s) {
    static const char* hex = "0123456789abcdef";
    out += '"';
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // A non-ASCII character is copied whole and the index moves past all its bytes, so the
        // switch below sees only ASCII.
        if (c >= 0x80) {
            const std::size_t n = utf8_sequence(s, i);
            if (n == 0) throw std::invalid_argument("canonical_json: text is not valid UTF-8");
            out.append(s.substr(i, n));
            i += n;
            continue;
        }
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 0x0F];
                } else {
                    out += static_cast<char>(c);
                }
        }
        ++i;
    }
    out += '"';
}

// One template serves both JSON types because they share the same value_t enumeration.
template <class Json>
void write_value(std::string& out, const Json& v) {
    switch (v.type()) {
        case nlohmann::json::value_t::null:
            out += "null";
            break;
        case nlohmann::json::value_t::boolean:
            out += v.template get<bool>() ? "true" : "false";
            break;
        case nlohmann::json::value_t::number_integer:
            out += std::to_string(v.template get<std::int64_t>());
            break;
        case nlohmann::json::value_t::number_unsigned:
            out += std::to_string(v.template get<std::uint64_t>());
            break;
        case nlohmann::json::value_t::number_float: {
            const double d = v.template get<double>();
            // The library would write null for NaN or infinity, which would make different values
            // look the same, so they are stopped first.
            if (!std::isfinite(d)) throw std::invalid_argument("canonical_json: number is not finite");
            // Shortest text that reads back as the same double, with ".0" on whole numbers.
            out += nlohmann::json(d).dump();
            break;
        }
        case nlohmann::json::value_t::string:
            write_string(out, v.template get_ref<const std::string&>());
            break;
        case nlohmann::json::value_t::array: {
            out += '[';
            bool first = true;
            for (const auto& item : v) {
                if (!first) out += ',';
                first = false;
                write_value(out, item);
            }
            out += ']';
            break;
        }
        case nlohmann::json::value_t::object: {
            // The pairs point at keys and values inside v, which stays unchanged meanwhile, so
            // nothing is copied for sorting. The views compare as unsigned bytes: a key starting
            // with "é" (0xC3) comes after one starting with "z" (0x7A).
            std::vector<std::pair<std::string_view, const Json*>> items;
            items.reserve(v.size());
            for (auto it = v.begin(); it != v.end(); ++it) items.emplace_back(it.key(), &it.value());
            // Byte order of UTF-8 is code point order.
            std::sort(items.begin(), items.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
            out += '{';
            bool first = true;
            for (const auto& [key, value] : items) {
                if (!first) out += ',';
                first = false;
                write_string(out, key);
                out += ':';
                write_value(out, *value);
            }
            out += '}';
            break;
        }
        // These two kinds exist only inside the library, so there is no standard text to write for
        // them.
        case nlohmann::json::value_t::binary:
        case nlohmann::json::value_t::discarded:
            throw std::invalid_argument("canonical_json: value has no JSON form");
    }
}

}  // namespace

std::string canonical_json(const nlohmann::json& value) {
    std::string out;
    write_value(out, value);
    return out;
}

std::string canonical_json(const nlohmann::ordered_json& value) {
    std::string out;
    write_value(out, value);
    return out;
}

}  // namespace korvella
