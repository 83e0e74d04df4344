/*
 * Shows treatments, vaccinations and plans in three tabs and runs the dialogs that add to them. A
 * button opens a dialog, its entry goes to the service, and a successful save refills the tables
 * before data_changed is emitted. Treatments are read again only as far as the store changed since
 * the last fill, down to single animals, while the other two tables are read in full on each
 * refresh. A plan's row carries its id in its first cell, which is how the button for completing a
 * plan finds it.
 */
#include "ui/vet/vet_page.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "data/cursor.h"
#include "data/table_changes.h"
#include "ui/common/animal_ui.h"
#include "ui/common/dialogs.h"
#include "ui/common/history_model.h"
#include "ui/common/runtime_translate.h"
#include "ui/common/table_look.h"
#include "ui/vet/vet_dialogs.h"
#include "ui/common/widget_helpers.h"

namespace korvella {
namespace {

const QString TREATMENT_TITLE = QStringLiteral("Лечение");
const QString VACCINATION_TITLE = QStringLiteral("Вакцинация");
const QString PLAN_TITLE = QStringLiteral("План вакцинации");

QString cell(const Cursor& row, int column) { return qt_text(row.text(column)); }

// dd.MM.yyyy, or "—" for no date.
std::string date_text(const Cursor& row, int column) {
    return row.is_null(column) ? std::string(EMPTY_MARK) : display_date(std::string(row.text(column)));
}

QString date_cell(const Cursor& row, int column) { return QString::fromStdString(date_text(row, column)); }

// A drug's text without the blanks its empty parts leave at the ends.
std::string trimmed_drug(std::string text) {
    // drug_texts puts a blank before each part even if the part is empty: a name alone arrives
    // with four blanks after it and leaves here without them.
    const auto first = text.find_first_not_of(" \t\n\r\f\v");
    // Nothing but blanks. Without this return, substr would throw on npos.
    if (first == std::string::npos) return {};
    // The length counts both end positions: in "  ab " the first is 2 and the last 3, which gives
    // 2 characters.
    text = text.substr(first, text.find_last_not_of(" \t\n\r\f\v") - first + 1);
    // Other Unicode blanks at an end are rare: let Qt's notion of a blank decide those.
    if (static_cast<unsigned char>(text.front()) >= 0x80 || static_cast<unsigned char>(text.back()) >= 0x80)
        return QString::fromStdString(text).trimmed().toStdString();
    // Both ends are plain ASCII and not blank, so the way through QString is spared.
    return text;
}

// "name dose unit route duration" of each drug, in position order, joined by "; ", of every
// treatment or of the treatments of `animals` (a JSON array). Kept as UTF-8, the form the table rows
// take, so no text is converted twice.
std::unordered_map<std::int64_t, std::string> drug_texts(Connection& c,
                                                         const std::string* animals = nullptr) {
    std::unordered_map<std::int64_t, std::string> texts;
    // The parameter is bound only when the filter with ?1 is in the text; the two conditions have
    // to stay in step. The id settles the order of drugs with equal positions.
    Cursor drugs(c,
                 std::string("SELECT treatment_id, name, dose, unit, route, duration FROM treatment_drugs ") +
                     (animals ? "WHERE treatment_id IN (SELECT id FROM treatments "
                                "WHERE animal_id IN (SELECT value FROM json_each(?1))) "
                              : "") +
                     "ORDER BY treatment_id, position, id",
                 animals ? Params{*animals} : Params{});
    // One buffer for all rows, set anew by assign, so that its memory is reused.
    std::string drug;
    while (drugs.next()) {
        drug.assign(drugs.text(1));
        // Columns 2 to 5 are dose, unit, route and duration, each appended after a blank.
        for (int column = 2; column <= 5; ++column) (drug += ' ') += drugs.text(column);
        // The first drug of a treatment creates its empty text here and so gets no separator: two
        // drugs become "A 5 ml; B 2 g".
        std::string& text = texts[drugs.integer(0)];
        if (!text.empty()) text += "; ";
        text += trimmed_drug(drug);
    }
    return texts;
}

// read_treatments takes the columns by number, from 0 for the id to 9 for the animal, so a new
// column belongs at the end. The last blank lets WHERE or ORDER BY follow directly.
constexpr std::string_view kTreatmentsSql =
    "SELECT t.id, t.visit_date, a.tag, t.disease_system, t.diagnosis, t.milk_until, t.meat_until, "
    "t.outcome, t.responsible, t.animal_id FROM treatments t JOIN animals a ON a.id = t.animal_id ";

// The rows of the treatment table in the order read: newest visit first, the later entry first
// within a day. With `animals` (a JSON array), only the treatments of those animals, in no order.
HistoryRows read_treatments(Connection& c, HistoryRows rows, const std::string* animals = nullptr) {
    const ShownLabels system(DISEASE_SYSTEM_LABELS);
    const ShownLabels outcome(TREATMENT_OUTCOME_LABELS);
    // All drugs are read ahead in one query, which spares a query for each treatment.
    const std::unordered_map<std::int64_t, std::string> drugs = drug_texts(c, animals);
    std::string sql(kTreatmentsSql);
    // The order must agree with later_entry_first, which the patch of a few rows uses: of entries
    // 7 and 9 on one day, 9 comes first in both.
    sql += animals ? "WHERE t.animal_id IN (SELECT value FROM json_each(?1))"
                   : "ORDER BY t.visit_date DESC, t.id DESC";
    Cursor t(c, sql, animals ? Params{*animals} : Params{});
    while (t.next()) {
        const auto found = drugs.find(t.integer(0));
        // Starts the row with the treatment, its visit date as stored and the animal. The eight
        // texts after it must keep the order of the column headings set in the constructor.
        rows.start_row(t.integer(0), t.text(1), t.integer(9));
        rows.add_text(t.text(2));
        rows.add_text(system(t.text(3)).toStdString());
        rows.add_text(t.text(4));
        // A treatment without drugs is not in the map and gets an empty cell.
        rows.add_text(found == drugs.end() ? std::string_view() : std::string_view(found->second));
        rows.add_text(date_text(t, 5));
        rows.add_text(date_text(t, 6));
        rows.add_text(outcome(t.text(7)).toStdString());
        rows.add_text(t.text(8));
    }
    return rows;
}

// Treatments of one visit day: the later entry first.
bool later_entry_first(std::int64_t a, std::int64_t b) { return a > b; }

// The animals whose treatments, their drugs or own row changed; none when that cannot be told
// animal by animal (drugs gone with what they belonged to, a table changed at large).
std::optional<std::vector<std::int64_t>> changed_patients(Connection& c, const StoreChanges& changes) {
    const TableChange drugs = changes.of("treatment_drugs");
    if (drugs.whole || drugs.deletions) return std::nullopt;
    auto ids = changed_animals(c, changes, {"treatments"});
    // An empty list is a valid answer and differs from no value: it means no animal needs reading,
    // not that the whole table does.
    if (!ids || drugs.rows.empty()) return ids;
    // Leads from the changed drug rows through their treatments to the animals. DISTINCT, because
    // several drugs often belong to one animal.
    Cursor q(c,
             "SELECT DISTINCT t.animal_id FROM treatments t JOIN treatment_drugs d ON d.treatment_id = t.id "
             "WHERE d.id IN (SELECT value FROM json_each(?1))",
             {rows_json(drugs.rows)});
    while (q.next()) ids->push_back(q.integer(0));
    // unique drops only neighbours that are equal, so the ids are sorted first: 4, 9, 4 becomes 4,
    // 4, 9 and then 4, 9.
    std::sort(ids->begin(), ids->end());
    ids->erase(std::unique(ids->begin(), ids->end()), ids->end());
    return ids;
}

}  // namespace

// Builds the widgets only; the tables get their rows from refresh().
VetPage::VetPage(Database& db, QWidget* parent) : DataPage(parent), db_(db), service_(db) {
    QHBoxLayout* title_row = titled_page_row(this, QStringLiteral("Ветеринария"));
    add_treatment_ = new QPushButton(QStringLiteral("Добавить лечение"));
    add_treatment_->setObjectName(QStringLiteral("PrimaryButton"));
    add_vaccination_ = new QPushButton(QStringLiteral("Добавить вакцинацию"));
    add_plan_ = new QPushButton(QStringLiteral("План вакцинации"));
    title_row->addWidget(add_treatment_);
    title_row->addWidget(add_vaccination_);
    title_row->addWidget(add_plan_);

    // Nine headings but eight cell kinds: the first column is the visit date, which start_row
    // takes, and the kinds describe the eight cells after it.
    treatments_ = history_view({QStringLiteral("Дата"), QStringLiteral("Бирка"), QStringLiteral("Система"),
                                QStringLiteral("Диагноз"), QStringLiteral("Препараты"),
                                QStringLiteral("Молоко до"), QStringLiteral("Мясо до"), QStringLiteral("Исход"),
                                QStringLiteral("Ответственный")},
                               {HistoryCell::Text, HistoryCell::Text, HistoryCell::Text, HistoryCell::Text,
                                HistoryCell::Date, HistoryCell::Date, HistoryCell::Text, HistoryCell::Text},
                               HistoryModel::Carries::Record);
    // The cast is unchecked: it holds as long as history_view sets a HistoryModel directly on the
    // view, with no proxy model between.
    treatment_model_ = static_cast<HistoryModel*>(treatments_->model());
    // The eleven headings are in the order in which fill_vaccinations builds its rows.
    vaccinations_ = plain_table({QStringLiteral("Дата"), QStringLiteral("Заболевание"),
                                 QStringLiteral("Вакцина"), QStringLiteral("Серия"), QStringLiteral("Режим"),
                                 QStringLiteral("Стадо"), QStringLiteral("Группа"),
                                 QStringLiteral("Следующая дата"), QStringLiteral("Ответственный"),
                                 QStringLiteral("Животных"), QStringLiteral("Примечание")});
    // The nine headings are in the order in which fill_plans builds its rows.
    plans_ = plain_table({QStringLiteral("Дата"), QStringLiteral("Заболевание"), QStringLiteral("Вакцина"),
                          QStringLiteral("Охват"), QStringLiteral("Стадо"), QStringLiteral("Группа"),
                          QStringLiteral("Ответственный"), QStringLiteral("Статус"),
                          QStringLiteral("Примечание")});
    complete_ = new QPushButton(QStringLiteral("Отметить выполненной"));

    // This tab needs a widget around it because it holds a button besides the table; the other
    // tabs are the bare tables.
    auto* plan_tab = new QWidget;
    auto* plan_layout = new QVBoxLayout(plan_tab);
    plan_layout->addWidget(plans_);
    plan_layout->addWidget(complete_, 0, Qt::AlignLeft);

    tabs_ = new QTabWidget;
    tabs_->addTab(treatments_, QStringLiteral("Лечение"));
    tabs_->addTab(vaccinations_, QStringLiteral("Вакцинации"));
    tabs_->addTab(plan_tab, QStringLiteral("План вакцинации"));
    // The page's layout has to be a QVBoxLayout, as the cast does not check it. The stretch gives
    // the tabs the spare height.
    static_cast<QVBoxLayout*>(layout())->addWidget(tabs_, 1);

    connect(add_treatment_, &QPushButton::clicked, this, &VetPage::add_treatment);
    connect(add_vaccination_, &QPushButton::clicked, this, &VetPage::add_vaccination);
    connect(add_plan_, &QPushButton::clicked, this, &VetPage::add_plan);
    connect(complete_, &QPushButton::clicked, this, &VetPage::complete_plan);
}

void VetPage::refresh() {
    fill_treatments();
    fill_vaccinations();
    fill_plans();
}

// Refills first, so whoever reacts to the signal finds this page already up to date.
void VetPage::saved() {
    refresh();
    emit data_changed();
}

// A failed save opens the dialog again with what the user typed; Cancel gives up.
void VetPage::add_treatment() {
    // Made once, outside the loop: that is what keeps the input from one round to the next.
    TreatmentDialog dialog(db_, this);
    while (dialogs::run(dialog) == QDialog::Accepted) {
        const TreatmentEntry e = dialog.entry();
        const bool ok = save_or_report(this, TREATMENT_TITLE, [&] {
            service_.treatment(e.animal_id, e.visit_date, e.disease_system, e.diagnosis, e.drugs,
                               e.withdrawal_milk_days, e.withdrawal_meat_days, e.responsible, e.outcome,
                               e.note);
        });
        if (ok) {
            saved();
            return;
        }
    }
}

// Works like add_treatment, but also tells the user how many animal records were made.
void VetPage::add_vaccination() {
    VaccinationDialog dialog(db_, this);
    while (dialogs::run(dialog) == QDialog::Accepted) {
        const VaccinationEntry e = dialog.entry();
        // Declared outside because save_or_report returns only success or failure; the lambda
        // fills it, and it is read only after success.
        VaccinationResult result;
        const bool ok = save_or_report(this, VACCINATION_TITLE, [&] {
            result = service_.vaccination(e.event_date, e.disease, e.vaccine, e.lot, e.responsible, e.scope,
                                          e.animal_ids, e.herd_no, e.group_name, e.next_date, e.note);
        });
        if (ok) {
            dialogs::information(this, VACCINATION_TITLE,
                                 QStringLiteral("Создано записей по животным: %1").arg(result.animals));
            saved();
            return;
        }
    }
}

void VetPage::add_plan() {
    PlanDialog dialog(this);
    while (dialogs::run(dialog) == QDialog::Accepted) {
        const PlanInput plan = dialog.entry();
        // The dialog's struct goes to the service whole, and a failure leads to another round.
        if (save_or_report(this, PLAN_TITLE, [&] { service_.add_plan(plan); })) {
            saved();
            return;
        }
    }
}

void VetPage::complete_plan() {
    const int row = plans_->currentRow();
    // The current row is -1 while none is chosen, and a cell may have no item.
    if (row < 0 || !plans_->item(row, 0)) return;
    // The plan's id, stored in the first cell by fill_plans.
    const std::int64_t id = plans_->item(row, 0)->data(Qt::UserRole).toLongLong();
    // No loop here: nothing was typed that a second try would have to keep.
    if (save_or_report(this, PLAN_TITLE, [&] { service_.complete_plan(id); })) saved();
}

// Read again only when a table it shows or the interface language (of the system and outcome
// labels) changed since the last fill; after a few changed animals, only their treatments.
void VetPage::fill_treatments() {
    // With `whole`, `rows` is the complete table and the lists stay empty. Otherwise `rows` holds
    // the treatments of `animals` only, and `records` the changed treatments.
    struct Fill {
        HistoryRows rows;
        bool whole;
        std::vector<std::int64_t> records, animals;
    };
    // The check for changes and the reading share one transaction and so see the same state of the
    // store. The model is changed only after it has ended.
    std::optional<Fill> fill = db_.read_transaction([this](Connection& c) -> std::optional<Fill> {
        const StoreChanges changes = treatments_shown_.changes(c, db_.path(), runtime_language());
        // No value means the rows on screen still hold, so the model is left alone.
        if (!changes.touches_any({"treatments", "treatment_drugs", "animals"})) return std::nullopt;
        const auto animals = changed_patients(c, changes);
        // The changes cannot be narrowed down to animals, so everything is read.
        if (!animals) return Fill{read_treatments(c, treatment_model_->make_rows()), true, {}, {}};
        // Animals 4 and 9 become a list such as [4,9], which json_each turns back into rows inside
        // the queries.
        const std::string list = rows_json(*animals);
        return Fill{read_treatments(c, treatment_model_->make_rows(), &list), false, changes.of("treatments").rows,
                    *animals};
    });
    // The columns are fitted by the view when its rows are reset.
    if (fill && fill->whole) {
        treatment_model_->set_rows(std::move(fill->rows));
    } else if (fill) {
        // Changes the rows in place, with the same order within a day as the full read.
        treatment_model_->patch_rows([&](HistoryRows& rows) {
            rows.patch_newest_first({fill->rows, fill->records, fill->animals}, later_entry_first);
        });
    }
    // Comes last, after the model has its rows: if reading throws, this line is not reached. It
    // also runs when there was nothing to read.
    treatments_shown_.shown();
}

// Reads the whole table on each call, without the check for changes that the treatments have.
void VetPage::fill_vaccinations() {
    const ShownLabels scope(SCOPE_LABELS);
    std::vector<QStringList> rows;
    // Declared before the cursor and so destroyed after it; the cursor needs the connection while
    // it reads.
    Connection c = db_.connect();
    Cursor v(
        c,
        "SELECT v.event_date, v.disease, v.vaccine, v.lot, v.scope, v.herd_no, v.group_name, v.next_date, "
        "v.responsible, (SELECT COUNT(*) FROM animal_vaccinations av WHERE av.vaccination_id = v.id), v.note "
        "FROM vaccinations v ORDER BY v.event_date DESC, v.id DESC");
    // The cells follow the table's headings. The number of animals is counted by the query from
    // the linked records and is 0 where there are none.
    while (v.next())
        rows.push_back({date_cell(v, 0), cell(v, 1), cell(v, 2), cell(v, 3), scope(v.text(4)), cell(v, 5),
                        cell(v, 6), date_cell(v, 7), cell(v, 8), QString::number(v.integer(9)), cell(v, 10)});
    fill_plain_table(vaccinations_, rows);
}

void VetPage::fill_plans() {
    const ShownLabels scope(SCOPE_LABELS);
    // Both status texts are fetched once for the fill instead of once a row.
    const QString done = shown_text(QStringLiteral("Выполнено"));
    const QString planned = shown_text(QStringLiteral("Запланировано"));
    std::vector<QStringList> rows;
    std::vector<std::int64_t> ids;
    Connection c = db_.connect();
    // The comparison gives 0 or 1, so open plans come before completed ones, each part by date and
    // then id: an open plan for May stands above a completed one for April.
    Cursor p(
        c,
        "SELECT id, planned_date, disease, vaccine, scope, herd_no, group_name, responsible, completed, note "
        "FROM vaccination_plans ORDER BY completed <> 0, planned_date, id");
    // `ids` and `rows` grow together, so the same index means the same plan in both.
    while (p.next()) {
        ids.push_back(p.integer(0));
        rows.push_back({date_cell(p, 1), cell(p, 2), cell(p, 3), scope(p.text(4)), cell(p, 5), cell(p, 6),
                        cell(p, 7), p.integer(8) != 0 ? done : planned, cell(p, 9)});
    }
    fill_plain_table(plans_, rows);
    // Done after the fill, when the cells exist. The table must still have its rows in the order
    // read, or a plan's row would carry the id of another; complete_plan relies on it.
    for (int r = 0; r < plans_->rowCount(); ++r)
        plans_->item(r, 0)->setData(Qt::UserRole,
                                    QVariant::fromValue<qlonglong>(ids[static_cast<std::size_t>(r)]));
}

}  // namespace korvella
