/*
 * Builds the tables that are exported, one from the animals in the database and one from a
 * finished report. Cells are typed here, so dates and numbers reach the spreadsheet as such and
 * not as texts. Both builders translate titles, headers and coded words into the chosen language,
 * and both take a text for a date only if it names a real calendar day. No file is written here.
 */
#include "services/table_export.h"

#include <QDate>
#include <QString>
#include <cstdlib>
#include <set>

#include "core/phrase_table.h"

namespace korvella {

namespace {

// A stored value that is no real date, such as "2023-02-30", is kept as text, so the export does
// not lose it.
SheetCell date_or_empty(const std::optional<std::string>& iso) {
    if (!iso) return {};
    if (auto real = real_iso_date(*iso)) return SheetCell::of_date(*real);
    return SheetCell::of_text(*iso);
}

SheetCell text_or_empty(const std::string& text) {
    return text.empty() ? SheetCell{} : SheetCell::of_text(text);
}

// The columns a report pre-formats as texts with one decimal.
std::set<std::size_t> decimal_columns(const std::string& report_type) {
    if (report_type == "milk") return {1, 3, 4, 5};
    if (report_type == "milk_control") return {2, 3, 4, 5};
    return {};
}

SheetCell report_cell(const ReportData& data, std::size_t column, const Value& v, bool decimal,
                      const std::string& language) {
    if (std::holds_alternative<std::nullptr_t>(v)) return {};
    if (const auto* i = std::get_if<std::int64_t>(&v)) return SheetCell::of_number(static_cast<double>(*i));
    if (const auto* d = std::get_if<double>(&v)) return SheetCell::of_number(*d);
    const std::string& text = std::get<std::string>(v);
    // This must come before the number check: strtod on an empty text stops at once on the
    // terminating zero, and the cell would become 0.
    if (text.empty()) return {};
    if (decimal) {
        char* end = nullptr;
        const double number = std::strtod(text.c_str(), &end);
        // The text counts as a number only if strtod used all of it. A dash in place of a figure
        // fails this and goes on as text.
        if (end && *end == '\0') return SheetCell::of_number(number);
    }
    if (auto iso = real_iso_date(text)) return SheetCell::of_date(*iso);
    // A text for which report_word finds nothing is exported unchanged.
    return SheetCell::of_text(report_word(data, column, text, language).value_or(text));
}

}  // namespace

std::optional<std::string> real_iso_date(const std::string& text) {
    // The length check also makes the two index reads valid. The shape alone is not enough:
    // "2023-02-29" passes here and is refused by QDate.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    const QDate d = QDate::fromString(QString::fromStdString(text), u"yyyy-MM-dd");
    if (!d.isValid()) return std::nullopt;
    return text;
}

SheetTable herd_sheet(const Database& db, const std::string& language, const std::vector<std::int64_t>& ids) {
    SheetTable t;
    t.title = translate_text(language, "Стадо");
    for (const char* h :
         {"Бирка", "Категория", "Пол", "Дата рождения", "Порода", "Номер стада", "Группа", "Бирка матери",
          "Бирка отца", "Дата поступления", "Источник", "Примечание", "Репр. статус", "Мол. статус"})
        t.headers.push_back(translate_text(language, h));
    std::vector<Row> rows;
    // No ids means the whole herd without disposed animals. Chosen ids are not filtered that way,
    // so a disposed animal asked for by id is exported.
    if (ids.empty()) {
        rows = db.fetchall("SELECT * FROM animals WHERE is_disposed = 0 ORDER BY tag");
    } else {
        // One read of the chosen ids through a temporary list, not one query per animal.
        rows = db.read_transaction([&](Connection& c) {
            c.execute("CREATE TEMP TABLE export_ids(id INTEGER PRIMARY KEY)");
            // The ids 7, 7, 9 give two rows, since a repeated id is ignored. An id without an
            // animal drops out in the join, and the order of the ids does not matter because the
            // result is sorted by tag.
            for (const std::int64_t id : ids)
                c.execute("INSERT OR IGNORE INTO export_ids(id) VALUES (?)", {id});
            auto out =
                c.fetchall("SELECT a.* FROM animals a JOIN export_ids e ON e.id = a.id ORDER BY a.tag");
            // A temporary table lives as long as its connection, so leaving it would make the next
            // CREATE on that connection fail.
            c.execute("DROP TABLE export_ids");
            return out;
        });
    }
    const auto label = [&](const std::string& code) {
        return code.empty() ? SheetCell{}
                            : SheetCell::of_text(translate_text(language, reporting::label_or_text(code)));
    };
    for (const Row& r : rows) {
        t.rows.push_back(
            {0,
             {SheetCell::of_text(r.text("tag")), label(r.text("animal_type")), label(r.text("sex")),
              date_or_empty(r.opt_text("birth_date")), text_or_empty(r.text("breed")),
              text_or_empty(r.text("herd_no")), text_or_empty(r.text("group_name")),
              text_or_empty(r.text("mother_tag")), text_or_empty(r.text("father_tag")),
              date_or_empty(r.opt_text("arrival_date")), text_or_empty(r.text("source")),
              text_or_empty(r.text("note")), label(r.text("repro_status")), label(r.text("milk_status"))}});
    }
    return t;
}

SheetTable report_sheet(const std::string& report_type, const ReportData& data, const std::string& language) {
    SheetTable t;
    t.title = translate_text(language, data.title);
    for (const std::string& h : data.headers) t.headers.push_back(translate_text(language, h));
    const std::set<std::size_t> decimals = decimal_columns(report_type);
    for (const auto& row : data.rows) {
        SheetRow out;
        for (std::size_t c = 0; c < row.size(); ++c)
            out.cells.push_back(report_cell(data, c, row[c], decimals.count(c) > 0, language));
        t.rows.push_back(std::move(out));
    }
    // An empty row sets the summary apart from the data; each summary line then fills only the
    // first column.
    if (!data.summary.empty()) t.rows.push_back({});
    for (const std::string& line : data.summary)
        t.rows.push_back({0, {SheetCell::of_text(translate_text(language, line))}});
    return t;
}

// The parts "herd" and "2024" give "herd_2024.csv". Empty parts at the start add no underscore,
// but a later empty one still does.
std::string export_file_name(const std::vector<std::string>& parts, SheetFormat format) {
    std::string name;
    for (const std::string& p : parts) name += (name.empty() ? "" : "_") + p;
    return name + (format == SheetFormat::xlsx ? ".xlsx" : ".csv");
}

}  // namespace korvella
