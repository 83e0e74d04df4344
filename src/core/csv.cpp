/*
 * Turns CSV bytes into records of UTF-8 fields and writes rows back as CSV. Input is first
 * decoded, then the separator is guessed from the first record, and Parser splits the text with
 * it. The record widths are the test of that guess: if they differ from the header's, the text is
 * parsed again with the other separator before an error is thrown. Output has one fixed form,
 * UTF-8 with a byte order mark, semicolons and CRLF.
 */
#include "core/csv.h"

#include <array>
#include <cstdint>

#include "core/text.h"

namespace korvella {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Upper half of Windows-1251 (0x80..0xBF; 0xC0..0xFF are А..я in order). 0x98 has no character.
constexpr std::array<char16_t, 64> kCp1251High = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0xFFFD, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};

// Covers code points below 0x10000 only, in one to three bytes, which is enough for Windows-1251.
// For example 0x20AC becomes E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string from_cp1251(std::string_view s) {
    std::string out;
    out.reserve(s.size() * 2);
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80)
            out += ch;
        else if (c >= 0xC0)
            append_utf8(out, 0x0410 + (c - 0xC0));
        else
            append_utf8(out, kCp1251High[c - 0x80]);
    }
    return out;
}

// The separator the first record uses more of, quoted parts not counted; a tie keeps the
// semicolon that Russian-locale spreadsheets write.
char detect_delimiter(std::string_view text) {
    // The quote check comes before the line-break check, so a break inside quotes does not end the
    // count. A doubled quote flips the flag twice and changes nothing. In "a;b",c the semicolon is
    // skipped and the comma wins 1 to 0.
    std::size_t semicolons = 0;
    std::size_t commas = 0;
    bool quoted = false;
    for (const char c : text) {
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        if (c == '\n' || c == '\r') break;
        semicolons += c == ';';
        commas += c == ',';
    }
    return commas > semicolons ? ',' : ';';
}

// A single forward pass over the text, kept as a view, so the text must outlive the parser.
// read_field stops on a separator, a line break or the end without consuming it; read_record then
// decides which it was.
class Parser {
  public:
    Parser(std::string_view text, char delimiter) : s_(text), delimiter_(delimiter) {}

    std::vector<CsvRecord> records() {
        std::vector<CsvRecord> out;
        while (i_ < s_.size()) {
            // The line is taken before reading, so a record whose quoted field spans several lines
            // reports the one it starts on.
            CsvRecord record{line_, {}};
            const bool blank = read_record(record.fields);
            if (!blank) out.push_back(std::move(record));
        }
        return out;
    }

  private:
    // Reads one record and the line break after it; true when the line was empty.
    bool read_record(std::vector<std::string>& fields) {
        const std::size_t start = i_;
        for (;;) {
            fields.push_back(read_field());
            if (i_ >= s_.size()) break;
            const char c = s_[i_];
            if (c == delimiter_) {
                ++i_;
                continue;
            }
            skip_line_break();
            break;
        }
        // The flag still describes the record's only field here. It keeps a line holding just ""
        // as a record with one empty field, while a bare line break is dropped.
        return fields.size() == 1 && fields[0].empty() && !started_quoted_ && i_ - start <= 2;
    }

    std::string read_field() {
        std::string field;
        started_quoted_ = i_ < s_.size() && s_[i_] == '"';
        if (started_quoted_) {
            const int opened_at = line_;
            ++i_;
            for (;;) {
                if (i_ >= s_.size()) throw CsvError("кавычка не закрыта до конца файла", opened_at);
                const char c = s_[i_++];
                if (c == '"') {
                    // A doubled quote stands for one quote; a single one closes the quoted part.
                    // So "a""b"c yields a"bc, the last letter coming from the loop below.
                    if (i_ < s_.size() && s_[i_] == '"') {
                        field += '"';
                        ++i_;
                        continue;
                    }
                    break;
                }
                // i_ is already past c, so s_[i_] is the next character. CRLF is counted once, at
                // its \n, and a lone \r counts by itself; the break stays in the field as written.
                if (c == '\n' || (c == '\r' && (i_ >= s_.size() || s_[i_] != '\n'))) ++line_;
                field += c;
            }
        }
        // Unquoted text, or what a sloppy writer left after a closing quote, up to the separator.
        while (i_ < s_.size() && s_[i_] != delimiter_ && s_[i_] != '\n' && s_[i_] != '\r') field += s_[i_++];
        return field;
    }

