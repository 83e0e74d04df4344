/*
 * Reads the sheet names, or the rows of one sheet, from an XLSX file held in memory. Such a file
 * is a ZIP package of XML parts: one class unpacks parts on demand and another streams through the
 * XML of a single part. Reading rows goes from the workbook part through its relationships to the
 * sheet's part, and loads the shared strings and date styles first, because cells refer to both by
 * index. Merged areas are filled in after all cells are known, and blank row ends and blank rows
 * are dropped. Problems found in the file are thrown as SpreadsheetError.
 */
#include "services/xlsx_reader.h"

#include <QByteArray>
#include <QDate>
#include <QXmlStreamReader>
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>

#include "services/backup_archive.h"
#include "services/services_backup.h"

namespace korvella::xlsx {

namespace {

using backup_detail::ZipReader;

constexpr const char* kNotWorkbook = "это не книга Excel (XLSX)";
constexpr const char* kDamaged = "книга Excel повреждена";
constexpr const char* kTooLarge = "книга Excel распаковывается в слишком большой объём";

[[noreturn]] void fail(const std::string& message) { throw SpreadsheetError(message); }

// The package opened once; each part is unpacked on demand against one budget for the whole file.
class Package {
  public:
    explicit Package(std::string_view bytes) {
        try {
            zip_ = ZipReader::open_memory(bytes);
        } catch (const BackupError&) {
            // The ZIP reader belongs to the backup code and throws that code's errors, so they are
            // translated here and in part().
            fail(kNotWorkbook);
        }
    }

    bool has(const std::string& name) const { return zip_->find(name) != nullptr; }

    // A missing part is no error at this level: required_part() turns it into one, while shared
    // strings and styles may be absent.
    std::optional<LargeBytes> part(const std::string& name) {
        const auto* member = zip_->find(name);
        if (!member) return std::nullopt;
        try {
            return zip_->read(*member, budget_);
        } catch (const BackupError& e) {
            // The two cases are told apart by the error's text: the budget message becomes
            // kTooLarge, and any other one means damage.
            if (std::string_view(e.what()) == backup_detail::kTooLarge) fail(kTooLarge);
            fail(kDamaged);
        }
    }

  private:
    std::unique_ptr<ZipReader> zip_;
    std::uint64_t budget_ = MAX_SHEET_UNPACKED_BYTES;
};

// A reader over a part; fails with the damaged-workbook message naming the part.
class Xml {
  public:
    // fromRawData does not copy, so `bytes` must outlive this object; callers keep the part in a
    // local declared before it.
    Xml(const LargeBytes& bytes, std::string part)
        : data_(QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()))),
          reader_(data_),
          part_(std::move(part)) {}

    // Moves to the next start element; false at the end of the part.
    bool next_start() {
        while (!reader_.atEnd()) {
            if (reader_.readNext() == QXmlStreamReader::StartElement) return true;
        }
        // atEnd() is also true after a parse error. Without this check a sheet cut off in the
        // middle would pass for a shorter one.
        check();
        return false;
    }
    // Inside an element whose children are each read whole with text(): moves to the next child;
    // false at the element's end.
    bool next_child() {
        while (!reader_.atEnd()) {
            const auto token = reader_.readNext();
            if (token == QXmlStreamReader::StartElement) return true;
            // This is the parent's own end tag, because text() has already consumed the child's. A
            // child left unread would end the loop too early, which is why read_cell reads even
            // the children it does not use.
            if (token == QXmlStreamReader::EndElement) return false;
        }
        check();
        return false;
    }
    QStringView name() const { return reader_.name(); }
    QString attribute(QStringView local_name) const {
        // Compares names without their namespace prefix, so `r:id` is found as "id". A missing
        // attribute gives an empty string, which toInt() turns into 0.
        for (const auto& a : reader_.attributes())
            if (a.name() == local_name) return a.value().toString();
        return {};
    }
    // All text inside the current element, nested runs included; phonetic runs left out.
    std::string text() {
        std::string out;
        // Starts at 1 for the element already entered and reaches 0 at its end tag. A string split
        // into the runs "A" and "B" comes out as "AB".
        int depth = 1;
        int skipping = 0;
        while (depth > 0 && !reader_.atEnd()) {
            const auto token = reader_.readNext();
            if (token == QXmlStreamReader::StartElement) {
                ++depth;
                // Counts the depth inside a phonetic run: rPh makes it 1, a t within it 2, and the
                // end tags bring it back to 0 exactly where the run closes.
                if (skipping || reader_.name() == u"rPh") ++skipping;
            } else if (token == QXmlStreamReader::EndElement) {
                --depth;
                if (skipping) --skipping;
            } else if (token == QXmlStreamReader::Characters && !skipping) {
                out += reader_.text().toString().toStdString();
            }
        }
        check();
        return out;
    }
  private:
    void check() const {
        if (reader_.hasError()) fail(std::string(kDamaged) + " (" + part_ + ")");
    }

