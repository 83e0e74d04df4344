#pragma once

#include <QDialog>
#include <QString>
#include <memory>

#include "ui/import/import_job.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;

namespace korvella {

// The import of a file in four steps on one dialog: the file (and its sheet), the columns mapped
// to fields (recognised from the headers, changeable), a check that lists every refused row and
// what would be written, and the confirmation that writes it all at once. Accepted when written.
class ImportWizard : public QDialog {
    Q_OBJECT
  public:
    ImportWizard(std::unique_ptr<ImportJob> job, const QString& title, QWidget* parent = nullptr);
    ~ImportWizard() override;

    // The steps, also for tests: each reports its failure in a box and returns false.
    bool open_file(const QString& path);
    bool choose_sheet(const QString& name);
    // The field (an index of the job's fields, -1 for none) of a column of the file.
    void set_field(int column, int field);
    bool check();
    bool confirm();

    std::size_t written() const { return written_; }

  private:
    void choose_file();
    bool load_sheet();
    void fill_mapping();
    void clear_preview();
    void show_summary(const ImportSummary& s);

    std::unique_ptr<ImportJob> job_;
    QString path_;
    QLineEdit* file_ = nullptr;
    QComboBox* sheet_ = nullptr;
    QLabel* sheet_label_ = nullptr;
    QTableWidget* mapping_ = nullptr;
    QComboBox* existing_ = nullptr;
    QPushButton* check_ = nullptr;
    QLabel* summary_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QTableWidget* refused_ = nullptr;
    QTableWidget* rows_ = nullptr;
    QPushButton* confirm_ = nullptr;
    bool loaded_ = false;
    std::size_t written_ = 0;
};

}  // namespace korvella
