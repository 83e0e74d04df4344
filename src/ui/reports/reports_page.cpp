#include "ui/import/import_actions.h"
#include "ui/reports/reports_page.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLabel>
#include <QTableWidget>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>
#include <exception>

#include "core/clock.h"
#include "core/paths.h"
#include "platform/open_document.h"
#include "ui/common/dialogs.h"
#include "ui/common/runtime_translate.h"
#include "ui/common/widget_helpers.h"

namespace korvella {

namespace {

const QString kBoxTitle = QStringLiteral("Отчёт");

}  // namespace

ReportPreview preview_of(const ReportData& data) {
    ShownTexts shown;
    ReportPreview out;
    out.title = qt_text(shown(data.title));
    for (const auto& header : data.headers) out.headers << qt_text(shown(header));
    const std::size_t count = std::min(data.rows.size(), PREVIEW_ROWS);
    out.rows.reserve(count);
    for (std::size_t r = 0; r < count; ++r) {
        QStringList& cells = out.rows.emplace_back();
        const std::vector<Value>& row = data.rows[r];
        for (std::size_t c = 0; c < row.size(); ++c) {
            // The program's words in the interface language; the farm's data as stored.
            const std::string text = display_value(row[c]);
            cells << qt_text(report_word(data, c, text, shown.language()).value_or(text));
        }
    }
    for (const auto& line : data.summary) out.summary << qt_text(shown(line));
    return out;
}

ReportsPage::ReportsPage(Database& db, const FarmConfig& config, QWidget* parent)
    : QWidget(parent), service_(db, config) {
    QVBoxLayout* layout = titled_page_layout(this, QStringLiteral("Отчёты"));

    type_ = new QComboBox;
    for (const auto& [key, title] : REPORT_TYPES) type_->addItem(qt_text(title), qt_text(key));
    const QDate today = clock::local_now().date();
    start_ = date_field(today.addMonths(-1));
    end_ = date_field(today);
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

    preview_title_ = new QLabel;
    preview_title_->setObjectName(QStringLiteral("SectionTitle"));
    mark_final(preview_title_);
    preview_ = plain_table({});
    preview_->setObjectName(QStringLiteral("ReportPreview"));
    preview_->hide();  // until there is something to show
    preview_summary_ = new QLabel;
    preview_summary_->setWordWrap(true);
    mark_final(preview_summary_);
    layout->addWidget(preview_title_);
    layout->addWidget(preview_, 1);
    layout->addWidget(preview_summary_);
    layout->addStretch(0);  // keeps the form at the top while the preview is hidden

    connect(preview_button, &QPushButton::clicked, this, &ReportsPage::show_preview);
    connect(document_button, &QPushButton::clicked, this, &ReportsPage::create_document);
    connect(export_button, &QPushButton::clicked, this,
            [this] { export_report(this, service_, report_key(), start_date(), end_date()); });
}

QString ReportsPage::report_key() const { return type_->currentData().toString(); }
QString ReportsPage::start_date() const { return start_->date().toString(Qt::ISODate); }
QString ReportsPage::end_date() const { return end_->date().toString(Qt::ISODate); }

void ReportsPage::show_preview() {
    try {
        const ReportData data =
            service_.data(report_key().toStdString(), start_date().toStdString(), end_date().toStdString());
        const ReportPreview shown = preview_of(data);
        preview_title_->setText(shown.title);
        preview_->setColumnCount(static_cast<int>(shown.headers.size()));
        preview_->setHorizontalHeaderLabels(shown.headers);
        fill_plain_table(preview_, shown.rows);
        preview_->show();
        preview_summary_->setText(shown.summary.join(QLatin1Char('\n')));
    } catch (const std::exception& e) {
        dialogs::critical(this, kBoxTitle, qt_text(e.what()));
    }
}

void ReportsPage::create_document() {
    const QString proposed = report_key() + QLatin1Char('_') + start_date() + QLatin1Char('_') + end_date() +
                             QStringLiteral(".pdf");
    const QString chosen = dialogs::file_name(
        {this, true, QStringLiteral("Сохранить отчёт"),
         QString::fromStdU16String((reports_dir() / proposed.toStdU16String()).u16string()),
         QStringLiteral("Документ (*.pdf)")});
    if (chosen.isEmpty()) return;
    std::filesystem::path written;
    try {
        written = service_.generate(report_key().toStdString(), start_date().toStdString(),
                                    end_date().toStdString(), signature_->text().toStdString(),
                                    std::filesystem::path(chosen.toStdU16String()));
    } catch (const std::exception& e) {
        dialogs::critical(this, kBoxTitle, qt_text(e.what()));
        return;
    }
    dialogs::information(this, kBoxTitle,
                         QStringLiteral("Отчёт создан:\n") + QString::fromStdU16String(written.u16string()));
    // A missing viewer is no failure: the document is written and its path was shown.
    platform::open_document(written);
}

}  // namespace korvella
