#pragma once

#include <QIcon>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/common/read_only_table_model.h"

namespace korvella {

// One animal as the herd list reads it.
struct HerdAnimal {
    std::int64_t id = 0;
    std::string tag;
    std::string animal_type;
    std::string sex;
    std::optional<std::string> birth_date;
    std::string breed;
    std::string herd_no;
    std::string group_name;
    std::string mother_tag;
    std::string father_tag;
    std::string repro_status;
    std::string milk_status;
    bool problematic = false;
    bool vet_control = false;
    bool is_disposed = false;
    std::optional<std::string> last_calving_date;
};

inline constexpr int HERD_COLUMNS = 10;
inline constexpr int HERD_AGE_COLUMN = 3;
inline constexpr int HERD_LACTATION_COLUMN = 8;
inline constexpr int HERD_MARKS_COLUMN = 9;

// An animal with what its row shows, made once per read so that a search or a filter only chooses
// among rows.
struct HerdRow {
    HerdAnimal animal;
    std::array<QString, HERD_COLUMNS> cells;
    QString search_text;                  // tag, breed, parents, herd and group, case-folded
    std::optional<qint64> age_key;        // months old; orders the age column
    std::optional<qint64> lactation_key;  // days in milk; orders the lactation column
    bool fresh = false;
    bool withdrawal = false;
};

// The herd list: every row read, those the filters keep, in the order of the clicked header.
// Sorting keeps the rows the filters dropped in order too, so that a filter change needs no sort.
// The age and lactation columns sort by their figures, the others by their text; sorting is
// stable. Headers are translated into the interface language.
class HerdModel : public ReadOnlyTableModel {
  public:
    using Keep = std::function<bool(const HerdRow&)>;

    HerdModel(QStringList headers, QObject* parent);

    // Replaces the rows; `problematic_tip` is the tooltip of a problematic animal's cells.
    void set_rows(std::vector<HerdRow> rows, const Keep& keep, const QString& problematic_tip);
    // Shows the rows `keep` accepts.
    void set_filter(const Keep& keep);
    const HerdRow& row_at(int shown_row) const;
    // Every row of the last read, those the filters drop included.
    std::size_t read_rows() const { return rows_.size(); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    void sort(int column, Qt::SortOrder order) override;

  private:
    void sort_rows();
    void choose_shown();

    std::vector<HerdRow> rows_;
    std::vector<std::int32_t> sorted_;  // every row, in the shown order
    std::vector<char> kept_;            // by row: accepted by the filters
    std::vector<std::int32_t> shown_;   // shown row -> row
    QString problematic_tip_;
    std::array<QIcon, 4> icons_;  // by problematic * 2 + withdrawal
    int sort_column_ = 0;
    Qt::SortOrder sort_order_ = Qt::DescendingOrder;
};

}  // namespace korvella
