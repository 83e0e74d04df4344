#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace korvella {

// A file that cannot be read as a table; the message is Russian and names the line where there is
// one (`line` 0 otherwise).
class CsvError : public std::runtime_error {
  public:
    CsvError(const std::string& message, int line) : std::runtime_error(message), line_(line) {}
    int line() const { return line_; }

  private:
    int line_;
};

struct CsvRecord {
    int line = 0;  // the line of the file where the record starts, from 1
    std::vector<std::string> fields;
};

struct CsvTable {
    char delimiter = ';';
    std::vector<CsvRecord> records;  // blank lines left out; every record has the header's width
};

// Text of a file as UTF-8: a UTF-8 byte-order mark is dropped; text that is not valid UTF-8 is
// taken for Windows-1251, which older Russian-language programs write.
std::string decode_text(std::string_view bytes);

// Reads RFC 4180 text (quoted fields may hold separators, quotes and line breaks) in any of the
// encodings of decode_text. The separator is a semicolon or a comma, whichever the first record
// holds more of. A record whose width differs from the first one's fails, except that empty
// fields at its end beyond that width are dropped.
CsvTable parse_csv(std::string_view bytes);

// The file Excel opens right in a Russian locale: a UTF-8 byte-order mark, semicolons, CRLF.
std::string write_csv(const std::vector<std::vector<std::string>>& rows);

}  // namespace korvella
