/*
 * Builds the form for adding or correcting an animal and moves values between its widgets and the
 * register's service. The constructor creates the widgets and, when given an id, fills them
 * through load(). The Save button leads to save(), which collects an AnimalInput from the form and
 * passes it to the service as an update or an addition, depending on whether an id was given.
 * Failures that arrive there as exceptions become message boxes and leave the dialog open, so what
 * was typed can be corrected.
 */
#include "ui/herd/animal_editor.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>
#include <exception>

#include "constants.h"
#include "domain/common.h"
#include "ui/common/animal_ui.h"
#include "ui/common/dialogs.h"
#include "ui/common/widget_helpers.h"

namespace korvella {
namespace {

// The placeholder only hints at the format; no validator or mask is set, so the text is first
// checked when typed_date() parses it.
QLineEdit* date_edit() {
    auto* edit = new QLineEdit;
    edit->setPlaceholderText(QStringLiteral("ДД.ММ.ГГГГ"));
    return edit;
}

// Each entry shows the label and carries the code as its item data. select_code() and
// input_from_form() work through that data, so label wording can change without touching stored
// values.
template <std::size_t N>
QComboBox* code_combo(const std::array<std::string_view, N>& codes, const LabelTable& labels) {
    auto* combo = new QComboBox;
    for (const std::string_view code : codes)
        combo->addItem(QString::fromStdString(labels.label(code, code)), qt_text(code));
    return combo;
}

void select_code(QComboBox* combo, const std::string& code) {
    // findData returns -1 for a code that is not in the list; the first entry is selected then, so
    // the box is not left without a choice.
    const int index = combo->findData(QString::fromStdString(code));
    combo->setCurrentIndex(index >= 0 ? index : 0);
}

// A stored date as the user types it; a missing date leaves the field empty.
QString editable_date(const Value& stored) {
    // EMPTY_MARK is display text, not a date. Left in the field, it would hide the placeholder and
    // be handed to the date parser on save.
    const std::string shown = display_date(stored);
    return shown == EMPTY_MARK ? QString() : QString::fromStdString(shown);
}

std::optional<std::string> typed_date(const QLineEdit* edit) {
    return parse_user_date(edit->text().toStdString());
}

}  // namespace

AnimalEditorDialog::AnimalEditorDialog(Database& db, std::optional<std::int64_t> animal_id, QWidget* parent)
    : QDialog(parent), db_(db), service_(db), animal_id_(animal_id) {
    setWindowTitle(animal_id ? QStringLiteral("Редактировать животное")
                             : QStringLiteral("Добавить животное"));
    // The minimum applies to the width alone; the layout decides the height.
    setMinimumWidth(620);

    form_.tag = new QLineEdit;
    form_.animal_type = code_combo(ANIMAL_TYPES, ANIMAL_TYPE_LABELS);
    form_.sex = code_combo(SEXES, SEX_LABELS);
    form_.birth_date = date_edit();
    form_.breed = new QLineEdit;
    form_.herd_no = new QLineEdit;
    form_.group_name = new QLineEdit;
    form_.mother_tag = new QLineEdit;
    form_.father_tag = new QLineEdit;
    form_.arrival_date = date_edit();
    form_.source = new QLineEdit;
    form_.photo_path = new QLineEdit;
    // The path enters the field through load() or choose_photo(), not by typing.
    form_.photo_path->setReadOnly(true);
    form_.note = new QTextEdit;
    // Pasted formatting is dropped at once, so the field shows the same plain text that
    // input_from_form() reads.
    form_.note->setAcceptRichText(false);
    form_.note->setMaximumHeight(90);

    // A form row takes one field widget, so the path and its button are wrapped together. The
    // stretch of 1 gives spare width to the path.
    auto* photo_row = new QWidget;
    auto* photo_layout = new QHBoxLayout(photo_row);
    photo_layout->setContentsMargins(0, 0, 0, 0);
    photo_layout->addWidget(form_.photo_path, 1);
    auto* photo_button = new QPushButton(QStringLiteral("Выбрать фото"));
    photo_layout->addWidget(photo_button);
    connect(photo_button, &QPushButton::clicked, this, &AnimalEditorDialog::choose_photo);

    auto* fields = new QFormLayout;
    fields->addRow(QStringLiteral("Номер бирки*"), form_.tag);
    fields->addRow(QStringLiteral("Категория*"), form_.animal_type);
    fields->addRow(QStringLiteral("Пол*"), form_.sex);
    fields->addRow(QStringLiteral("Дата рождения"), form_.birth_date);
    fields->addRow(QStringLiteral("Порода"), form_.breed);
    fields->addRow(QStringLiteral("Номер стада"), form_.herd_no);
    fields->addRow(QStringLiteral("Группа"), form_.group_name);
    fields->addRow(QStringLiteral("Бирка матери"), form_.mother_tag);
    fields->addRow(QStringLiteral("Бирка отца"), form_.father_tag);
    fields->addRow(QStringLiteral("Дата поступления"), form_.arrival_date);
    fields->addRow(QStringLiteral("Источник поступления"), form_.source);
    fields->addRow(QStringLiteral("Фотография"), photo_row);
    fields->addRow(QStringLiteral("Примечание"), form_.note);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Save)->setText(QStringLiteral("Сохранить"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    // Save is connected to save() and not to accept(), so the dialog closes only once the service
    // has taken the data.
    connect(buttons, &QDialogButtonBox::accepted, this, &AnimalEditorDialog::save);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // The widgets above were created without a parent; adding their layout to the dialog's own
    // makes the dialog their owner.
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(buttons);

    // This comes last because load() writes into widgets that must exist by then. An exception
    // from it leaves the constructor, and no dialog results.
    if (animal_id_) load();
}

// Requires animal_id_ to hold a value, as it is dereferenced unchecked.
void AnimalEditorDialog::load() {
    const Row animal = service_.get(*animal_id_);
    form_.tag->setText(QString::fromStdString(animal.text("tag")));
    // The field is locked, but its text is still read by input_from_form() and goes to the service
    // with an update.
    form_.tag->setReadOnly(true);
    form_.tag->setToolTip(QStringLiteral("Номер бирки после создания не изменяется"));
    select_code(form_.animal_type, animal.text("animal_type"));
    select_code(form_.sex, animal.text("sex"));
    // The two dates are passed as stored values rather than text, so that editable_date() can turn
    // a missing one into an empty field.
    form_.birth_date->setText(editable_date(animal["birth_date"]));
    form_.arrival_date->setText(editable_date(animal["arrival_date"]));
    form_.breed->setText(QString::fromStdString(animal.text("breed")));
    form_.herd_no->setText(QString::fromStdString(animal.text("herd_no")));
    form_.group_name->setText(QString::fromStdString(animal.text("group_name")));
    form_.mother_tag->setText(QString::fromStdString(animal.text("mother_tag")));
    form_.father_tag->setText(QString::fromStdString(animal.text("father_tag")));
    form_.source->setText(QString::fromStdString(animal.text("source")));
    form_.photo_path->setText(QString::fromStdString(animal.text("photo_path")));
    form_.note->setPlainText(QString::fromStdString(animal.text("note")));
}

void AnimalEditorDialog::choose_photo() {
    const QString chosen =
        dialogs::file_name({this, false, QStringLiteral("Выберите фотографию"), QDir::currentPath(),
                            QStringLiteral("Изображения (*.jpg *.jpeg *.png *.webp *.bmp)")});
    // An empty result means that no file was chosen; the path already in the field then stays.
    if (!chosen.isEmpty()) form_.photo_path->setText(chosen);
}

// Text is passed on exactly as typed, without trimming or checks here. Call it inside the try
// block of save(), which reports what date parsing may throw.
AnimalInput AnimalEditorDialog::input_from_form() const {
    AnimalInput input;
    input.birth_date = typed_date(form_.birth_date);
    input.arrival_date = typed_date(form_.arrival_date);
    input.tag = form_.tag->text().toStdString();
    // Takes the code from the item data; the visible text is a label.
    input.animal_type = form_.animal_type->currentData().toString().toStdString();
    input.sex = form_.sex->currentData().toString().toStdString();
    input.breed = form_.breed->text().toStdString();
    input.herd_no = form_.herd_no->text().toStdString();
    input.group_name = form_.group_name->text().toStdString();
    input.mother_tag = form_.mother_tag->text().toStdString();
    input.father_tag = form_.father_tag->text().toStdString();
    input.source = form_.source->text().toStdString();
    input.note = form_.note->toPlainText().toStdString();
    input.photo_path = form_.photo_path->text().toStdString();
    return input;
}

void AnimalEditorDialog::save() {
    // Reading the form is inside the try as well as storing, so both kinds of failure reach the
    // handlers below.
    try {
        const AnimalInput input = input_from_form();
        if (animal_id_) {
            service_.update(*animal_id_, input);
            // Set after the update has returned, so a failed save does not report an id through
            // saved_id().
            saved_id_ = animal_id_;
        } else {
            saved_id_ = service_.add(input);
        }
    } catch (const DomainError& e) {
        // A DomainError is shown as a warning with its own text alone, while other exceptions get
        // a critical box with a leading explanation. Both handlers return before accept().
        dialogs::warning(this, qt_text(APP_NAME), QString::fromStdString(e.what()));
        return;
    } catch (const std::exception& e) {
        dialogs::critical(
            this, qt_text(APP_NAME),
            QStringLiteral("Не удалось сохранить карточку:\n") + QString::fromStdString(e.what()));
        return;
    }
    // Reached only when the service call returned normally, so an accepted dialog always has a
    // saved id.
    accept();
}

}  // namespace korvella
