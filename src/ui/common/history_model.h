#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ui/common/read_only_table_model.h"

class QTableView;

namespace korvella {

// How a history column after the date shows its value.
enum class HistoryCell {
    Litres,  // one decimal
    Count,   // a whole number; 0 or none shows as an empty cell
    Text,
    Date,  // a text as given that sorts as a date when it shows one (dd.mm.yyyy), like a table cell
};

// The rows of a history, kept compact because a five-year farm has more than a hundred thousand
// control milkings: a date as a day number, every other cell as a number, a text cell as the index
// of its text among the distinct texts. Cell texts are made only when the view asks for them.
class HistoryRows {
  public:
    explicit HistoryRows(std::vector<HistoryCell> cells)
        : cells_(std::move(cells)), last_texts_(cells_.size()) {}
    // Not copied: a copy would compare its texts with the original's.
    HistoryRows(const HistoryRows&) = delete;
    HistoryRows& operator=(const HistoryRows&) = delete;
    HistoryRows(HistoryRows&&) = default;
    HistoryRows& operator=(HistoryRows&&) = default;

    // Room for `rows` rows, so that a large history is not copied as it grows.
    void reserve(std::size_t rows) {
        records_.reserve(rows);
        values_.reserve(rows * cells_.size());
    }
    // Starts a row: the record it stands for, its stored date and the group it belongs to (such as
    // its animal, for a patch to find). Then one add_* per column after the date, in column order.
    void start_row(std::int64_t record, std::string_view stored_date, std::int64_t group = 0);
    void add_number(double value) { values_.push_back(value); }
    // A missing count is passed as 0.
    void add_count(std::int64_t value) { values_.push_back(static_cast<double>(value)); }
    void add_text(std::string_view text);  // for a Text or a Date cell

    std::size_t size() const { return records_.size(); }

    // Puts the rows newest stored date first and, within a date, in the order of the texts of
    // column `cell` (counted after the date) as the database orders texts: by their UTF-8 bytes.
    // Sorting here is cheaper than letting the database sort every column of a large history.
    void order_newest_first_then_by(std::size_t cell);
    // Puts the rows newest stored date first; rows of one date keep the order they were added in.
    void order_newest_first();

    // The rows read again for a patch, and the rows they replace: those of `records` and those of
    // `groups`, both ascending.
    struct Patch {
        HistoryRows& fresh;
        const std::vector<std::int64_t>& records;
        const std::vector<std::int64_t>& groups;
    };
    // Mends rows kept in order_newest_first_then_by(cell), with records of one date and text in
    // ascending order: takes out the rows the patch replaces and puts each of its fresh rows in its
    // place. A history of a hundred thousand rows is not read again for a few changed ones.
    void patch_newest_first_then_by(const Patch& patch, std::size_t cell);
    // The same for rows kept newest first, those of one date in the order `before(record, record)`.
    void patch_newest_first(const Patch& patch, bool (*before)(std::int64_t, std::int64_t));

  private:
    friend class HistoryModel;
    // A stored date that is a plain ISO day is kept as its day number; anything else as a text.
    struct Record {
        std::int64_t record;
        std::int64_t group;
        std::int32_t day;        // Julian day, or -1 - (index of the stored text) when no plain date
        std::int32_t first = 0;  // index of the row's first value
    };
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };

    using TextEntry = std::pair<const std::string, std::int32_t>;
    const TextEntry& text_entry(std::string_view text);
    std::int32_t text_index(std::string_view text) { return text_entry(text).second; }
    // Negative when `a` has the newer stored date, positive when `b` has, 0 for the same date.
    int newest_first(const Record& a, const Record& b) const;
    // The stored date of a row as UTF-8, as the database compares it.
    std::string stored_date(const Record& record) const;
    // Takes over the rows of `fresh`, each put after the rows of newer dates and of its date that
    // `same_date_before` puts first.
    void insert_in_order(HistoryRows fresh, const std::function<bool(const Record&, const Record&)>& same_date_before);
    void drop_replaced(const Patch& patch);
    QByteArray text_bytes(const Record& record, std::size_t cell) const;
    // Drops the values of rows taken out once they are most of what is kept.
    void compact_values();

    std::vector<HistoryCell> cells_;
    std::vector<Record> records_;
    std::vector<double> values_;
    std::vector<QString> texts_;
    std::unordered_map<std::string, std::int32_t, TextHash, std::equal_to<>> text_indexes_;
    // Consecutive rows mostly repeat a column's text (the event, the category, an empty note): the
    // last text of each column is compared before the table of texts is searched.
    std::vector<const TextEntry*> last_texts_;
};

// A read-only history of many rows. The view asks only for what it shows, which item widgets cannot
// do at this size. The date column shows dd.mm.yyyy and sorts by the stored date, so the initial
// descending order puts the newest day on top; a Date column sorts as dates (cell_less, its key also
// given for SORT_KEY_ROLE); the other columns sort by their text. Sorting is stable. Headers are
// translated into the interface language.
class HistoryModel : public ReadOnlyTableModel {
  public:
    // What the first cell carries for Qt::UserRole: the row's record, or its stored date as text.
    enum class Carries { Record, StoredDate };

    HistoryModel(QStringList headers, std::vector<HistoryCell> cells, Carries carries, QObject* parent);

    // Empty rows shaped for this model's columns.
    HistoryRows make_rows() const { return HistoryRows(cells_); }
    void set_rows(HistoryRows rows);
    // Mends the rows with `patch(rows)`, one of HistoryRows' patches, keeping the shown order.
    template <class Mend>
    void patch_rows(Mend mend) {
        beginResetModel();
        mend(rows_);
        reorder();
        endResetModel();
    }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    void sort(int column, Qt::SortOrder order) override;

  private:
    using Record = HistoryRows::Record;
    QString stored_date(const Record& record) const;
    QString cell(const Record& record, int column) const;
    bool is_date_cell(int column) const;
    void sort_rows();
    void reorder();

    std::vector<HistoryCell> cells_;
    Carries carries_;
    HistoryRows rows_;
    std::vector<std::int32_t> order_;  // shown row -> stored row
    int sort_column_ = 0;
    Qt::SortOrder sort_order_ = Qt::DescendingOrder;
};

// A history table over its own HistoryModel: read-only, whole rows selected, alternating colours,
// columns sized to their contents with the last one stretched, sorted by a header click; newest date
// first until then.
QTableView* history_view(const QStringList& headers, std::vector<HistoryCell> cells,
                         HistoryModel::Carries carries);

}  // namespace korvella
