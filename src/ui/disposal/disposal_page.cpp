/*
 * Offers a form that archives an animal, above a table of the disposals with totals by type. The
 * constructor only builds the widgets; the animal list, table and summary stay empty until
 * refresh() is called. refresh() reads the rows in one transaction, passes them to the history
 * model and writes the summary from the same data. archive() saves through the service, then
 * refreshes this page and tells the window.
 */
#include "ui/disposal/disposal_page.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <map>
#include <string>

#include "core/clock.h"
#include "data/cursor.h"
#include "ui/herd/animal_choice.h"
#include "ui/common/animal_ui.h"
#include "ui/common/dialogs.h"
#include "ui/common/history_model.h"
#include "ui/common/runtime_translate.h"
#include "ui/common/table_look.h"
#include "ui/common/widget_helpers.h"

namespace korvella {
namespace {

const QString TITLE = QStringLiteral("Выбытие");

// The disposals as listed, newest first, and how many there are of each type.
struct Disposals {
    HistoryRows rows;
    // Keyed by the stored code, so the totals do not depend on the interface language.
    std::map<std::string, int, std::less<>> by_type;
};

Disposals read_disposals(Connection& c, HistoryRows rows) {
    const ShownLabels category(ANIMAL_TYPE_LABELS);
    const ShownLabels kind(DISPOSAL_LABELS);
    Disposals read{std::move(rows), {}};
    Cursor d(c,
             "SELECT d.id, d.event_date, a.tag, a.animal_type, d.disposal_type, d.reason, a.herd_no, "
             "a.group_name, d.note FROM disposals d JOIN animals a ON a.id = d.animal_id "
             "ORDER BY d.event_date DESC, d.id DESC");
    while (d.next()) {
        ++read.by_type[std::string(d.text(4))];
        read.rows.start_row(d.integer(0), d.text(1));
        read.rows.add_text(d.text(2));
        read.rows.add_text(category(d.text(3)).toStdString());
        read.rows.add_text(kind(d.text(4)).toStdString());
        // Reason, herd, group and note, in the order of the SELECT. Together with the cells above
        // they must match the table headers set in the constructor.
        for (int column = 5; column <= 8; ++column) read.rows.add_text(d.text(column));
    }
    return read;
}

}  // namespace

DisposalPage::DisposalPage(Database& db, QWidget* parent) : DataPage(parent), db_(db), service_(db) {
    QVBoxLayout* layout = titled_page_layout(this, QStringLiteral("Выбытие и архив"));

    animal_ = new QComboBox;
    date_ = date_field(clock::local_now().date());
    type_ = new QComboBox;
    // The label is only what the user sees; the code travels as item data, and archive() saves
    // that.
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

    // Eight headers but seven cell kinds: the date is given to start_row and makes the first
    // column, the seven add_text calls fill the others.
    table_ = history_view({QStringLiteral("Дата"), QStringLiteral("Бирка"), QStringLiteral("Категория"),
                           QStringLiteral("Тип"), QStringLiteral("Причина"), QStringLiteral("Стадо"),
                           QStringLiteral("Группа"), QStringLiteral("Примечание")},
                          std::vector<HistoryCell>(7, HistoryCell::Text), HistoryModel::Carries::Record);
    // The cast is unchecked and holds only while history_view puts a HistoryModel directly into
    // the view, without a proxy.
    model_ = static_cast<HistoryModel*>(table_->model());
    layout->addWidget(table_, 1);

    connect(archive_, &QPushButton::clicked, this, &DisposalPage::archive);
}

// Read again only when the animals, the disposals or the interface language (of the labels and the
// summary) changed since the last fill. The animal list is read after the stamp was taken, so it is
// never older than what the stamp says.
void DisposalPage::refresh() {
    // The check for changes and the reading share one transaction, so the rows belong to the state
    // that was checked. An empty result means nothing relevant changed and the widgets can stay.
    std::optional<Disposals> read = db_.read_transaction([this](Connection& c) -> std::optional<Disposals> {
        if (!shown_.changes(c, db_.path(), runtime_language()).touches_any({"disposals", "animals"}))
            return std::nullopt;
        return read_disposals(c, model_->make_rows());
    });
    if (!read) {
        shown_.shown();
        return;
    }
    fill_active_animals(animal_, db_);
    // Taken before the rows are moved into the model; afterwards their size can no longer be
    // relied on.
    const int total = static_cast<int>(read->rows.size());
    model_->set_rows(std::move(read->rows));
    fit_columns(table_);

    const auto line = [&](const char* text, int n) {
        return shown_text(QString::fromUtf8(text)) + QStringLiteral(" ") + QString::number(n);
    };
    // Indexing the map gives 0 for a type without disposals. The total counts rows, so two deaths
    // and one sale show 3, 2, 0 and 1, while a row with any other code adds to the total alone.
    summary_->setText(QStringList{line("Выбыло —", total), line("Падёж —", read->by_type["death"]),
                                  line("Убой —", read->by_type["slaughter"]),
                                  line("Реализация —", read->by_type["sale"])}
                          .join(QLatin1Char('\n')));
    // Comes last, so an exception while the widgets are filled skips it.
    shown_.shown();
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
    // After a failed save the form keeps its entries and no signal goes out.
    if (!ok) return;
    // This page is brought up to date before the receivers of the signal run.
    refresh();
    emit data_changed();
}

}  // namespace korvella
