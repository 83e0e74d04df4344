#pragma once

#include <QString>
#include <QStringList>
#include <vector>
#include <QWidget>

#include "core/config.h"
#include "data/database.h"
#include "services/reporting.h"

class QComboBox;
class QDateEdit;
class QLineEdit;
class QLabel;
class QTableWidget;
class QPushButton;

namespace korvella {

// Most rows a preview shows.
inline constexpr std::size_t PREVIEW_ROWS = 100;

// What the preview shows of a data set, in the interface language: the title, headers, code labels
// and summary translated, the farm's data as stored; the first PREVIEW_ROWS rows.
struct ReportPreview {
    QString title;
    QStringList headers;
    std::vector<QStringList> rows;
    QStringList summary;
};
ReportPreview preview_of(const ReportData& data);

// Report type, period and signature; a preview table and the PDF document. Reads on demand
// and writes nothing to the database, so it has no refresh.
class ReportsPage : public QWidget {
    Q_OBJECT
  public:
    ReportsPage(Database& db, const FarmConfig& config, QWidget* parent = nullptr);

    QString report_key() const;
    QString start_date() const;  // yyyy-MM-dd
    QString end_date() const;

    void show_preview();
    QLabel* preview_title() const { return preview_title_; }
    QTableWidget* preview() const { return preview_; }
    QLabel* preview_summary() const { return preview_summary_; }
    void create_document();

  private:
    ReportService service_;
    QComboBox* type_ = nullptr;
    QDateEdit* start_ = nullptr;
    QDateEdit* end_ = nullptr;
    QLineEdit* signature_ = nullptr;
    QLabel* preview_title_ = nullptr;
    QTableWidget* preview_ = nullptr;
    QLabel* preview_summary_ = nullptr;
};

}  // namespace korvella
