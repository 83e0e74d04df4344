#pragma once

#include "data/database.h"
#include "data/store_version.h"
#include "domain/vet.h"
#include "ui/common/data_page.h"

class QPushButton;
class QTabWidget;
class QTableView;
class QTableWidget;

namespace korvella {
class HistoryModel;
}

namespace korvella {

// Treatments, vaccinations and vaccination plans of the farm, and the dialogs that enter them.
class VetPage : public DataPage {
    Q_OBJECT
  public:
    explicit VetPage(Database& db, QWidget* parent = nullptr);
    void refresh() override;

    QTabWidget* tabs() const { return tabs_; }
    // Every treatment of the farm, newest visit first, sortable by any column.
    QTableView* treatment_table() const { return treatments_; }
    QTableWidget* vaccination_table() const { return vaccinations_; }
    QTableWidget* plan_table() const { return plans_; }
    QPushButton* treatment_button() const { return add_treatment_; }
    QPushButton* vaccination_button() const { return add_vaccination_; }
    QPushButton* plan_button() const { return add_plan_; }
    QPushButton* complete_button() const { return complete_; }

  private:
    void add_treatment();
    void add_vaccination();
    void add_plan();
    void complete_plan();
    void saved();

    void fill_treatments();
    void fill_vaccinations();
    void fill_plans();

    Database& db_;
    VetService service_;
    QTabWidget* tabs_;
    QTableView* treatments_;
    HistoryModel* treatment_model_;
    ShownVersion treatments_shown_;  // what the treatments were last read from
    QTableWidget* vaccinations_;
    QTableWidget* plans_;
    QPushButton* add_treatment_;
    QPushButton* add_vaccination_;
    QPushButton* add_plan_;
    QPushButton* complete_;
};

}  // namespace korvella
