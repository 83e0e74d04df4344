#pragma once

#include <QDate>
#include <array>
#include <string>
#include <vector>

#include "data/database.h"
#include "data/store_version.h"
#include "domain/reproduction.h"
#include "ui/common/data_page.h"
#include "ui/common/history_model.h"
#include "ui/reproduction/reminders_model.h"
#include "ui/reproduction/reproduction_forms.h"

class QTableView;
class QTabWidget;

namespace korvella {

class FigureStrip;

// Kinds of the page's own reminders, shown and sorted as they stand.
inline constexpr std::string_view KIND_CHECK = "Диагностика стельности";
inline constexpr std::string_view KIND_RECHECK = "Повторная диагностика";
inline constexpr std::string_view KIND_CALVING = "Ожидаемый отёл";
inline constexpr std::string_view KIND_DRY_OFF = "Контроль запуска";

// A reproduction task of one active female, computed from her latest events.
// An active female of the animal lists: her row, her latest insemination, and the latest pregnancy
// check dated on or after it.
struct FemaleRecord {
    std::int64_t id = 0;
    std::string tag, type, repro_status, milk_status, herd_no, last_calving;
    std::string insemination_date;
    bool checked = false;
    std::string check_date, check_result, next_check_date;
};

struct ReproductionReminder {
    QDate due;
    std::string state;
    std::string kind;
    std::string tag;
    std::string category;
    std::string details;
};

// The reminders of every active female on `today`, by due date, kind and tag.
std::vector<ReproductionReminder> reproduction_reminders(const Database& db, const QDate& today);

// "Просрочено на 3 дн.", "Сегодня" or "Через 2 дн.".
std::string due_state(const QDate& due, const QDate& today);

// Records inseminations, pregnancy checks, dry-offs and calvings, and lists the reproduction
// tasks and every reproduction event of the herd.
class ReproductionPage : public DataPage {
    Q_OBJECT
  public:
    explicit ReproductionPage(Database& db, QWidget* parent = nullptr);
    void refresh() override;

    const InseminationForm& insemination_form() const { return insemination_; }
    const PregnancyCheckForm& pregnancy_check_form() const { return check_; }
    const DryOffForm& dry_off_form() const { return dry_off_; }
    const CalvingForm& calving_form() const { return calving_; }
    // "На диагностику", "Повторная диагностика", "На запуск", "Ожидаемый отёл".
    const std::array<SummaryCard*, 4>& cards() const { return cards_; }
    // The fertility figures of the last 12 months with what each stands on.
    FigureStrip* fertility_strip() const { return fertility_strip_; }
    QTabWidget* tabs() const { return tabs_; }
    QTableView* reminders_table() const { return reminders_table_; }
    QTableView* history_table() const { return history_table_; }

  private:
    QWidget* build_reminders_tab();
    QWidget* build_history_tab();

    void reload();
    void update_fertility_strip();
    void fill_reminders(const std::vector<ReproductionReminder>& reminders);
    // The history is read when its tab is shown after a refresh, or at once while it is shown.
    void fill_history();
    void show_history_if_stale();
    void update_scheme_field();

    void save_insemination();
    void save_pregnancy_check();
    void save_dry_off();
    void save_calving();
    void clear_insemination();
    bool confirm_relatedness(const std::vector<std::string>& warnings);
    // Runs a save; a refusal or error is shown in a box. True when `work` returned true.
    template <class Work>
    bool guarded(Work&& work);
    void after_save();

    Database& db_;
    ReproductionService service_;
    InseminationForm insemination_;
    PregnancyCheckForm check_;
    DryOffForm dry_off_;
    CalvingForm calving_;
    std::array<SummaryCard*, 4> cards_{};
    FigureStrip* fertility_strip_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QTableView* reminders_table_ = nullptr;
    RemindersModel* reminders_model_ = nullptr;
    QWidget* history_tab_ = nullptr;
    QTableView* history_table_ = nullptr;
    HistoryModel* history_model_ = nullptr;
    bool history_stale_ = true;
    ShownVersion history_shown_;  // what the history was last filled from
    ShownVersion lists_shown_;    // what the animal lists, suggestions and reminders were filled from
    // What the lists show, in list order: mended female by female after a change.
    std::vector<FemaleRecord> females_;
    std::vector<FemaleChoice> choices_;
    // The suggestions: distinct non-blank texts in the store's text order.
    std::vector<std::string> inseminators_, bull_tags_, bulls_;
};

}  // namespace korvella
