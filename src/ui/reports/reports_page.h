#pragma once

#include <QString>
#include <QWidget>

#include "core/config.h"
#include "data/database.h"
#include "services/reporting.h"

class QComboBox;
class QDateEdit;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace korvella {

// Most rows a preview shows.
inline constexpr std::size_t PREVIEW_ROWS = 100;

// The preview text of a data set: title, headers, the first rows, an empty line, the summary.
QString preview_text(const ReportData& data);

// Report type, period and signature; a plain-text preview and the PDF document. Reads on demand
// and writes nothing to the database, so it has no refresh.
class ReportsPage : public QWidget {
    Q_OBJECT
  public:
    ReportsPage(Database& db, const FarmConfig& config, QWidget* parent = nullptr);

    QString report_key() const;
    QString start_date() const;  // yyyy-MM-dd
    QString end_date() const;

    void show_preview();
    void create_document();

  private:
    ReportService service_;
    QComboBox* type_ = nullptr;
    QDateEdit* start_ = nullptr;
    QDateEdit* end_ = nullptr;
    QLineEdit* signature_ = nullptr;
    QPlainTextEdit* preview_ = nullptr;
};

}  // namespace korvella
