/*
 * Declares the entry dialogs for treatments, vaccinations and plans, and the structs that carry
 * their contents to the service. A caller constructs a dialog, runs it and reads entry() after it
 * was accepted. The accessors hand out the live widgets, which the dialog owns, so their pointers
 * must not outlive it.
 */
#pragma once

#include <QDialog>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "data/database.h"
#include "domain/vet.h"
#include "ui/common/animal_ui.h"

// Pointers need no full types here; code that works with the widgets includes their Qt headers
// itself.
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;

namespace korvella {

// Labels of the vaccination scopes in the veterinary tables.
extern const LabelTable SCOPE_LABELS;

// What TreatmentDialog hands to VetService::treatment.
struct TreatmentEntry {
    std::int64_t animal_id = 0;  // 0 when the animal list is empty
    std::string visit_date;
    // A code of DISEASE_SYSTEM_LABELS, not the label shown.
    std::string disease_system;
    std::string diagnosis;
    std::vector<DrugRecord> drugs;  // only the rows with a name, in grid order
    // Both periods are whole days from 0 to 365, the range of the spin boxes.
    int withdrawal_milk_days = 0;
    int withdrawal_meat_days = 0;
    std::string responsible;
    // A code of TREATMENT_OUTCOME_LABELS.
    std::string outcome;
    std::string note;
};

// What VaccinationDialog hands to VetService::vaccination.
struct VaccinationEntry {
    std::string event_date;
    std::string disease;
    std::string vaccine;
    std::string lot;
    std::string responsible;
    // "individual", "group" or "all".
    std::string scope;
    // Set only for the scope "individual", where it holds the chosen animal or is empty if none
    // was chosen.
    std::optional<std::vector<std::int64_t>> animal_ids;
    // Herd and group are filled from their fields whatever the scope.
    std::string herd_no;
    std::string group_name;
    // No value unless the user ticked the box for a next vaccination.
    std::optional<std::string> next_date;
    std::string note;
};

// Form for one treatment with its drugs. It keeps no reference to the database given to the
// constructor.
class TreatmentDialog : public QDialog {
    Q_OBJECT
  public:
    // Also the number of grid columns; a change needs a matching header and a matching value in
    // entry().
    static constexpr int DRUG_FIELDS = 5;
    using DrugRow = std::array<QLineEdit*, DRUG_FIELDS>;  // name, dose, unit, route, duration

    explicit TreatmentDialog(const Database& db, QWidget* parent = nullptr);
    TreatmentEntry entry() const;

    QComboBox* animal() const { return animal_; }
    QDateEdit* date() const { return date_; }
    QComboBox* disease_system() const { return system_; }
    QLineEdit* diagnosis() const { return diagnosis_; }
    QSpinBox* milk_days() const { return milk_days_; }
    QSpinBox* meat_days() const { return meat_days_; }
    QLineEdit* responsible() const { return responsible_; }
    QComboBox* outcome() const { return outcome_; }
    const std::vector<DrugRow>& drug_rows() const { return drugs_; }
    QPlainTextEdit* note() const { return note_; }

  private:
    QComboBox* animal_;
    QDateEdit* date_;
    QComboBox* system_;
    QLineEdit* diagnosis_;
    QSpinBox* milk_days_;
    QSpinBox* meat_days_;
    QLineEdit* responsible_;
    QComboBox* outcome_;
    // One element for each grid row, blank ones included; entry() does the filtering.
    std::vector<DrugRow> drugs_;
    QPlainTextEdit* note_;
};

// Form for one vaccination of an animal, a group or the whole herd; the scope box decides which of
// the target fields can be edited.
class VaccinationDialog : public QDialog {
    Q_OBJECT
  public:
    explicit VaccinationDialog(const Database& db, QWidget* parent = nullptr);
    VaccinationEntry entry() const;

    QDateEdit* date() const { return date_; }
    QComboBox* scope() const { return scope_; }
    QComboBox* animal() const { return animal_; }
    QLineEdit* herd_no() const { return herd_; }
    QLineEdit* group_name() const { return group_; }
    QLineEdit* disease() const { return disease_; }
    QLineEdit* vaccine() const { return vaccine_; }
    QLineEdit* lot() const { return lot_; }
    QLineEdit* responsible() const { return responsible_; }
    QCheckBox* plan_next() const { return plan_next_; }
    QDateEdit* next_date() const { return next_date_; }
    QPlainTextEdit* note() const { return note_; }

  private:
    // Has to run once after the fields exist, then on each change of scope.
    void follow_scope();

    QDateEdit* date_;
    QComboBox* scope_;
    QComboBox* animal_;
    QLineEdit* herd_;
    QLineEdit* group_;
    QLineEdit* disease_;
    QLineEdit* vaccine_;
    QLineEdit* lot_;
    QLineEdit* responsible_;
    QCheckBox* plan_next_;
    // Can be edited only while plan_next_ is ticked.
    QDateEdit* next_date_;
    QPlainTextEdit* note_;
};

// Form for a planned vaccination. It offers no animal list and so needs no database.
class PlanDialog : public QDialog {
    Q_OBJECT
  public:
    explicit PlanDialog(QWidget* parent = nullptr);
    // Fills the type the service takes directly, so there is no entry struct for plans.
    PlanInput entry() const;

    QDateEdit* date() const { return date_; }
    QLineEdit* disease() const { return disease_; }
    QLineEdit* vaccine() const { return vaccine_; }
    QComboBox* scope() const { return scope_; }
    QLineEdit* herd_no() const { return herd_; }
    QLineEdit* group_name() const { return group_; }
    QLineEdit* responsible() const { return responsible_; }
    QPlainTextEdit* note() const { return note_; }

  private:
    QDateEdit* date_;
    QLineEdit* disease_;
    QLineEdit* vaccine_;
    QComboBox* scope_;
    QLineEdit* herd_;
    QLineEdit* group_;
    QLineEdit* responsible_;
    QPlainTextEdit* note_;
};

}  // namespace korvella
