#pragma once

#include <QDialog>
#include <cstdint>
#include <optional>

#include "data/database.h"
#include "domain/animals.h"

class QComboBox;
class QLineEdit;
class QTextEdit;

namespace korvella {

// Adds an animal or corrects the card data of one; every rule is the register's.
class AnimalEditorDialog : public QDialog {
    Q_OBJECT
  public:
    struct Form {
        QLineEdit* tag;
        QComboBox* animal_type;
        QComboBox* sex;
        QLineEdit* birth_date;
        QLineEdit* breed;
        QLineEdit* herd_no;
        QLineEdit* group_name;
        QLineEdit* mother_tag;
        QLineEdit* father_tag;
        QLineEdit* arrival_date;
        QLineEdit* source;
        QLineEdit* photo_path;
        QTextEdit* note;
    };

    // With an id the stored animal is loaded at once (DomainError when it does not exist).
    AnimalEditorDialog(Database& db, std::optional<std::int64_t> animal_id = std::nullopt,
                       QWidget* parent = nullptr);

    void load();
    void choose_photo();
    // Stores the form and accepts the dialog; a refusal is shown and the dialog stays open.
    void save();

    std::optional<std::int64_t> saved_id() const { return saved_id_; }
    const Form& form() const { return form_; }

  private:
    AnimalInput input_from_form() const;

    Database& db_;
    AnimalService service_;
    std::optional<std::int64_t> animal_id_;
    std::optional<std::int64_t> saved_id_;
    Form form_{};
};

}  // namespace korvella