    // Must stay declared before reader_, which is constructed from it; members are initialised in
    // order of declaration.
    QByteArray data_;
    QXmlStreamReader reader_;
    std::string part_;
};

struct SheetEntry {
    std::string name;
    std::string rel_id;
};

struct WorkbookInfo {
    std::vector<SheetEntry> sheets;
    bool date1904 = false;
};

LargeBytes required_part(Package& p, const std::string& name) {
    auto bytes = p.part(name);
    if (!bytes) fail(kNotWorkbook);
    return std::move(*bytes);
}

WorkbookInfo read_workbook(Package& p) {
    const LargeBytes bytes = required_part(p, "xl/workbook.xml");
    Xml xml(bytes, "xl/workbook.xml");
    WorkbookInfo info;
    while (xml.next_start()) {
        if (xml.name() == u"sheet") {
            info.sheets.push_back({xml.attribute(u"name").toStdString(), xml.attribute(u"id").toStdString()});
        } else if (xml.name() == u"workbookPr") {
            const QString v = xml.attribute(u"date1904");
            info.date1904 = v == u"1" || v == u"true";
        }
    }
    // Guarantees at least one sheet, which read_rows relies on when it takes front().
    if (info.sheets.empty()) fail(kNotWorkbook);
    return info;
}

// The part a relationship of the workbook points to: relative to xl/, or absolute from the root.
std::string sheet_part(Package& p, const std::string& rel_id) {
    const LargeBytes bytes = required_part(p, "xl/_rels/workbook.xml.rels");
    Xml xml(bytes, "xl/_rels/workbook.xml.rels");
    while (xml.next_start()) {
        if (xml.name() != u"Relationship" || xml.attribute(u"Id").toStdString() != rel_id) continue;
        std::string target = xml.attribute(u"Target").toStdString();
        // Names in the ZIP have no leading slash: "/xl/worksheets/sheet1.xml" loses it, and
        // "worksheets/sheet1.xml" gets "xl/" in front.
        if (target.starts_with('/')) return target.substr(1);
        return "xl/" + target;
    }
    fail(kNotWorkbook);
}

// Cells refer to a string by its position here, so each si element adds an entry even when its
// text is empty.
std::vector<std::string> read_shared_strings(Package& p) {
    std::vector<std::string> out;
    const auto bytes = p.part("xl/sharedStrings.xml");
    if (!bytes) return out;
    Xml xml(*bytes, "xl/sharedStrings.xml");
    while (xml.next_start())
        if (xml.name() == u"si") out.push_back(xml.text());
    return out;
}

// These ids are built into the format and need no numFmt entry with a code to examine, so they are
// recognised by number. The time-only formats 18 to 21 are left out and stay numbers.
bool builtin_date_format(int id) {
    return (id >= 14 && id <= 17) || id == 22 || (id >= 27 && id <= 36) || (id >= 50 && id <= 58);
}

