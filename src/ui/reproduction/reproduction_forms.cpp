/*
 * Builds the widgets of the event tabs and provides the helpers that read, reset and refill them.
 * A build function creates the fields, leaves their pointers in the form struct passed in and
 * gives them to event_row for layout. Qt's parent widgets own the fields, so the struct's pointers
 * are valid only while the tab lives. Fixed choices carry a code as item data under the shown
 * label, while free suggestions are read as text. The refill functions change items with the box's
 * signals blocked and keep the selection or the typed text.
 */
#include "ui/reproduction/reproduction_forms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <initializer_list>
#include <utility>

#include "constants.h"
#include "core/clock.h"
#include "ui/common/runtime_translate.h"
#include "ui/common/widget_helpers.h"
#include "ui/herd/animal_choice.h"

namespace korvella {

// Each pair is a code and its shown label. choice_box puts the code into the item's data, the save
// handlers send that code to the service, and the history looks the label up by it again, so a
// changed code would leave older records showing the bare code.
const LabelTable RESULT_LABELS = {{"pregnant", "Стельная"}, {"open", "Пустая"}, {"doubtful", "Сомнительная"}};

const LabelTable EASE_LABELS = {
    {"easy", "Лёгкий"}, {"assisted", "С помощью"}, {"difficult", "Трудный"}, {"surgery", "Кесарево сечение"}};

SummaryCard::SummaryCard(const QString& caption, QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("Card"));
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(caption);
    title->setObjectName(QStringLiteral("CardTitle"));
    title->setWordWrap(true);
    // The figure is replaced from outside through value_label(); zero stands until the reminders
    // are first counted.
    value_ = new QLabel(QStringLiteral("0"));
    value_->setObjectName(QStringLiteral("CardValue"));
    layout->addWidget(title);
    layout->addWidget(value_);
}

CalfEditor::CalfEditor(int number, QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::StyledPanel);
    auto* form = new QFormLayout(this);
    auto* title = new QLabel(QStringLiteral("Телёнок %1").arg(number));
    title->setStyleSheet(QStringLiteral("font-weight: 800; color: #1f2937;"));
    form->addRow(title);

    tag_ = new QLineEdit;
    tag_->setPlaceholderText(QStringLiteral("Номер бирки"));
    sex_ = new QComboBox;
    sex_->addItem(QStringLiteral("Телочка"), QStringLiteral("female"));
    sex_->addItem(QStringLiteral("Бычок"), QStringLiteral("male"));
    weight_ = new QDoubleSpinBox;
    weight_->setRange(0, 150);
    weight_->setDecimals(1);
    weight_->setSuffix(QStringLiteral(" кг"));
    alive_ = new QCheckBox(QStringLiteral("Живой"));
    alive_->setChecked(true);
    // A dead calf gets no card, so it needs no tag; what was typed stays for a change of mind.
    connect(alive_, &QCheckBox::toggled, tag_, &QLineEdit::setEnabled);

    form->addRow(QStringLiteral("Бирка*"), tag_);
    form->addRow(QStringLiteral("Пол*"), sex_);
    form->addRow(QStringLiteral("Масса"), weight_);
    form->addRow(QStringLiteral("Состояние"), alive_);
}

// Zero in the weight field means not weighed and leaves birth_weight unset, so 0 is not passed on
// as a real weight. The tag is read even when its field is disabled: text typed before the calf
// was marked dead goes along with born_alive false.
CalfInput CalfEditor::payload() const {
    CalfInput calf;
    calf.tag = trimmed_text(tag_);
    calf.sex = sex_->currentData().toString().toStdString();
    calf.born_alive = alive_->isChecked();
    if (weight_->value() > 0) calf.birth_weight = weight_->value();
    return calf;
}

void CalfEditor::clear() {
    tag_->clear();
    sex_->setCurrentIndex(0);
    weight_->setValue(0);
    // If the box was unchecked, this also enables the tag field again through the toggled
    // connection.
    alive_->setChecked(true);
}

