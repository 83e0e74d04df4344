#pragma once

#include <QFrame>
#include <QString>
#include <cstdint>
#include <vector>

#include "domain/reproduction.h"
#include "ui/common/animal_ui.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTimeEdit;

namespace korvella {

// Pregnancy-check results and the calving eases the page offers; insemination methods come from
// METHOD_LABELS. "normal" is accepted by the service but not offered.
extern const LabelTable RESULT_LABELS;
extern const LabelTable EASE_LABELS;

// A caption over a large figure.
class SummaryCard : public QFrame {
    Q_OBJECT
  public:
    explicit SummaryCard(const QString& caption, QWidget* parent = nullptr);
    QLabel* value_label() const { return value_; }

  private:
    QLabel* value_;
};

// The fields of one calf of a calving.
class CalfEditor : public QFrame {
    Q_OBJECT
  public:
    explicit CalfEditor(int number, QWidget* parent = nullptr);

    CalfInput payload() const;
    void clear();

    QLineEdit* tag() const { return tag_; }
    QComboBox* sex() const { return sex_; }
    QDoubleSpinBox* weight() const { return weight_; }
    QCheckBox* alive() const { return alive_; }

  private:
    QLineEdit* tag_;
    QComboBox* sex_;
    QDoubleSpinBox* weight_;
    QCheckBox* alive_;
};

// One animal of the forms' animal lists: its id and the text the list shows.
struct FemaleChoice {
    std::int64_t id = 0;
    QString text;
};

// Widgets of the four event tabs, kept by the page to read and reset them.
struct InseminationForm {
    QComboBox* animal = nullptr;
    QDateEdit* date = nullptr;
    QComboBox* method = nullptr;
    QComboBox* scheme = nullptr;
    QComboBox* inseminator = nullptr;
    QComboBox* bull = nullptr;
    QLineEdit* dose = nullptr;
    QPlainTextEdit* note = nullptr;
    QPushButton* save = nullptr;
    QPushButton* clear = nullptr;
};

struct PregnancyCheckForm {
    QComboBox* animal = nullptr;
    QDateEdit* date = nullptr;
    QComboBox* result = nullptr;
    QPlainTextEdit* note = nullptr;
    QPushButton* save = nullptr;
};

struct DryOffForm {
    QComboBox* animal = nullptr;
    QDateEdit* date = nullptr;
    QLineEdit* responsible = nullptr;
    QPlainTextEdit* note = nullptr;
    QPushButton* save = nullptr;
};

struct CalvingForm {
    QComboBox* mother = nullptr;
    QDateEdit* date = nullptr;
    QTimeEdit* time = nullptr;
    QComboBox* ease = nullptr;
    QSpinBox* calf_count = nullptr;
    QPlainTextEdit* note = nullptr;
    QPushButton* save = nullptr;
    std::vector<CalfEditor*> calves;
};

// The tabs, laid out and filled with their fixed choices; animal lists and suggestions stay empty
// until the page refreshes.
QWidget* build_insemination_tab(InseminationForm& form);
QWidget* build_pregnancy_check_tab(PregnancyCheckForm& form);
QWidget* build_dry_off_tab(DryOffForm& form);
QWidget* build_calving_tab(CalvingForm& form);

// Sets the date field to the program's today.
void reset_to_today(QDateEdit* date);
// A text field's content with the blanks around it removed.
std::string trimmed_text(const QLineEdit* edit);
std::string trimmed_text(const QPlainTextEdit* edit);
std::string trimmed_text(const QComboBox* box);

// Refills an animal list that showed `shown` with `choices`, and selects the previously selected
// animal again when it is still listed. The same animals in the same order only have their
// changed texts replaced: thousands of items are not made again for one.
void refill_animal_list(QComboBox* box, const std::vector<FemaleChoice>& shown,
                        const std::vector<FemaleChoice>& choices);
// Refills a suggestion box: an empty first item, then `items`; the text the box showed stays.
void refill_suggestions(QComboBox* box, const QStringList& items);

}  // namespace korvella