// A custom number format shows a date when, outside quoted texts, escapes and [..] sections, it
// has a day or a year part.
bool custom_date_format(const QString& code) {
    // "dd.mm.yyyy" is a date at its first letter. The d in "[Red]0" does not count, nor does one
    // in a quoted unit. An "m" alone decides nothing because it also means minutes, so "mm:ss"
    // stays a number.
    bool quoted = false;
    int bracket = 0;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (c == u'"') {
            quoted = !quoted;
        } else if (quoted) {
            continue;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            // The character after any of these three is a literal, a width or a filler, never a
            // date part.
            ++i;
        } else if (c == u'[') {
            ++bracket;
        } else if (c == u']') {
            // A stray "]" must not take the count below zero, or the rest of the code would be
            // ignored as if inside brackets.
            bracket = std::max(0, bracket - 1);
        } else if (!bracket) {
            const QChar l = c.toLower();
            if (l == u'd' || l == u'y') return true;
        }
    }
    return false;
}

// For each cell style index: whether it shows its number as a date.
std::vector<bool> read_date_styles(Package& p) {
    std::vector<bool> out;
    const auto bytes = p.part("xl/styles.xml");
    if (!bytes) return out;
    Xml xml(*bytes, "xl/styles.xml");
    std::set<int> custom_dates;
    // xf elements also occur under cellStyleXfs, but a cell's style index counts only those under
    // cellXfs; taking both would shift every index.
    bool in_cell_xfs = false;
    while (xml.next_start()) {
        const QStringView n = xml.name();
        if (n == u"numFmt") {
            // Number formats precede cellXfs in the styles part, so this set is complete before
            // the first xf looks an id up.
            if (custom_date_format(xml.attribute(u"formatCode"))) custom_dates.insert(xml.attribute(u"numFmtId").toInt());
        } else if (n == u"cellXfs") {
            in_cell_xfs = true;
        } else if (n == u"cellStyleXfs" || n == u"dxfs" || n == u"cellStyles") {
            in_cell_xfs = false;
        } else if (n == u"xf" && in_cell_xfs) {
            const int id = xml.attribute(u"numFmtId").toInt();
            out.push_back(builtin_date_format(id) || custom_dates.count(id) > 0);
        }
    }
    return out;
}

struct CellRef {
    int row = 0;     // from 1
    int column = 0;  // from 0
};

// "AB12" -> column 27, row 12; parts that are missing stay 0.
CellRef parse_ref(const QString& ref) {
    CellRef out;
    int column = 0;
    qsizetype i = 0;
    for (; i < ref.size() && ref[i].isLetter(); ++i) {
        // Base 26 without a zero digit: for "AB", A gives 1, then 1 * 26 + 2 = 28, and less one
        // that is column 27.
        column = column * 26 + (ref[i].toUpper().unicode() - u'A' + 1);
        // Stops a long run of letters before the multiplication can overflow an int.
        if (column > 1 << 20) fail(kDamaged);
    }
    // Without letters this is -1, which read_cell takes as "the next column" and spread_merges as
    // "no source".
    out.column = column - 1;
    out.row = ref.mid(i).toInt();
    return out;
}

struct Area {
    CellRef first;
    CellRef last;
};

class SheetReader {
  public:
    SheetReader(const std::vector<std::string>& strings, const std::vector<bool>& date_styles, bool date1904)
        : strings_(strings), date_styles_(date_styles), date1904_(date1904) {}

    std::vector<SheetRow> read(const LargeBytes& bytes, const std::string& part) {
        Xml xml(bytes, part);
        while (xml.next_start()) {
            const QStringView n = xml.name();
            if (n == u"row") {
                start_row(xml);
            } else if (n == u"c") {
                read_cell(xml);
            } else if (n == u"mergeCell") {
                const QString ref = xml.attribute(u"ref");
                const auto colon = ref.indexOf(u':');
                if (colon > 0) merges_.push_back({parse_ref(ref.left(colon)), parse_ref(ref.mid(colon + 1))});
            }
        }
        // The mergeCell elements follow the rows in a sheet, and an area may cover several rows,
        // so spreading waits until everything is read.
        spread_merges();
        std::vector<SheetRow> out;
        // The map yields rows in sheet order. Only blanks at the end are cut; those in between
        // stay, so a cell's index is still its column.
        for (auto& [line, cells] : rows_) {
            while (!cells.empty() && cells.back().is_blank()) cells.pop_back();
            if (!cells.empty()) out.push_back({line, std::move(cells)});
        }
        return out;
    }

