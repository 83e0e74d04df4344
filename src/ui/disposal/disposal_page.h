#pragma once

#include "data/database.h"
#include "data/store_version.h"
#include "domain/disposal.h"
#include "ui/common/data_page.h"

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableView;

namespace korvella {

class HistoryModel;

// Moves an active animal to the archive after a confirmation, and lists every disposal with
// running totals by type.
class DisposalPage : public DataPage {
    Q_OBJECT
  public:
    explicit DisposalPage(Database& db, QWidget* parent = nullptr);
    void refresh() override;

    QComboBox* animal() const { return animal_; }
    QDateEdit* date() const { return date_; }
    QComboBox* disposal_type() const { return type_; }
    QLineEdit* reason() const { return reason_; }
    QPlainTextEdit* note() const { return note_; }
    QLabel* summary() const { return summary_; }
    QPushButton* archive_button() const { return archive_; }
    // Every disposal, newest first, sortable by any column.
    QTableView* table() const { return table_; }

  private:
    void archive();

    Database& db_;
    DisposalService service_;
    QComboBox* animal_;
    QDateEdit* date_;
    QComboBox* type_;
    QLineEdit* reason_;
    QPlainTextEdit* note_;
    QLabel* summary_;
    QPushButton* archive_;
    QTableView* table_;
    HistoryModel* model_;
    ShownVersion shown_;  // what the list, the table and the summary were last filled from
};

}  // namespace korvella
