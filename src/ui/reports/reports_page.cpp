/*
 * Lets the user pick a report type, a period and a signature, then preview the data, export it or
 * write a PDF. The input widgets hold the state: each action reads them through the three getters
 * when its button is clicked, so a preview is not needed before creating a document. The report
 * service supplies the data and writes the document, and its exceptions end in a message box in
 * the preview and document paths.
 */
#include "ui/import/import_actions.h"
#include "ui/reports/reports_page.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>
#include <exception>

#include "core/clock.h"
#include "core/paths.h"
#include "platform/open_document.h"
#include "ui/common/dialogs.h"
#include "ui/common/widget_helpers.h"

namespace korvella {

namespace {

const QString kBoxTitle = QStringLiteral("Отчёт");

QString joined(const std::vector<std::string>& texts) {
    QStringList parts;
    parts.reserve(static_cast<qsizetype>(texts.size()));
    for (const auto& t : texts) parts << qt_text(t);
    return parts.join(QStringLiteral(" | "));
}

QDateEdit* date_edit(const QDate& date) {
    auto* edit = new QDateEdit(date);
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    return edit;
}

}  // namespace

// Plain text with one line per row: title, headers, at most PREVIEW_ROWS rows, a blank line, then
// the summary. With 250 rows, the first 100 are listed and the summary still follows.
QString preview_text(const ReportData& data) {
    QStringList lines{qt_text(data.title), joined(data.headers)};
    const std::size_t shown = std::min(data.rows.size(), PREVIEW_ROWS);
    for (std::size_t r = 0; r < shown; ++r) {
        std::vector<std::string> cells;
        cells.reserve(data.rows[r].size());
        for (const Value& cell : data.rows[r]) cells.push_back(human_value(cell));
        lines << joined(cells);
    }
    lines << QString();
    for (const auto& s : data.summary) lines << qt_text(s);
    return lines.join(QLatin1Char('\n'));
}

ReportsPage::ReportsPage(Database& db, const FarmConfig& config, QWidget* parent)
    : QWidget(parent), service_(db, config) {
    QVBoxLayout* layout = titled_page_layout(this, QStringLiteral("Отчёты"));

    type_ = new QComboBox;
    // The translated title is what the user sees; the key travels as item data, which report_key()
    // reads back, so titles can change without affecting the service.
    for (const auto& [key, title] : REPORT_TYPES) type_->addItem(qt_text(title), qt_text(key));
    const QDate today = clock::local_now().date();
    // addMonths clamps to the end of a shorter month: on 31 March the period starts on 28 or 29
    // February.
    start_ = date_edit(today.addMonths(-1));
    end_ = date_edit(today);
    // The configured name is only a starting value; create_document() takes whatever the field
    // holds at that moment.
    signature_ = new QLineEdit(qt_text(config.responsible_name));

    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    form->addRow(QStringLiteral("Тип отчёта"), type_);
    form->addRow(QStringLiteral("С даты"), start_);
    form->addRow(QStringLiteral("По дату"), end_);
    form->addRow(QStringLiteral("Подпись ответственного"), signature_);
    layout->addLayout(form);

    auto* buttons = new QHBoxLayout;
    auto* preview_button = new QPushButton(QStringLiteral("Показать данные"));
    auto* document_button = new QPushButton(QStringLiteral("Создать документ"));
    document_button->setObjectName(QStringLiteral("PrimaryButton"));
    buttons->addWidget(preview_button);
    buttons->addWidget(document_button);
    auto* export_button = new QPushButton(QStringLiteral("Экспорт"));
    buttons->addWidget(export_button);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    preview_ = new QPlainTextEdit;
    preview_->setReadOnly(true);
    layout->addWidget(preview_, 1);

    connect(preview_button, &QPushButton::clicked, this, &ReportsPage::show_preview);
    connect(document_button, &QPushButton::clicked, this, &ReportsPage::create_document);
    // The getters run inside the lambda, so the export uses the selection at click time, not the
    // one at construction.
    connect(export_button, &QPushButton::clicked, this,
            [this] { export_report(this, service_, report_key(), start_date(), end_date()); });
}

QString ReportsPage::report_key() const { return type_->currentData().toString(); }
// ISO form, such as 2024-03-05, whatever the field displays; it goes to the service and into the
// proposed file name.
QString ReportsPage::start_date() const { return start_->date().toString(Qt::ISODate); }
QString ReportsPage::end_date() const { return end_->date().toString(Qt::ISODate); }

void ReportsPage::show_preview() {
    try {
        // The data is read before the text is replaced, so a failed read leaves the previous
        // preview in place.
        const ReportData data =
            service_.data(report_key().toStdString(), start_date().toStdString(), end_date().toStdString());
        preview_->setPlainText(preview_text(data));
    } catch (const std::exception& e) {
        dialogs::critical(this, kBoxTitle, qt_text(e.what()));
    }
}

void ReportsPage::create_document() {
    const QString proposed = report_key() + QLatin1Char('_') + start_date() + QLatin1Char('_') + end_date() +
                             QStringLiteral(".pdf");
    // Paths cross between Qt and std::filesystem as UTF-16, which keeps Cyrillic folder names
    // intact whatever the narrow system encoding is.
    const QString chosen = dialogs::file_name(
        {this, true, QStringLiteral("Сохранить отчёт"),
         QString::fromStdU16String((reports_dir() / proposed.toStdU16String()).u16string()),
         QStringLiteral("Документ (*.pdf)")});
    // An empty name means the dialog was cancelled, so nothing is generated.
    if (chosen.isEmpty()) return;
    std::filesystem::path written;
    try {
        written = service_.generate(report_key().toStdString(), start_date().toStdString(),
                                    end_date().toStdString(), signature_->text().toStdString(),
                                    std::filesystem::path(chosen.toStdU16String()));
    } catch (const std::exception& e) {
        dialogs::critical(this, kBoxTitle, qt_text(e.what()));
        // Leaving here keeps the success message and the viewer from running with an empty path.
        return;
    }
    dialogs::information(this, kBoxTitle,
                         QStringLiteral("Отчёт создан:\n") + QString::fromStdU16String(written.u16string()));
    // A missing viewer is no failure: the document is written and its path was shown.
    platform::open_document(written);
}

}  // namespace korvella
