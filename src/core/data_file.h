#pragma once

#include <array>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/logging_setup.h"

namespace korvella {

// One row of a data file: its line number and its cells, left to right, pointing into the file's text.
struct DataRow {
    std::size_t line = 0;
    std::vector<std::string_view> cells;
};

// Reads a tab-separated data file a translator edits: a header line naming `columns`, then one row
// per line with one cell per column, an empty cell meaning no entry. Lines starting with "#" and
// empty lines are notes; a byte-order mark and Windows line ends are accepted. The first cell names
// its row: it must be given, and only once in the file. Throws std::runtime_error
// "<file>, line N: ..." naming the first fault (wrong header, wrong number of cells, no or a
// repeated first cell, blanks around a cell, bad UTF-8).
std::vector<DataRow> parse_data_file(std::string_view text, std::span<const std::string_view> columns,
                                     std::string_view file);

// The cells of a row after its name, an empty cell as no entry; N is the number of them.
template <std::size_t N>
std::array<std::optional<std::string_view>, N> entries_of(const DataRow& row) {
    std::array<std::optional<std::string_view>, N> entries;
    for (std::size_t i = 0; i < N && i + 1 < row.cells.size(); ++i)
        if (!row.cells[i + 1].empty()) entries[i] = row.cells[i + 1];
    return entries;
}

// The bytes of a data file built into the program, by its name under src/core/phrases.
// Throws std::runtime_error when it is missing.
std::string read_built_in_data_file(std::string_view name);

// A built-in data file, read and parsed once; the rows may point into the bytes kept here. A file
// that cannot be read is logged and leaves no rows (the tests rule that out for the files shipped).
template <class Row>
class BuiltInDataFile {
  public:
    BuiltInDataFile(std::string_view name, std::vector<Row> (*parse)(std::string_view)) {
        try {
            bytes_ = read_built_in_data_file(name);
            rows_ = parse(bytes_);
        } catch (const std::exception& error) {
            log_error("The data file " + std::string(name) + " could not be read; its texts stay in Russian",
                      &error);
        }
    }
    BuiltInDataFile(const BuiltInDataFile&) = delete;
    BuiltInDataFile& operator=(const BuiltInDataFile&) = delete;

    const std::vector<Row>& rows() const { return rows_; }

  private:
    std::string bytes_;
    std::vector<Row> rows_;
};

}  // namespace korvella
