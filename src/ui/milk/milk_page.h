#pragma once

#include <QFrame>

#include "data/database.h"
#include "data/store_version.h"
#include "domain/milk.h"
#include "ui/common/data_page.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableView;

namespace korvella {

class FigureStrip;

// One of the three average cards above the milk forms.
class MilkSummaryCard : public QFrame {
    Q_OBJECT
  public:
    explicit MilkSummaryCard(const QString& title, QWidget* parent = nullptr);
    QLabel* title() const { return title_; }
    QLabel* value() const { return value_; }

  private:
    QLabel* title_;
    QLabel* value_;
};

// The widgets of the control-milking tab.
struct ControlForm {
    QDateEdit* date = nullptr;
    QComboBox* cow = nullptr;
    QDoubleSpinBox* morning = nullptr;
    QDoubleSpinBox* midday = nullptr;
    QDoubleSpinBox* evening = nullptr;
    QDoubleSpinBox* daily_total = nullptr;
    QCheckBox* total_only = nullptr;
    QLineEdit* note = nullptr;
    QPushButton* save = nullptr;
    QPushButton* clear = nullptr;
    QTableView* history = nullptr;
};

// The widgets of the daily-balance tab.
struct DailyForm {
    QDateEdit* date = nullptr;
    QDoubleSpinBox* total = nullptr;
    QSpinBox* milking_cows = nullptr;
    QLabel* average = nullptr;
    QDoubleSpinBox* farm_use = nullptr;
    QDoubleSpinBox* realized = nullptr;
    QPlainTextEdit* note = nullptr;
    QPushButton* fill_cows = nullptr;
    QPushButton* save = nullptr;
    QPushButton* clear = nullptr;
    QTableView* history = nullptr;
};

// Control milkings of single cows and the farm's daily bulk-milk balance, with their histories and
// the average yield per head of the latest day, its week and its month.
class MilkPage : public DataPage {
    Q_OBJECT
  public:
    explicit MilkPage(Database& db, QWidget* parent = nullptr);
    void refresh() override;

    const ControlForm& control_form() const { return control_; }
    const DailyForm& daily_form() const { return daily_; }
    // "День", "Неделя", "Месяц".
    MilkSummaryCard* summary_card(int index) const { return cards_[index]; }
    // The herd's mean 305-day yield of each lactation group over the last 12 months.
    FigureStrip* yield_strip() const { return yield_strip_; }
    QTabWidget* tabs() const { return tabs_; }

    void save_control();
    void save_daily();
    void clear_control();
    void clear_daily();
    // Loads the record of the history table's current row into the form.
    void load_control_record();
    void load_daily_record();

  private:
    QWidget* build_control_tab();
    QWidget* build_daily_tab();

    void refill_cows();
    template <class Read>
    void refill_history(QTableView* view, ShownVersion& shown, std::initializer_list<std::string_view> tables,
                        Read read);
    void refill_control_table();
    void refill_daily_table();
    void update_summary();
    void update_yield_strip();
    std::int64_t count_milking_cows() const;

    void set_total_only(bool on);
    void recompute_control_total();
    void recompute_daily_total();
    void update_average();

    Database& db_;
    MilkService milk_;
    ControlForm control_;
    DailyForm daily_;
    MilkSummaryCard* cards_[3] = {};
    FigureStrip* yield_strip_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    // The store's stamp each history was last filled at.
    ShownVersion control_shown_;
    ShownVersion daily_shown_;
};

}  // namespace korvella
