#include "ui/common/history_model.h"

#include <QDate>
#include <QHeaderView>
#include <QTableView>
#include <algorithm>
#include <numeric>

#include "constants.h"
#include "core/phrase_table.h"
#include "ui/common/animal_ui.h"
#include "ui/common/runtime_translate.h"
#include "ui/common/table_look.h"
#include "ui/common/widget_helpers.h"

namespace korvella {

namespace {

// The digits of text[from, from + count) as a number; -1 when any is no digit.
int digits(std::string_view text, std::size_t from, std::size_t count) {
    int value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// The day of a stored date written exactly as yyyy-mm-dd; 0 for anything else. Read by hand: it runs
// once per row of the largest history.
std::int32_t plain_day(std::string_view stored) {
    if (stored.size() != 10 || stored[4] != '-' || stored[7] != '-') return 0;
    const int year = digits(stored, 0, 4), month = digits(stored, 5, 2), day = digits(stored, 8, 2);
    if (year < 1 || month < 0 || day < 0) return 0;
    const QDate date(year, month, day);
    return date.isValid() ? static_cast<std::int32_t>(date.toJulianDay()) : 0;
}

}  // namespace

void HistoryRows::start_row(std::int64_t record, std::string_view stored_date, std::int64_t group) {
    std::int32_t day = plain_day(stored_date);
    if (day <= 0) day = -1 - text_index(stored_date);
    records_.push_back({record, group, day, static_cast<std::int32_t>(values_.size())});
}

void HistoryRows::add_text(std::string_view text) {
    const std::size_t column =
        records_.empty() ? 0 : values_.size() - static_cast<std::size_t>(records_.back().first);
    if (column >= last_texts_.size()) {
        values_.push_back(text_index(text));
        return;
    }
    const TextEntry*& last = last_texts_[column];
    if (!last || last->first != text) last = &text_entry(text);
    values_.push_back(last->second);
}

const HistoryRows::TextEntry& HistoryRows::text_entry(std::string_view text) {
    if (const auto found = text_indexes_.find(text); found != text_indexes_.end()) return *found;
    const auto index = static_cast<std::int32_t>(texts_.size());
    texts_.push_back(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    return *text_indexes_.emplace(std::string(text), index).first;
}

std::string HistoryRows::stored_date(const Record& record) const {
    if (record.day > 0) return QDate::fromJulianDay(record.day).toString(Qt::ISODate).toStdString();
    return texts_[static_cast<std::size_t>(-1 - record.day)].toStdString();
}

void HistoryRows::order_newest_first_then_by(std::size_t cell) {
    // Each distinct text's place in byte order, so that rows compare by a number.
    std::vector<std::pair<std::string_view, std::int32_t>> by_bytes(text_indexes_.begin(),
                                                                    text_indexes_.end());
    std::sort(by_bytes.begin(), by_bytes.end());
    std::vector<std::int32_t> rank(texts_.size());
    for (std::size_t place = 0; place < by_bytes.size(); ++place)
        rank[static_cast<std::size_t>(by_bytes[place].second)] = static_cast<std::int32_t>(place);
    const auto text_rank = [&](const Record& r) {
        return rank[static_cast<std::size_t>(values_[static_cast<std::size_t>(r.first) + cell])];
    };
    std::stable_sort(records_.begin(), records_.end(), [&](const Record& a, const Record& b) {
        if (const int by_date = newest_first(a, b); by_date != 0) return by_date < 0;
        return text_rank(a) < text_rank(b);
    });
}

void HistoryRows::order_newest_first() {
    std::stable_sort(records_.begin(), records_.end(),
                     [this](const Record& a, const Record& b) { return newest_first(a, b) < 0; });
}

void HistoryRows::drop_replaced(const Patch& patch) {
    const auto has = [](const std::vector<std::int64_t>& ids, std::int64_t id) {
        return std::binary_search(ids.begin(), ids.end(), id);
    };
    std::erase_if(records_, [&](const Record& r) { return has(patch.records, r.record) || has(patch.groups, r.group); });
}

void HistoryRows::patch_newest_first_then_by(const Patch& patch, std::size_t cell) {
    drop_replaced(patch);
    insert_in_order(std::move(patch.fresh), [this, cell](const Record& a, const Record& b) {
        if (const int by_text = text_bytes(a, cell).compare(text_bytes(b, cell)); by_text != 0) return by_text < 0;
        return a.record < b.record;
    });
}

void HistoryRows::patch_newest_first(const Patch& patch, bool (*before)(std::int64_t, std::int64_t)) {
    drop_replaced(patch);
    insert_in_order(std::move(patch.fresh), [before](const Record& a, const Record& b) { return before(a.record, b.record); });
}

QByteArray HistoryRows::text_bytes(const Record& record, std::size_t cell) const {
    return texts_[static_cast<std::size_t>(values_[static_cast<std::size_t>(record.first) + cell])].toUtf8();
}

void HistoryRows::insert_in_order(HistoryRows fresh,
                                  const std::function<bool(const Record&, const Record&)>& same_date_before) {
    // The fresh rows' texts and values are taken over after those kept, their indexes moved along.
    const auto text_base = static_cast<std::int32_t>(texts_.size());
    const auto value_base = static_cast<std::int32_t>(values_.size());
    for (QString& text : fresh.texts_) texts_.push_back(std::move(text));
    const std::size_t width = cells_.size();
    for (std::size_t i = 0; i < fresh.values_.size(); ++i) {
        const HistoryCell kind = cells_[i % width];
        const bool text = kind == HistoryCell::Text || kind == HistoryCell::Date;
        values_.push_back(text ? fresh.values_[i] + text_base : fresh.values_[i]);
    }
    const auto before = [&](const Record& a, const Record& b) {
        if (const int by_date = newest_first(a, b); by_date != 0) return by_date < 0;
        return same_date_before(a, b);
    };
    for (Record r : fresh.records_) {
        if (r.day <= 0) r.day -= text_base;
        r.first += value_base;
        records_.insert(std::upper_bound(records_.begin(), records_.end(), r, before), r);
    }
    compact_values();
}

void HistoryRows::compact_values() {
    const std::size_t kept = records_.size() * cells_.size();
    if (values_.size() < 2 * kept + 1024) return;
    std::vector<double> values;
    values.reserve(kept);
    for (Record& r : records_) {
        const auto first = values_.begin() + r.first;
        r.first = static_cast<std::int32_t>(values.size());
        values.insert(values.end(), first, first + static_cast<std::ptrdiff_t>(cells_.size()));
    }
    values_ = std::move(values);
}

int HistoryRows::newest_first(const Record& a, const Record& b) const {
    if (a.day == b.day) return 0;
    if (a.day > 0 && b.day > 0) return a.day > b.day ? -1 : 1;
    const int by_text = stored_date(a).compare(stored_date(b));
    return by_text > 0 ? -1 : (by_text < 0 ? 1 : 0);
}

HistoryModel::HistoryModel(QStringList headers, std::vector<HistoryCell> cells, Carries carries,
                           QObject* parent)
    : ReadOnlyTableModel(std::move(headers), parent),
      cells_(std::move(cells)),
      carries_(carries),
      rows_(cells_) {}

void HistoryModel::set_rows(HistoryRows rows) {
    beginResetModel();
    rows_ = std::move(rows);
    rows_.text_indexes_ = {};  // only needed while filling
    rows_.last_texts_.assign(rows_.last_texts_.size(), nullptr);
    reorder();
    endResetModel();
}

void HistoryModel::reorder() {
    order_.resize(rows_.size());
    std::iota(order_.begin(), order_.end(), 0);
    sort_rows();
}

int HistoryModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(order_.size());
}

QVariant HistoryModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const Record& record =
        rows_.records_[static_cast<std::size_t>(order_[static_cast<std::size_t>(index.row())])];
    if (role == Qt::DisplayRole) return cell(record, index.column());
    // Filled in the interface language: the window translation leaves every cell as it stands.
    if (role == FINAL_TEXT_ROLE) return true;
    if (role == SORT_KEY_ROLE && is_date_cell(index.column()))
        return date_sort_key(cell(record, index.column()));
    if (role == Qt::UserRole && index.column() == 0) {
        if (carries_ == Carries::StoredDate) return stored_date(record);
        return QVariant::fromValue<qint64>(record.record);
    }
    return {};
}

void HistoryModel::sort(int column, Qt::SortOrder order) {
    emit layoutAboutToBeChanged();
    sort_column_ = column;
    sort_order_ = order;
    sort_rows();
    emit layoutChanged();
}

QString HistoryModel::stored_date(const Record& record) const {
    if (record.day > 0) return QDate::fromJulianDay(record.day).toString(Qt::ISODate);
    return rows_.texts_[static_cast<std::size_t>(-1 - record.day)];
}

QString HistoryModel::cell(const Record& record, int column) const {
    if (column == 0) {
        if (record.day > 0) return QDate::fromJulianDay(record.day).toString(qt_text(DATE_DISPLAY_FORMAT));
        const QString& stored = rows_.texts_[static_cast<std::size_t>(-1 - record.day)];
        return stored.isEmpty() ? QString() : QString::fromStdString(display_date(stored.toStdString()));
    }
    if (column - 1 >= static_cast<int>(cells_.size())) return {};
    const double value = rows_.values_[static_cast<std::size_t>(record.first + column - 1)];
    switch (cells_[static_cast<std::size_t>(column - 1)]) {
        case HistoryCell::Litres:
            return QString::number(value, 'f', 1);
        case HistoryCell::Count:
            return value == 0 ? QString() : QString::number(static_cast<qint64>(value));
        case HistoryCell::Text:
        case HistoryCell::Date:
            return rows_.texts_[static_cast<std::size_t>(value)];
    }
    return {};
}

bool HistoryModel::is_date_cell(int column) const {
    return column > 0 && column - 1 < static_cast<int>(cells_.size()) &&
           cells_[static_cast<std::size_t>(column - 1)] == HistoryCell::Date;
}

void HistoryModel::sort_rows() {
    const auto& records = rows_.records_;
    const auto sort_by = [this](auto less) {
        if (sort_order_ == Qt::AscendingOrder)
            std::stable_sort(order_.begin(), order_.end(), less);
        else
            std::stable_sort(order_.begin(), order_.end(),
                             [&less](std::int32_t a, std::int32_t b) { return less(b, a); });
    };
    if (sort_column_ == 0) {
        // Rows of one date stand as they were read, whatever order came before.
        std::iota(order_.begin(), order_.end(), 0);
        sort_by([this, &records](std::int32_t a, std::int32_t b) {
            const Record& x = records[static_cast<std::size_t>(a)];
            const Record& y = records[static_cast<std::size_t>(b)];
            if (x.day > 0 && y.day > 0) return x.day < y.day;
            return stored_date(x) < stored_date(y);
        });
        return;
    }
    // Each text made once, not once per comparison.
    std::vector<QString> texts(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) texts[i] = cell(records[i], sort_column_);
    if (is_date_cell(sort_column_)) {
        std::vector<QVariant> keys(texts.size());
        for (std::size_t i = 0; i < texts.size(); ++i) keys[i] = date_sort_key(texts[i]);
        sort_by([&texts, &keys](std::int32_t a, std::int32_t b) {
            const auto x = static_cast<std::size_t>(a), y = static_cast<std::size_t>(b);
            return cell_less(keys[x], texts[x], keys[y], texts[y]);
        });
        return;
    }
    sort_by([&texts](std::int32_t a, std::int32_t b) {
        return texts[static_cast<std::size_t>(a)] < texts[static_cast<std::size_t>(b)];
    });
}

QTableView* history_view(const QStringList& headers, std::vector<HistoryCell> cells,
                         HistoryModel::Carries carries) {
    auto* view = new QTableView;
    view->setModel(new HistoryModel(headers, std::move(cells), carries, view));
    apply_table_look(view);
    view->setAlternatingRowColors(true);
    view->horizontalHeader()->setSortIndicator(0, Qt::DescendingOrder);
    view->setSortingEnabled(true);
    fit_columns(view);
    // A history is made empty and filled when its page is first shown: the columns follow the rows.
    QObject::connect(view->model(), &QAbstractItemModel::modelReset, view, [view] { fit_columns(view); });
    return view;
}

}  // namespace korvella
