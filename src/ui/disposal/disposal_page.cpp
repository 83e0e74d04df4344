#include "ui/disposal/disposal_page.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <map>
#include <string>

#include "core/clock.h"
#include "data/cursor.h"
#include "ui/herd/animal_choice.h"
#include "ui/common/animal_ui.h"
#include "ui/common/dialogs.h"
#include "ui/common/widget_helpers.h"

namespace korvella {
namespace {

const QString TITLE = QStringLiteral("Выбытие");

QString cell(const Cursor& row, int column) { return qt_text(row.text(column)); }

}  // namespace

DisposalPage::DisposalPage(Database& db, QWidget* parent) : DataPage(parent), db_(db), service_(db) {
    QVBoxLayout* layout = titled_page_layout(this, QStringLiteral("Выбытие и архив"));

    animal_ = new QComboBox;
    date_ = date_field(clock::local_now().date());
    type_ = new QComboBox;
    for (const auto& [code, label] : DISPOSAL_LABELS)
        type_->addItem(QString::fromStdString(label), QString::fromStdString(code));
    reason_ = new QLineEdit;
    note_ = new QPlainTextEdit;
    note_->setFixedHeight(70);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Животное"), animal_);
    form->addRow(QStringLiteral("Дата"), date_);
    form->addRow(QStringLiteral("Тип выбытия"), type_);
    form->addRow(QStringLiteral("Причина"), reason_);
    form->addRow(QStringLiteral("Примечание"), note_);

    summary_ = new QLabel;
    summary_->setWordWrap(true);
    archive_ = new QPushButton(QStringLiteral("Перевести в архив"));
    archive_->setObjectName(QStringLiteral("PrimaryButton"));
    auto* side = new QVBoxLayout;
    side->addWidget(summary_);
    side->addWidget(archive_);
    side->addStretch(1);

    auto* row = new QHBoxLayout;
    row->addLayout(form, 2);
    row->addLayout(side, 1);
    layout->addLayout(row);

    table_ = plain_table({QStringLiteral("Дата"), QStringLiteral("Бирка"), QStringLiteral("Категория"),
                          QStringLiteral("Тип"), QStringLiteral("Причина"), QStringLiteral("Стадо"),
                          QStringLiteral("Группа"), QStringLiteral("Примечание")});
    layout->addWidget(table_, 1);

    connect(archive_, &QPushButton::clicked, this, &DisposalPage::archive);
}

void DisposalPage::refresh() {
    fill_active_animals(animal_, db_);

    const ShownLabels category(ANIMAL_TYPE_LABELS);
    const ShownLabels kind(DISPOSAL_LABELS);
    std::map<std::string, int, std::less<>> by_type;
    std::vector<QStringList> rows;
    Connection c = db_.connect();
    Cursor d(c,
             "SELECT d.event_date, a.tag, a.animal_type, d.disposal_type, d.reason, a.herd_no, a.group_name, "
             "d.note FROM disposals d JOIN animals a ON a.id = d.animal_id "
             "ORDER BY d.event_date DESC, d.id DESC");
    while (d.next()) {
        ++by_type[std::string(d.text(3))];
        rows.push_back({QString::fromStdString(display_date(std::string(d.text(0)))), cell(d, 1),
                        category(d.text(2)), kind(d.text(3)), cell(d, 4), cell(d, 5), cell(d, 6),
                        cell(d, 7)});
    }
    fill_plain_table(table_, rows);

    const auto line = [&](const char* text, int n) {
        return shown_text(QString::fromUtf8(text)) + QStringLiteral(" ") + QString::number(n);
    };
    summary_->setText(QStringList{line("Выбыло —", static_cast<int>(rows.size())),
                                  line("Падёж —", by_type["death"]), line("Убой —", by_type["slaughter"]),
                                  line("Реализация —", by_type["sale"])}
                          .join(QLatin1Char('\n')));
}

void DisposalPage::archive() {
    const std::optional<std::int64_t> id = chosen_animal(animal_);
    if (!id) return;
    if (!dialogs::ask(
            this, TITLE,
            QStringLiteral("Животное будет удалено из активного стада и сохранено в архиве. Продолжить?")))
        return;
    const std::string type = type_->currentData().toString().toStdString();
    const bool ok = save_or_report(this, TITLE, [&] {
        service_.dispose(*id, field_date(date_), type, reason_->text().toStdString(),
                         note_->toPlainText().toStdString());
    });
    if (!ok) return;
    refresh();
    emit data_changed();
}

}  // namespace korvella
