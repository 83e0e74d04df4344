/*
 * Holds the steps shared by sheet imports: matching column headers to fields, reading cells, and
 * trying a row's work so that it can be undone. Headers and code words are compared by header_key,
 * so case and punctuation do not matter. guess_mapping proposes a mapping and check_mapping
 * validates one; MappedRow then relies on its indexes being in range. The cell readers treat a
 * missing cell as an empty one and throw DomainError for content they cannot read.
 */
#include "services/import_table.h"

#include <QDate>
#include <QRegularExpression>
#include <QString>
#include <charconv>
#include <cmath>
#include <map>

#include "core/clock.h"
#include "core/phrase_table.h"
#include "core/text.h"
#include "services/xlsx_reader.h"

namespace korvella {

namespace {

// Headers compare without case, punctuation and extra blanks: "Инв. №:" matches "инв №".
std::string header_key(const std::string& text) {
    QString out;
    for (const QChar c : QString::fromStdString(text).toCaseFolded()) {
        // The sign № is neither a letter nor a number to Qt, so it is kept by name. An underscore
        // becomes a blank, which lets "pregnant_heifer" match "Pregnant heifer". The letters ё and
        // е stay different, so both spellings need their own entry.
        if (c.isLetterOrNumber() || c == u'№')
            out += c;
        else
            out += u' ';
    }
    return out.simplified().toStdString();
}

// A field answers to its label and Russian synonyms, their translations into each phrase language,
// its English names and its own key, so a header may hold any of these.
std::vector<std::string> field_keys(const ImportField& field) {
    std::vector<std::string> out;
    std::vector<std::string> russian = field.russian;
    russian.insert(russian.begin(), field.label);
    for (const std::string& ru : russian) {
        out.push_back(header_key(ru));
        for (const auto language : PHRASE_LANGUAGES) out.push_back(header_key(translate_text(language, ru)));
    }
    for (const std::string& en : field.english) out.push_back(header_key(en));
    out.push_back(header_key(field.key));
    return out;
}

std::string quoted(const std::string& text) { return "«" + text + "»"; }

// Years up to the current one fall in this century, later ones in the last: if this year ends in
// 30, then 30 gives 2030 and 31 gives 1931.
int two_digit_year(int yy) {
    const int this_year = clock::local_now().date().year() % 100;
    return yy <= this_year ? 2000 + yy : 1900 + yy;
}

std::optional<std::string> text_date(const std::string& text) {
    static const QRegularExpression dotted(QStringLiteral("^(\\d{1,2})\\.(\\d{1,2})\\.(\\d{2}|\\d{4})$"));
    static const QRegularExpression iso(QStringLiteral("^(\\d{4})-(\\d{1,2})-(\\d{1,2})$"));
    static const QRegularExpression serial(QStringLiteral("^\\d{1,7}$"));
    const QString t = QString::fromStdString(text);
    QDate date;
    if (const auto m = dotted.match(t); m.hasMatch()) {
        int year = m.captured(3).toInt();
        if (m.captured(3).size() == 2) year = two_digit_year(year);
        date = QDate(year, m.captured(2).toInt(), m.captured(1).toInt());
    } else if (const auto m = iso.match(t); m.hasMatch()) {
        date = QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    } else if (serial.match(t).hasMatch()) {
        // A text of one to seven digits is read as a spreadsheet day number, just like a number
        // cell. Eight digits in a row match no pattern and are not recognised.
        return xlsx::serial_date(t.toDouble());
    }
    // Catches both a text that matched no pattern, as `date` is then still the invalid default,
    // and an impossible day such as 31.02.2024.
    if (!date.isValid()) return std::nullopt;
    return date.toString(u"yyyy-MM-dd").toStdString();
}

}  // namespace

ColumnMapping guess_mapping(const std::vector<std::string>& headers, const std::vector<ImportField>& fields) {
    std::map<std::string, std::size_t> field_of_key;
    // emplace keeps the first entry, so a word shared by two fields belongs to the one listed
    // earlier.
    for (std::size_t f = 0; f < fields.size(); ++f)
        for (const std::string& key : field_keys(fields[f])) field_of_key.emplace(key, f);
    ColumnMapping mapping(headers.size());
    std::vector<bool> taken(fields.size(), false);
    for (std::size_t c = 0; c < headers.size(); ++c) {
        const auto it = field_of_key.find(header_key(headers[c]));
        // The leftmost matching column gets the field. Later columns for the same field stay
        // unmapped, so a guess never uses one field twice.
        if (it == field_of_key.end() || taken[it->second]) continue;
        mapping[c] = it->second;
        taken[it->second] = true;
    }
    return mapping;
}

void check_mapping(const ColumnMapping& mapping, std::size_t columns, const std::vector<ImportField>& fields,
                   const std::vector<std::size_t>& required) {
    if (mapping.size() != columns) throw DomainError("Сопоставление столбцов не подходит к файлу");
    std::vector<int> uses(fields.size(), 0);
    for (const auto& f : mapping) {
        if (!f) continue;
        // The range is checked before `uses` is indexed, and MappedRow depends on it later, as it
        // indexes the fields without a check.
        if (*f >= fields.size()) throw DomainError("Сопоставление столбцов не подходит к файлу");
        if (++uses[*f] > 1) throw DomainError("Поле выбрано для нескольких столбцов: " + fields[*f].label);
    }
    for (const std::size_t f : required)
        if (uses[f] == 0) throw DomainError("Выберите столбец для поля: " + fields[f].label);
}

// The code itself is among the words, so values already stored as codes are recognised. If two
// entries share a word, the earlier one wins, because code() scans in order.
CodeWords::CodeWords(const std::vector<Entry>& entries) {
    for (const Entry& e : entries) {
        std::vector<std::string> words = {e.code, e.label};
        for (const auto language : PHRASE_LANGUAGES) words.push_back(translate_text(language, e.label));
        words.insert(words.end(), e.extra.begin(), e.extra.end());
        for (const std::string& w : words) keys_.emplace_back(header_key(w), e.code);
    }
}

std::string CodeWords::code(const std::string& text) const {
    const std::string key = header_key(text);
    for (const auto& [k, code] : keys_)
        if (k == key) return code;
    return trimmed(text);
}

// Keeps pointers to the row's cells, so the row must outlive this object. A row shorter than the
// mapping simply lacks its last cells, and cell() returns null for them.
MappedRow::MappedRow(const SheetRow& row, const ColumnMapping& mapping, const std::vector<ImportField>& fields)
    : line_(row.line) {
    for (std::size_t c = 0; c < mapping.size() && c < row.cells.size(); ++c)
        if (mapping[c]) cells_.emplace_back(fields[*mapping[c]].key, &row.cells[c]);
}

const SheetCell* MappedRow::cell(const std::string& key) const {
    for (const auto& [k, cell] : cells_)
        if (k == key) return cell;
    return nullptr;
}

// Looks at mapped columns only: a row filled just in columns that no field uses counts as blank.
bool MappedRow::blank() const {
    for (const auto& entry : cells_)
        if (!entry.second->is_blank()) return false;
    return true;
}

std::string cell_text(const SheetCell* cell) { return cell ? trimmed(cell->shown()) : std::string(); }

// Returns nothing only for a missing or blank cell; a filled cell that gives no date throws, so
// callers can tell "not given" from "unreadable".
std::optional<std::string> cell_date(const SheetCell* cell) {
    if (!cell || cell->is_blank()) return std::nullopt;
    std::optional<std::string> iso;
    if (cell->kind == SheetCell::Kind::date)
        iso = cell->text;
    else if (cell->kind == SheetCell::Kind::number)
        iso = xlsx::serial_date(cell->number);
    else
        iso = text_date(trimmed(cell->text));
    if (!iso) throw DomainError("Дата не распознана: " + quoted(cell_text(cell)));
    return iso;
}

std::optional<double> cell_number(const SheetCell* cell) {
    if (!cell || cell->is_blank()) return std::nullopt;
    if (cell->kind == SheetCell::Kind::number) return cell->number;
    std::string text;
    for (const char c : trimmed(cell->text))
        if (c != ' ') text += c == ',' ? '.' : c;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check refuses trailing text such as "12 kg", and isfinite refuses "inf" and "nan",
    // which from_chars accepts as numbers.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        throw DomainError("Значение не является числом: " + quoted(cell_text(cell)));
    return value;
}

std::optional<std::string> refusal_in_savepoint(Connection& c, const std::function<void()>& work) {
    c.execute("SAVEPOINT import_row");
    try {
        work();
    } catch (const DomainError& e) {
        // ROLLBACK TO undoes the work but leaves the savepoint open, so RELEASE must follow or
        // savepoints would pile up row by row. Exceptions other than DomainError pass through with
        // it still open, leaving the undoing to the enclosing transaction.
        c.execute("ROLLBACK TO import_row");
        c.execute("RELEASE import_row");
        return std::string(e.what());
    }
    c.execute("RELEASE import_row");
    return std::nullopt;
}

}  // namespace korvella
