/*
 * Writes query results as compact JSON straight from the cursor into the caller's string.
 * append_rows_json prepares the key text once, then adds the cells of each row through
 * append_cell, which passes text on to append_json_string. Plain ASCII is copied as it stands, and
 * other text goes through nlohmann's dump, which keeps the output the same as the library's.
 */
#include "data/json_rows.h"

#include <charconv>
#include <nlohmann/json.hpp>
#include <vector>

#include "data/cursor.h"
#include "data/database.h"

namespace korvella {

namespace {

// Printable ASCII without the two characters JSON escapes: written as it is.
bool is_plain(std::string_view text) {
    for (const char ch : text) {
        // Where char is signed, bytes from 0x80 up are negative; the cast makes the range test
        // work on 0 to 255.
        const auto byte = static_cast<unsigned char>(ch);
        if (byte < 0x20 || byte >= 0x7F || ch == '"' || ch == '\\') return false;
    }
    return true;
}

void append_cell(std::string& out, const Cursor& cursor, int column) {
    switch (cursor.kind(column)) {
        case Cursor::Kind::Null: out += "null"; break;
        case Cursor::Kind::Integer: {
            // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run
            // out of room and its error needs no check.
            char digits[24];
            const auto end = std::to_chars(digits, digits + sizeof digits, cursor.integer(column)).ptr;
            out.append(digits, end);
            break;
        }
        // The library's own shortest form, so that a figure reads back the same.
        case Cursor::Kind::Real: out += nlohmann::json(cursor.real(column)).dump(); break;
        case Cursor::Kind::Text: append_json_string(out, cursor.text(column)); break;
    }
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
    if (is_plain(text)) {
        out += '"';
        out += text;
        out += '"';
        return;
    }
    out += nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void append_rows_json(std::string& out, Connection& c, std::string_view sql, const Params& params) {
    Cursor cursor(c, sql, params);
    const int columns = cursor.column_count();
    // `"name":` of each column, the first behind "{" and the others behind ",".
    std::vector<std::string> keys;
    // Columns id and tag give the pieces {"id": and ,"tag": so a row is each piece followed by its
    // cell, then the closing brace.
    const auto names = cursor.column_names();
    for (int i = 0; i < columns; ++i) {
        std::string key(i == 0 ? "{" : ",");
        append_json_string(key, (*names)[static_cast<std::size_t>(i)]);
        key += ':';
        keys.push_back(std::move(key));
    }
    out += '[';
    bool first = true;
    while (cursor.next()) {
        if (!first) out += ',';
        first = false;
        // The opening brace normally comes with the first key; without columns there is none, so
        // it is written here.
        if (columns == 0) out += '{';
        for (int i = 0; i < columns; ++i) {
            out += keys[static_cast<std::size_t>(i)];
            append_cell(out, cursor, i);
        }
        out += '}';
    }
    // A query without rows leaves just [].
    out += ']';
}

}  // namespace korvella