namespace {

QDateEdit* today_field() { return date_field(clock::local_now().date()); }

QPlainTextEdit* note_field(int max_height) {
    auto* note = new QPlainTextEdit;
    note->setMaximumHeight(max_height);
    return note;
}

// Callers must read the choice through currentData, not through the text: the text is a label for
// people, the data is the code that the service receives.
QComboBox* choice_box(const LabelTable& labels) {
    auto* box = new QComboBox;
    for (const auto& [code, label] : labels) box->addItem(qt_text(label), qt_text(code));
    return box;
}

QComboBox* editable_box() {
    auto* box = new QComboBox;
    box->setEditable(true);
    // Pressing Enter on a typed name does not add it as an item. The text is read from the box
    // itself, and the list changes only when it is refilled.
    box->setInsertPolicy(QComboBox::NoInsert);
    return box;
}

QPushButton* primary_button(const QString& text) {
    auto* button = new QPushButton(text);
    button->setObjectName(QStringLiteral("PrimaryButton"));
    return button;
}

using FormRow = std::pair<QString, QWidget*>;

// The form's rows on the left, the hint and the buttons on the right.
QWidget* event_row(std::initializer_list<FormRow> rows, const QString& hint,
                   const std::vector<QPushButton*>& buttons) {
    // The layouts and fields are made without a parent and get one when their layout is attached
    // to a frame, so anything left out of a layout here would have no owner. The form takes two
    // thirds of the stretch and the side column one third.
    auto* form = new QFormLayout;
    for (const auto& [label, field] : rows) form->addRow(label, field);
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* form_frame = new QFrame;
    // The rows stay together at the top however tall the tab is.
    auto* form_column = new QVBoxLayout(form_frame);
    form_column->addLayout(form);
    form_column->addStretch(1);
    layout->addWidget(form_frame, 2);

    auto* actions = new QFrame;
    auto* side = new QVBoxLayout(actions);
    auto* hint_label = new QLabel(hint);
    hint_label->setWordWrap(true);
    hint_label->setStyleSheet(QStringLiteral("color: #64748b;"));
    side->addWidget(hint_label);
    side->addStretch(1);
    for (QPushButton* button : buttons) side->addWidget(button);
    layout->addWidget(actions, 1);
    return row;
}

}  // namespace

QWidget* build_insemination_tab(InseminationForm& f) {
    f.animal = new QComboBox;
    f.date = today_field();
    f.method = choice_box(METHOD_LABELS);
    f.scheme = editable_box();
    // The empty text must stay the first item: update_scheme_field selects index 0 to show that no
    // scheme applies. These items carry no code, so the text itself is what gets saved.
    for (const char* scheme : {"", "Овсинх", "Пресинх-Овсинх", "Дабл-Овсинх", "Простагландин"})
        f.scheme->addItem(QString::fromUtf8(scheme));
    f.inseminator = editable_box();
    f.bull = editable_box();
    f.dose = new QLineEdit;
    f.note = note_field(82);
    f.save = primary_button(QStringLiteral("Сохранить осеменение"));
    f.clear = new QPushButton(QStringLiteral("Очистить поля"));

    // The number of days comes from the constant that also dates the check reminder and the
    // message after saving, so the three agree.
    const QString hint =
        QStringLiteral(
            "После сохранения животное получает статус «Осеменена». Напоминание о диагностике формируется "
            "через %1 дней. При зарегистрированном происхождении выполняется проверка близкого родства.")
            .arg(PREGNANCY_CHECK_DAYS);
    return event_row({{QStringLiteral("Животное*"), f.animal},
                      {QStringLiteral("Дата*"), f.date},
                      {QStringLiteral("Метод*"), f.method},
                      {QStringLiteral("Схема синхронизации"), f.scheme},
                      {QStringLiteral("Осеменатор"), f.inseminator},
                      {QStringLiteral("Бык-производитель"), f.bull},
                      {QStringLiteral("Номер дозы / партии"), f.dose},
                      {QStringLiteral("Примечание"), f.note}},
                     hint, {f.save, f.clear});
}

QWidget* build_pregnancy_check_tab(PregnancyCheckForm& f) {
    f.animal = new QComboBox;
    f.date = today_field();
    f.result = choice_box(RESULT_LABELS);
    f.note = note_field(100);
    f.save = primary_button(QStringLiteral("Сохранить диагностику"));

    // The numbers in this hint are plain text, not taken from constants as in the insemination
    // hint, so they have to be edited by hand when the rules change.
    const QString hint = QStringLiteral(
        "Стельная тёлка автоматически становится нетелью. При результате «Сомнительная» программа назначает "
        "повтор через 15 дней. После четырёх неудачных осеменений животное отмечается как проблемное.");
    return event_row({{QStringLiteral("Животное*"), f.animal},
                      {QStringLiteral("Дата диагностики*"), f.date},
                      {QStringLiteral("Результат*"), f.result},
                      {QStringLiteral("Примечание"), f.note}},
                     hint, {f.save});
}

QWidget* build_dry_off_tab(DryOffForm& f) {
    f.animal = new QComboBox;
    f.date = today_field();
    f.responsible = new QLineEdit;
    f.note = note_field(100);
    f.save = primary_button(QStringLiteral("Выполнить запуск"));

    const QString hint =
        QStringLiteral(
            "Контроль лактации выполняется по ориентиру %1 дней. Если стельность не подтверждена, программа "
            "покажет предупреждение. Повторный запуск уже сухостойного животного запрещён.")
            .arg(LACTATION_TARGET_DAYS);
    return event_row({{QStringLiteral("Животное*"), f.animal},
                      {QStringLiteral("Дата запуска*"), f.date},
                      {QStringLiteral("Ответственный"), f.responsible},
                      {QStringLiteral("Примечание"), f.note}},
                     hint, {f.save});
}