  private:
    void start_row(Xml& xml) {
        const int r = xml.attribute(u"r").toInt();
        // The row number is optional; without it the row follows the previous one. Resetting
        // column_ to -1 puts a first cell without a reference in column 0.
        row_ = r > 0 ? r : row_ + 1;
        column_ = -1;
    }

    void read_cell(Xml& xml) {
        const QString ref = xml.attribute(u"r");
        // A cell without a reference follows its neighbour: after C5 it lands in row 5, column 3.
        const CellRef at = ref.isEmpty() ? CellRef{row_, column_ + 1} : parse_ref(ref);
        if (at.row > 0) row_ = at.row;
        column_ = at.column < 0 ? column_ + 1 : at.column;
        const QString type = xml.attribute(u"t");
        const int style = xml.attribute(u"s").toInt();
        std::optional<std::string> value;
        std::optional<std::string> inline_text;
        while (xml.next_child()) {
            if (xml.name() == u"v") {
                value = xml.text();
            } else if (xml.name() == u"is") {
                inline_text = xml.text();
            } else {
                xml.text();  // a formula or an extension: its text is not a value
            }
        }
        SheetCell cell = make_cell(type, style, value, inline_text);
        // Cells that carry only formatting leave before the limits are applied, so a styled but
        // empty area far to the right or below does not trip them.
        if (cell.is_blank()) return;
        if (static_cast<std::size_t>(column_) >= MAX_SHEET_COLUMNS)
            fail("слишком много столбцов (больше " + std::to_string(MAX_SHEET_COLUMNS) + ")");
        auto [it, fresh] = rows_.try_emplace(row_);
        // Counts rows that hold a value, not row numbers, and lets one more than MAX_SHEET_ROWS
        // through.
        if (fresh && rows_.size() > MAX_SHEET_ROWS + 1)
            fail("слишком много строк (больше " + std::to_string(MAX_SHEET_ROWS) + ")");
        auto& cells = it->second;
        if (cells.size() <= static_cast<std::size_t>(column_)) cells.resize(static_cast<std::size_t>(column_) + 1);
        cells[static_cast<std::size_t>(column_)] = std::move(cell);
    }

    SheetCell make_cell(const QString& type, int style, const std::optional<std::string>& value,
                        const std::optional<std::string>& inline_text) const {
        if (type == u"inlineStr") return inline_text ? SheetCell::of_text(*inline_text) : SheetCell{};
        if (!value) return {};
        if (type == u"s") {
            bool ok = false;
            const auto index = QString::fromStdString(*value).toULongLong(&ok);
            // A shared string index that is not a number or lies past the list has no text to
            // show, so the workbook counts as damaged.
            if (!ok || index >= strings_.size()) fail(kDamaged);
            return SheetCell::of_text(strings_[static_cast<std::size_t>(index)]);
        }
        if (type == u"str" || type == u"e") return SheetCell::of_text(*value);
        if (type == u"b") return SheetCell::of_bool(*value == "1" || *value == "true");
        // The value is ISO 8601 text, possibly with a time: "2024-05-01T08:30:00" keeps
        // "2024-05-01".
        if (type == u"d") return SheetCell::of_date(value->substr(0, 10));
        bool ok = false;
        const double number = QString::fromStdString(*value).toDouble(&ok);
        if (!ok) fail(kDamaged);
        const bool dated = style >= 0 && static_cast<std::size_t>(style) < date_styles_.size() &&
                           date_styles_[static_cast<std::size_t>(style)];
        // A serial that serial_date cannot turn into a day falls through and is kept as a plain
        // number.
        if (dated)
            if (auto iso = serial_date(number, date1904_)) return SheetCell::of_date(*iso);
        return SheetCell::of_number(number);
    }

