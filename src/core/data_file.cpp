/*
 * Cuts tab-separated text into rows of string views, and fetches the bytes of files compiled into
 * the program as Qt resources. The parser takes the text line by line: the first line that is
 * neither empty nor a note must match the given columns, and later ones become rows. The first
 * fault throws with its line number, so a caller gets the whole table or nothing. The cells point
 * into the caller's text, which must outlive the rows.
 */
#include "core/data_file.h"

#include <QFile>
#include <algorithm>
#include <unordered_set>

#include "core/text.h"

// The data files live in a static library, whose resource registration the linker would drop.
static void register_data_files() { Q_INIT_RESOURCE(phrases); }

namespace korvella {
namespace {

// Gives one part more than there are separators, empty ones included: "a\t\tb" gives "a", "" and
// "b", and an empty text gives one empty part. So the result is never empty, and front() on it is
// valid.
std::vector<std::string_view> split(std::string_view line, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t pos = line.find(separator); pos != std::string_view::npos;
         start = pos + 1, pos = line.find(separator, start))
        parts.push_back(line.substr(start, pos - start));
    parts.push_back(line.substr(start));
    return parts;
}

bool has_outer_blank(std::string_view cell) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    return !cell.empty() && (blank(cell.front()) || blank(cell.back()));
}

std::string joined(std::span<const std::string_view> columns) {
    std::string names;
    for (const std::string_view column : columns) names += (names.empty() ? "" : ", ") + std::string(column);
    return names;
}

}  // namespace

std::vector<DataRow> parse_data_file(std::string_view text, std::span<const std::string_view> columns,
                                     std::string_view file) {
    const auto fail = [&](std::size_t line, const std::string& what) {
        throw std::runtime_error(std::string(file) + ", line " + std::to_string(line) + ": " + what);
    };
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // a byte-order mark some editors add
    std::vector<DataRow> rows;
    std::unordered_set<std::string_view> names;
    bool header_seen = false;
    std::size_t number = 0;
    for (std::string_view line : split(text, '\n')) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        // Notes are skipped before this check, so a note in another encoding does no harm.
        if (!is_valid_utf8(line)) fail(number, "not UTF-8");
        std::vector<std::string_view> cells = split(line, '\t');
        // The width is checked before the header is compared, because std::equal below reads one
        // column name per cell and would run past the end of a shorter list.
        if (cells.size() != columns.size())
            fail(number,
                 std::to_string(cells.size()) + " cells instead of " + std::to_string(columns.size()));
        if (!header_seen) {
            if (!std::equal(cells.begin(), cells.end(), columns.begin()))
                fail(number, "the header must name the columns " + joined(columns));
            header_seen = true;
            continue;
        }
        for (const std::string_view cell : cells)
            if (has_outer_blank(cell)) fail(number, "blank at the edge of \"" + std::string(cell) + "\"");
        if (cells.front().empty()) fail(number, "no " + std::string(columns.front()) + " cell");
        // Names are compared byte for byte, so "Home" and "home" are two rows. The set holds views
        // into the text, which stay valid when the cells are moved into the row below.
        if (!names.insert(cells.front()).second)
            // Appended, not "literal" + string: GCC 12 warns (wrongly) about the insert at -O3.
            fail(number, std::string("\"").append(cells.front()).append("\" given twice"));
        rows.push_back({number, std::move(cells)});
    }
    if (!header_seen) fail(number, "no header line");
    return rows;
}

std::string read_built_in_data_file(std::string_view name) {
    register_data_files();
    // The length is passed along because a string_view need not end in a NUL.
    QFile file(QStringLiteral(":/phrases/") +
               QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("the data file " + std::string(name) + " is missing from the program");
    const QByteArray data = file.readAll();
    return std::string(data.constData(), static_cast<std::size_t>(data.size()));
}

}  // namespace korvella
