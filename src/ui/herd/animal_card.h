#pragma once

#include <QDialog>
#include <cstdint>

#include "data/database.h"
#include "domain/animals.h"

class QLabel;
class QPushButton;
class QTabWidget;
class QWidget;

namespace korvella {

// Everything recorded about one animal: header, two-line summary and eight tabs.
class AnimalCardDialog : public QDialog {
    Q_OBJECT
  public:
    // Builds the content at once; DomainError when the animal does not exist.
    AnimalCardDialog(Database& db, std::int64_t animal_id, QWidget* parent = nullptr);

    // Re-reads header, summary and every tab.
    void reload();
    // Opens the editor for the animal; reloads after a save.
    void edit();

    QLabel* header() const { return header_; }
    QLabel* summary() const { return summary_; }
    QTabWidget* tabs() const { return tabs_; }
    QPushButton* edit_button() const { return edit_button_; }

  private:
    Database& db_;
    AnimalService service_;
    std::int64_t animal_id_;
    QLabel* header_;
    QLabel* summary_;
    QTabWidget* tabs_;
    QPushButton* edit_button_;
};

// Runs the card of an animal modally. When the animal does not exist it warns "Животное не найдено"
// and returns false without opening anything.
bool open_animal_card(Database& db, std::int64_t animal_id, QWidget* parent);

}  // namespace korvella
