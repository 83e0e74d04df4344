/*
 * Builds the three entry forms of the veterinary page and turns what was typed into plain structs.
 * Each constructor makes its fields, lays them out and connects them; the database is needed only
 * to fill the animal lists, and nothing is saved here. The caller runs a dialog and, once it is
 * accepted, calls entry(), which reads the widgets afresh each time, so the same dialog can be run
 * again with its contents kept. Choices travel as the codes stored in the combo boxes, not as the
 * visible labels. Apart from dropping drug rows without a name, entry() does not judge the input.
 */
#include "ui/vet/vet_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>

#include "core/clock.h"
#include "ui/herd/animal_choice.h"
#include "ui/common/widget_helpers.h"

namespace korvella {

// The codes must match the item data of the scope boxes in the dialogs below. Those boxes carry
// their own texts: "group" is "Групповая" here, "Групповая / номер стада" in the vaccination
// dialog and "Группа" in the plan dialog.
const LabelTable SCOPE_LABELS = {
    {"individual", "Индивидуальная"}, {"group", "Групповая"}, {"all", "Всё стадо"}};

namespace {

// One grid row for each drug a treatment may have, so entry() cannot hand over more than the
// limit.
constexpr int DRUG_ROWS = MAX_TREATMENT_DRUGS;
// The animal list names a type without label so.
constexpr std::string_view UNLABELLED_ANIMAL = "Животное";

// Default dates follow the program's clock module, not Qt's current date.
QDate today() { return clock::local_now().date(); }

// Text goes out as UTF-8 just as typed, with blanks at the ends kept.
std::string text_of(const QLineEdit* edit) { return edit->text().toStdString(); }
std::string text_of(const QPlainTextEdit* edit) { return edit->toPlainText().toStdString(); }
// The code behind the chosen item. A box without a current item gives an empty string.
std::string code_of(const QComboBox* box) { return box->currentData().toString().toStdString(); }

// Shows the labels in table order and keeps each code as item data, where code_of finds it. Qt
// makes the first item added current, so the first pair of the table is the default.
QComboBox* code_box(const LabelTable& labels) {
    auto* box = new QComboBox;
    for (const auto& [code, label] : labels)
        box->addItem(QString::fromStdString(label), QString::fromStdString(code));
    return box;
}

// A text edit would otherwise stretch and take height from the other fields.
QPlainTextEdit* note_field(int height) {
    auto* note = new QPlainTextEdit;
    note->setFixedHeight(height);
    return note;
}

// Save and Cancel, with texts the run-time translation knows: Qt's own are English.
QDialogButtonBox* save_cancel(QDialog* dialog) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Save)->setText(QStringLiteral("Сохранить"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    // Both slots only close the dialog with a result; its widgets keep their contents for entry().
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

// Starts at 0, so a treatment without a waiting period needs no input; the range keeps the value
// within 0 to 365.
QSpinBox* days_box() {
    auto* box = new QSpinBox;
    box->setRange(0, 365);
    return box;
}

}  // namespace

// The fields are made without a parent. They come to belong to the dialog through the layouts, so
// one left out of the layouts would need an owner of its own.
TreatmentDialog::TreatmentDialog(const Database& db, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Новое лечение"));
    resize_within_screen(this, QSize(760, 650));

    animal_ = new QComboBox;
    // Filled once, here: an animal added while the dialog is open does not appear in it.
    fill_active_animals(animal_, db, UNLABELLED_ANIMAL);
    date_ = date_field(today());
    system_ = code_box(DISEASE_SYSTEM_LABELS);
    diagnosis_ = new QLineEdit;
    milk_days_ = days_box();
    meat_days_ = days_box();
    responsible_ = new QLineEdit;
    outcome_ = code_box(TREATMENT_OUTCOME_LABELS);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Животное"), animal_);
    form->addRow(QStringLiteral("Дата первого осмотра"), date_);
    form->addRow(QStringLiteral("Система заболевания"), system_);
    form->addRow(QStringLiteral("Диагноз"), diagnosis_);
    form->addRow(QStringLiteral("Срок ожидания молока, дней"), milk_days_);
    form->addRow(QStringLiteral("Срок ожидания мяса, дней"), meat_days_);
    form->addRow(QStringLiteral("Ответственный"), responsible_);
    form->addRow(QStringLiteral("Исход"), outcome_);

    // The title spells the limit out, so a change of MAX_TREATMENT_DRUGS has to be made in this
    // text too.
    auto* drugs_box = new QGroupBox(QStringLiteral("Препараты (до 10)"));
    // Ten rows are taller than a laptop's screen leaves the dialog: they scroll in their box.
    auto* drug_rows = new QWidget;
    auto* grid = new QGridLayout(drug_rows);
    // The layout of the group box already leaves a margin around the rows.
    grid->setContentsMargins(0, 0, 0, 0);
    (new QVBoxLayout(drugs_box))->addWidget(scroll_area(drug_rows));
    // In the order of DrugRow, with one header for each of the DRUG_FIELDS columns: the loop below
    // indexes this list by column.
    const QStringList headers = {QStringLiteral("Название"), QStringLiteral("Доза"),
                                 QStringLiteral("Единица"), QStringLiteral("Способ"),
                                 QStringLiteral("Период")};
    for (int c = 0; c < DRUG_FIELDS; ++c) grid->addWidget(new QLabel(headers[c]), 0, c);
    // The headers take grid row 0, so drug row 0 lands in grid row 1 and so on.
    for (int r = 0; r < DRUG_ROWS; ++r) {
        DrugRow row{};
        for (int c = 0; c < DRUG_FIELDS; ++c) {
            row[static_cast<std::size_t>(c)] = new QLineEdit;
            grid->addWidget(row[static_cast<std::size_t>(c)], r + 1, c);
        }
        // Copies pointers only; the line edits belong to the widget that holds the grid.
        drugs_.push_back(row);
    }

    note_ = note_field(70);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(drugs_box);
    layout->addWidget(new QLabel(QStringLiteral("Примечание")));
    layout->addWidget(note_);
    layout->addWidget(save_cancel(this));
}

TreatmentEntry TreatmentDialog::entry() const {
    TreatmentEntry e;
    e.animal_id = chosen_animal(animal_).value_or(0);
    e.visit_date = field_date(date_);
    e.disease_system = code_of(system_);
    e.diagnosis = text_of(diagnosis_);
    for (const DrugRow& row : drugs_) {
        // The name decides: a row with a dose but a blank name is dropped. With names in the first
        // and third rows only, the entry gets two drugs, one after the other without a gap.
        if (row[0]->text().trimmed().isEmpty()) continue;
        // Filled by position, so the order of DrugRow has to match the order of DrugRecord's
        // fields.
        e.drugs.push_back(
            {text_of(row[0]), text_of(row[1]), text_of(row[2]), text_of(row[3]), text_of(row[4])});
    }
    e.withdrawal_milk_days = milk_days_->value();
    e.withdrawal_meat_days = meat_days_->value();
    e.responsible = text_of(responsible_);
    e.outcome = code_of(outcome_);
    e.note = text_of(note_);
    return e;
}

VaccinationDialog::VaccinationDialog(const Database& db, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Новая вакцинация"));
    resize_within_screen(this, QSize(620, 540));

    date_ = date_field(today());
    // Written out rather than made by code_box, because the group text differs from SCOPE_LABELS.
    // The first item, "individual", is the default.
    scope_ = new QComboBox;
    scope_->addItem(QStringLiteral("Индивидуальная"), QStringLiteral("individual"));
    scope_->addItem(QStringLiteral("Групповая / номер стада"), QStringLiteral("group"));
    scope_->addItem(QStringLiteral("Всё стадо"), QStringLiteral("all"));
    animal_ = new QComboBox;
    fill_active_animals(animal_, db, UNLABELLED_ANIMAL);
    herd_ = new QLineEdit;
    group_ = new QLineEdit;
    disease_ = new QLineEdit;
    vaccine_ = new QLineEdit;
    lot_ = new QLineEdit;
    responsible_ = new QLineEdit;
    plan_next_ = new QCheckBox(QStringLiteral("Запланировать следующую вакцинацию"));
    // Qt moves a day the target month lacks to that month's last day: 31 August gives 28 or 29
    // February.
    next_date_ = date_field(today().addMonths(6));
    // Matches the unticked box above; from then on the toggled signal keeps the two in step.
    next_date_->setEnabled(false);
    note_ = note_field(80);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Дата"), date_);
    form->addRow(QStringLiteral("Режим"), scope_);
    form->addRow(QStringLiteral("Животное"), animal_);
    form->addRow(QStringLiteral("Номер стада"), herd_);
    form->addRow(QStringLiteral("Группа"), group_);
    form->addRow(QStringLiteral("Заболевание"), disease_);
    form->addRow(QStringLiteral("Вакцина"), vaccine_);
    form->addRow(QStringLiteral("Серия / партия"), lot_);
    form->addRow(QStringLiteral("Ответственный"), responsible_);
    form->addRow(QString(), plan_next_);
    form->addRow(QStringLiteral("Следующая дата"), next_date_);
    form->addRow(QStringLiteral("Примечание"), note_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(save_cancel(this));

    // Connected only now: adding the first scope item already changed the index, at a time when
    // the fields follow_scope() uses did not exist yet.
    connect(scope_, &QComboBox::currentIndexChanged, this, &VaccinationDialog::follow_scope);
    connect(plan_next_, &QCheckBox::toggled, next_date_, &QWidget::setEnabled);
    // No signal has come since the connection, so the starting state is set by hand.
    follow_scope();
}

// Only enables and disables, never clears, so text typed for a group is back when the user returns
// to that scope. With "all", the three fields are all disabled.
void VaccinationDialog::follow_scope() {
    const QString scope = scope_->currentData().toString();
    animal_->setEnabled(scope == QLatin1String("individual"));
    herd_->setEnabled(scope == QLatin1String("group"));
    group_->setEnabled(scope == QLatin1String("group"));
}

VaccinationEntry VaccinationDialog::entry() const {
    VaccinationEntry e;
    e.event_date = field_date(date_);
    e.disease = text_of(disease_);
    e.vaccine = text_of(vaccine_);
    e.lot = text_of(lot_);
    e.responsible = text_of(responsible_);
    e.scope = code_of(scope_);
    // For this scope the list is set even when no animal is chosen: an empty list then, as against
    // no list at all for the other scopes.
    if (e.scope == "individual") {
        e.animal_ids.emplace();
        if (const auto id = chosen_animal(animal_)) e.animal_ids->push_back(*id);
    }
    // Passed on whatever the scope, including text left in a disabled field; the scope goes along
    // with it.
    e.herd_no = text_of(herd_);
    e.group_name = text_of(group_);
    // The disabled field still holds a date, so the tick decides, not the field.
    if (plan_next_->isChecked()) e.next_date = field_date(next_date_);
    e.note = text_of(note_);
    return e;
}

PlanDialog::PlanDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("План вакцинации"));
    setMinimumWidth(520);

    date_ = date_field(today());
    disease_ = new QLineEdit;
    vaccine_ = new QLineEdit;
    // No "individual" here, as a plan carries no animal; "all" comes first and is the default.
    scope_ = new QComboBox;
    scope_->addItem(QStringLiteral("Всё стадо"), QStringLiteral("all"));
    scope_->addItem(QStringLiteral("Группа"), QStringLiteral("group"));
    herd_ = new QLineEdit;
    group_ = new QLineEdit;
    responsible_ = new QLineEdit;
    // Not held to a fixed height as in the other two dialogs, so the note can grow.
    note_ = new QPlainTextEdit;

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Плановая дата"), date_);
    form->addRow(QStringLiteral("Заболевание"), disease_);
    form->addRow(QStringLiteral("Вакцина"), vaccine_);
    form->addRow(QStringLiteral("Охват"), scope_);
    form->addRow(QStringLiteral("Номер стада"), herd_);
    form->addRow(QStringLiteral("Группа"), group_);
    form->addRow(QStringLiteral("Ответственный"), responsible_);
    form->addRow(QStringLiteral("Примечание"), note_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(save_cancel(this));
}

// Reads the fields as they stand; herd and group go out for either scope.
PlanInput PlanDialog::entry() const {
    PlanInput p;
    p.planned_date = field_date(date_);
    p.disease = text_of(disease_);
    p.vaccine = text_of(vaccine_);
    p.scope = code_of(scope_);
    p.herd_no = text_of(herd_);
    p.group_name = text_of(group_);
    p.responsible = text_of(responsible_);
    p.note = text_of(note_);
    return p;
}

}  // namespace korvella