    void skip_line_break() {
        if (s_[i_] == '\r') ++i_;
        if (i_ < s_.size() && s_[i_] == '\n') ++i_;
        ++line_;
    }

    std::string_view s_;
    char delimiter_;
    std::size_t i_ = 0;
    int line_ = 1;
    bool started_quoted_ = false;
};

// Commas need no quotes because write_csv separates with semicolons only.
bool needs_quotes(const std::string& field) {
    if (field.find_first_of(";\"\r\n") != std::string::npos) return true;
    return !field.empty() && (field.front() == ' ' || field.back() == ' ');
}

}  // namespace

// The fallback is for the whole text: one invalid sequence makes all of it read as Windows-1251.
// "Удой" in that encoding is D3 E4 EE E9, which fails as UTF-8 because E4 cannot follow D3.
std::string decode_text(std::string_view bytes) {
    if (bytes.starts_with(kBom)) bytes.remove_prefix(kBom.size());
    if (is_valid_utf8(bytes)) return std::string(bytes);
    return from_cp1251(bytes);
}

namespace {

// Trims trailing empty fields past the header's width; the first record of another width, if any.
const CsvRecord* uneven_record(std::vector<CsvRecord>& records) {
    // With a three-column header, a;b;c;; is cut to three fields, but a;b is reported, since short
    // rows are not padded. The pointer leads into the vector and holds only while that is
    // unchanged.
    if (records.empty()) return nullptr;
    const std::size_t width = records.front().fields.size();
    for (CsvRecord& r : records) {
        while (r.fields.size() > width && r.fields.back().empty()) r.fields.pop_back();
        if (r.fields.size() != width) return &r;
    }
    return nullptr;
}

}  // namespace

CsvTable parse_csv(std::string_view bytes) {
    const std::string text = decode_text(bytes);
    CsvTable table;
    table.delimiter = detect_delimiter(text);
    table.records = Parser(text, table.delimiter).records();
    const CsvRecord* uneven = uneven_record(table.records);
    if (!uneven) return table;
    // The first line alone can mislead: a header of "Удой, л;Вес, кг" has more commas than
    // semicolons. The other separator is taken when every row has the header's width with it.
    const char other = table.delimiter == ';' ? ',' : ';';
    std::vector<CsvRecord> records = Parser(text, other).records();
    // More than one column is required because a separator that never occurs gives each line a
    // single field, and those equal widths would hide the real error. With the header above, a row
    // 12;400 has one field against three by comma, but two against two by semicolon, so the
    // semicolon is taken.
    if (!records.empty() && !uneven_record(records) && records.front().fields.size() > 1) return {other, std::move(records)};
    throw CsvError("число столбцов не совпадает с заголовком: " + std::to_string(uneven->fields.size()) +
                       " вместо " + std::to_string(table.records.front().fields.size()),
                   uneven->line);
}

// Quotes inside a quoted field are doubled, as read_field expects: a"b is written as "a""b". An
// empty row becomes a bare line break, which Parser skips on reading.
std::string write_csv(const std::vector<std::vector<std::string>>& rows) {
    std::string out(kBom);
    for (const auto& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i > 0) out += ';';
            const std::string& f = row[i];
            if (!needs_quotes(f)) {
                out += f;
                continue;
            }
            out += '"';
            for (const char c : f) {
                if (c == '"') out += '"';
                out += c;
            }
            out += '"';
        }
        out += "\r\n";
    }
    return out;
}

}  // namespace korvella