QWidget* build_calving_tab(CalvingForm& f) {
    f.mother = new QComboBox;
    f.date = today_field();
    f.time = new QTimeEdit(clock::local_now().time());
    f.time->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    f.time->setDisplayFormat(QStringLiteral("HH:mm"));
    f.ease = choice_box(EASE_LABELS);
    f.calf_count = new QSpinBox;
    // The upper limit must not exceed the number of calf editors made below: save_calving uses
    // this value to index f.calves without another check.
    f.calf_count->setRange(1, 3);
    f.note = note_field(80);
    f.save = primary_button(QStringLiteral("Сохранить отёл и создать телят"));

    const QString hint = QStringLiteral(
        "Для каждого живого телёнка обязательно укажите новую уникальную бирку и пол. Карточки живых телят "
        "создаются автоматически. Нетель после отёла становится коровой, а мать переводится в группу "
        "новотёла.");

    auto* tab = new QWidget;
    auto* layout = new QVBoxLayout(tab);
    layout->addWidget(event_row({{QStringLiteral("Мать*"), f.mother},
                                 {QStringLiteral("Дата отёла*"), f.date},
                                 {QStringLiteral("Время"), f.time},
                                 {QStringLiteral("Лёгкость"), f.ease},
                                 {QStringLiteral("Количество телят"), f.calf_count},
                                 {QStringLiteral("Примечание"), f.note}},
                                hint, {f.save}));
    auto* calves = new QHBoxLayout;
    for (int number = 1; number <= 3; ++number) {
        auto* editor = new CalfEditor(number);
        // Editors are appended, so the form must come in with an empty list; building it twice
        // would put the old editors first.
        f.calves.push_back(editor);
        calves->addWidget(editor);
    }
    layout->addLayout(calves);
    layout->addStretch(1);

    // The lambda holds its own copy of the pointers, so it must be made after the loop has filled
    // f.calves. With a count of 2, editors 0 and 1 are shown and editor 2 is hidden.
    const auto show_calves = [calves = f.calves](int count) {
        for (int i = 0; i < static_cast<int>(calves.size()); ++i) calves[i]->setVisible(i < count);
    };
    QObject::connect(f.calf_count, &QSpinBox::valueChanged, tab, show_calves);
    // valueChanged does not fire for the value the box starts with, so the first state is set by
    // hand. The editors already sit in the tab's layout here; showing one without a parent would
    // open it as a separate window.
    show_calves(f.calf_count->value());
    return tab;
}

void reset_to_today(QDateEdit* date) { date->setDate(clock::local_now().date()); }

std::string trimmed_text(const QLineEdit* edit) { return edit->text().trimmed().toStdString(); }

std::string trimmed_text(const QPlainTextEdit* edit) { return edit->toPlainText().trimmed().toStdString(); }

// For an editable box currentText is what stands in its edit line, whether typed or picked from
// the list.
std::string trimmed_text(const QComboBox* box) { return box->currentText().trimmed().toStdString(); }

void refill_animal_list(QComboBox* box, const std::vector<FemaleChoice>& shown,
                        const std::vector<FemaleChoice>& choices) {
    // Clearing and refilling move the current index several times; blocked signals keep listeners
    // from acting on those passing states.
    const QSignalBlocker blocker(box);
    const auto same_animals = [](const std::vector<FemaleChoice>& a, const std::vector<FemaleChoice>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                          [](const FemaleChoice& x, const FemaleChoice& y) { return x.id == y.id; });
    };
    // The short way needs the box to be in step with `shown`, hence the count check. Only texts
    // are replaced, so the ids in the item data and the selection stay. One animal added, removed
    // or moved leads to the full refill below.
    if (box->count() == static_cast<int>(shown.size()) && same_animals(shown, choices)) {
        for (std::size_t i = 0; i < choices.size(); ++i)
            if (choices[i].text != shown[i].text) box->setItemText(static_cast<int>(i), choices[i].text);
        return;
    }
    // Must be read before clear() drops the items. It is empty when nothing was chosen, and then
    // no id compares equal to it.
    const std::optional<std::int64_t> previous = chosen_animal(box);
    box->clear();
    int keep = -1;
    for (const FemaleChoice& choice : choices) {
        // The count before adding is the index the new item will get: with ids 7, 9, 12 and 9
        // chosen before, the count is 1 when 9 comes up.
        if (choice.id == previous) keep = box->count();
        box->addItem(choice.text, QVariant::fromValue<qlonglong>(choice.id));
        mark_final(box, box->count() - 1);
    }
    // If the animal is gone, the box stays on its first item, which Qt selected when it was added
    // to the empty list.
    if (keep >= 0) box->setCurrentIndex(keep);
}

void refill_suggestions(QComboBox* box, const QStringList& items) {
    // Taken before clear(), which also empties the edit line; setEditText puts it back at the end,
    // even when it matches none of the items.
    const QString typed = box->currentText();
    const QSignalBlocker blocker(box);
    box->clear();
    box->addItem(QString());
    box->addItems(items);
    // Names the farm typed before: never translated.
    for (int i = 1; i < box->count(); ++i) mark_final(box, i);
    box->setEditText(typed);
}

}  // namespace korvella