    // A merged area keeps its value in its first cell only; every other cell of the area that lies
    // in a row of the sheet gets it too, so a group written once for several animals reaches each.
    void spread_merges() {
        for (const Area& a : merges_) {
            const auto source_row = rows_.find(a.first.row);
            if (source_row == rows_.end() || a.first.column < 0 ||
                static_cast<std::size_t>(a.first.column) >= source_row->second.size())
                continue;
            // A copy, not a reference: the loop below may resize this very row and move its cells.
            const SheetCell value = source_row->second[static_cast<std::size_t>(a.first.column)];
            // An area may span whole rows; capping it keeps the resize below within the column
            // limit.
            const int last_column = std::min<int>(a.last.column, static_cast<int>(MAX_SHEET_COLUMNS) - 1);
            // Visits only rows already in the map. With A2:A4 merged and no row 3 stored, rows 2
            // and 4 get the value and row 3 is not created.
            for (auto it = rows_.lower_bound(a.first.row); it != rows_.end() && it->first <= a.last.row; ++it) {
                auto& cells = it->second;
                if (cells.size() <= static_cast<std::size_t>(last_column))
                    cells.resize(static_cast<std::size_t>(last_column) + 1);
                for (int c = a.first.column; c <= last_column; ++c)
                    if (cells[static_cast<std::size_t>(c)].is_blank()) cells[static_cast<std::size_t>(c)] = value;
            }
        }
    }

    // Held by reference, so both lists must outlive the reader; read_rows keeps them as locals.
    const std::vector<std::string>& strings_;
    const std::vector<bool>& date_styles_;
    bool date1904_;
    std::map<int, std::vector<SheetCell>> rows_;
    std::vector<Area> merges_;
    int row_ = 0;
    int column_ = -1;
};

}  // namespace

std::vector<std::string> sheet_names(std::string_view bytes) {
    Package p(bytes);
    std::vector<std::string> out;
    for (const auto& s : read_workbook(p).sheets) out.push_back(s.name);
    return out;
}

std::vector<SheetRow> read_rows(std::string_view bytes, const std::optional<std::string>& sheet) {
    Package p(bytes);
    const WorkbookInfo info = read_workbook(p);
    const SheetEntry* chosen = &info.sheets.front();
    if (sheet) {
        // The match is exact, case included; of two sheets with the same name the first is taken.
        const auto it = std::find_if(info.sheets.begin(), info.sheets.end(),
                                     [&](const SheetEntry& s) { return s.name == *sheet; });
        if (it == info.sheets.end()) fail("в книге нет листа «" + *sheet + "»");
        chosen = &*it;
    }
    const std::string part = sheet_part(p, chosen->rel_id);
    if (!p.has(part)) fail(kNotWorkbook);
    const std::vector<std::string> strings = read_shared_strings(p);
    const std::vector<bool> date_styles = read_date_styles(p);
    const LargeBytes bytes_of_sheet = required_part(p, part);
    return SheetReader(strings, date_styles, info.date1904).read(bytes_of_sheet, part);
}

std::optional<std::string> serial_date(double serial, bool date1904) {
    // NaN would pass both comparisons, hence isfinite. In the 1900 system 2958465 is 9999-12-31,
    // the last day with a four-digit year.
    if (!std::isfinite(serial) || serial < 1 || serial >= 2958466) return std::nullopt;
    // The fraction is the time of day and is dropped: 45413.75 becomes 45413, which is 2024-05-01.
    const auto days = static_cast<qint64>(std::floor(serial));
    QDate date;
    if (date1904)
        date = QDate(1904, 1, 1).addDays(days);
    else if (days < 60)
        date = QDate(1899, 12, 31).addDays(days);
    else if (days == 60)
        return std::nullopt;  // 29.02.1900, a day that never was
    else
        date = QDate(1899, 12, 30).addDays(days);
    // The 1900 system counts a 29 February 1900 that did not exist, so later serials use a base
    // one day earlier: 59 gives 1900-02-28 and 61 gives 1900-03-01.
    return date.toString(u"yyyy-MM-dd").toStdString();
}

}  // namespace korvella::xlsx
