#pragma once

#include <QStringList>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/value.h"

class QTableWidget;
class QWidget;

namespace korvella {

// Shown wherever a value is missing.
inline constexpr std::string_view EMPTY_MARK = "—";

// Code -> Russian label, kept in the order pages list the codes (combo boxes and the like).
class LabelTable {
  public:
    using Entry = std::pair<std::string, std::string>;

    LabelTable() = default;
    LabelTable(std::initializer_list<Entry> entries);

    // Adds the entries of `other`; a code already present keeps its place and takes the new label.
    void merge(const LabelTable& other);
    void set(const std::string& code, const std::string& label);

    // The label of `code`, or nullptr when the table has none.
    const std::string* find(std::string_view code) const;
    std::string label(std::string_view code, std::string_view fallback) const;

    const std::vector<Entry>& entries() const { return entries_; }
    std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
    std::vector<Entry>::const_iterator end() const { return entries_.end(); }
    std::size_t size() const { return entries_.size(); }

  private:
    std::vector<Entry> entries_;
};

extern const LabelTable ANIMAL_TYPE_LABELS;
extern const LabelTable SEX_LABELS;
extern const LabelTable STATUS_LABELS;
extern const LabelTable EVENT_LABELS;
extern const LabelTable DISPOSAL_LABELS;
extern const LabelTable METHOD_LABELS;
extern const LabelTable CALVING_EASE_LABELS;
extern const LabelTable DISEASE_SYSTEM_LABELS;
extern const LabelTable TREATMENT_OUTCOME_LABELS;
extern const LabelTable HISTORY_FIELD_LABELS;
// Every code label above in one table, plus the pregnancy-check result "doubtful".
extern const LabelTable CODE_LABELS;

// Label of a history details field that has none of its own.
inline constexpr std::string_view EXTRA_FIELD_LABEL = "Дополнительно";

// A real as the shortest text that reads back to it; a whole real keeps ".0" (12.0).
std::string number_text(double value);
// The text of a cell: "" for NULL, numbers in decimal form.
std::string cell_text(const Value& value);

// "d.m.yyyy" typed by the user -> "yyyy-mm-dd"; nothing for an empty or blank text.
// Throws DomainError for any other text or an impossible date.
std::optional<std::string> parse_user_date(const std::string& text);

// dd.MM.yyyy of a stored date or time stamp; "—" for an empty value; other texts unchanged.
std::string display_date(const Value& value);
// The Russian label of a code; "—" for an empty value; unknown codes unchanged.
std::string display_code(const Value& value);

// Puts one of the program's own words into the language shown.
using WordTranslator = std::function<std::string(const std::string&)>;

// One line of text for the details of a history entry: stored JSON text, a parsed record or a
// database cell. Keys keep the order in which they were stored. Never fails. The program's words
// (field and code labels) go through `words` when given; the farm's values stay as stored.
std::string format_history_details(const std::string& stored, const WordTranslator& words = {});
std::string format_history_details(const Value& stored, const WordTranslator& words = {});
std::string format_history_details(const nlohmann::ordered_json& record, const WordTranslator& words = {});

// "11 мес." or "3 г. 7 мес." from a birth date to today; "—" when unknown.
std::string age_text(const Value& birth_date);
// Days from the last calving to today ("0" on the day itself); "—" when unknown.
std::string lactation_days(const Value& last_calving_date);

// A read-only table with the given column headers, whole rows selected on click.
QTableWidget* table(const QStringList& headers, QWidget* parent = nullptr);
// Replaces the table's rows with final cells (the program's words already in the interface
// language, see set_table_cells); sorting is switched on afterwards, so the rows stand in the order of
// the header's sort indicator (for a new table: first column, descending, ties in given order).
void fill_table(QTableWidget* table, const std::vector<std::vector<Value>>& rows);

}  // namespace korvella

// The animal dialogs, so that every page finds them here.
#include "ui/herd/animal_card.h"
#include "ui/herd/animal_editor.h"
