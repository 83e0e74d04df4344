#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "data/database.h"
#include "ui/common/data_page.h"
#include "ui/common/runtime_translate.h"
#include "ui/herd/herd_model.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTableView;

namespace korvella {

class MeasureOnceDelegate;

// The register of the herd: search, five filters, the archive switch and the list.
class HerdPage : public DataPage {
    Q_OBJECT
  public:
    explicit HerdPage(Database& db, QWidget* parent = nullptr);

    // Reads the herd (the archive or the active animals); the first refresh also reads the herd
    // and group choices.
    void refresh() override;
    // Shows the read rows the search and the filters keep, without reading again.
    void apply_filters();
    // Re-reads the herd and group choices, keeping the current ones where they still exist.
    void refresh_filter_values();

    // Whole months from the birth date to today; nothing for an empty or unreadable date.
    static std::optional<int> months_old(const std::optional<std::string>& birth_date);
    bool matches_quick(const HerdAnimal& animal, const QString& code) const;

    std::optional<std::int64_t> selected_id() const;
    // As selected_id, but asks the user to pick a row when there is none.
    std::optional<std::int64_t> require_selected();

    void add_animal();
    void edit_animal();
    void open_card();

    QPushButton* add_button() const { return add_button_; }
    QPushButton* open_button() const { return open_button_; }
    QPushButton* edit_button() const { return edit_button_; }
    QPushButton* refresh_button() const { return refresh_button_; }
    QLineEdit* search() const { return search_; }
    QComboBox* type_filter() const { return type_filter_; }
    QComboBox* status_filter() const { return status_filter_; }
    QComboBox* herd_filter() const { return herd_filter_; }
    QComboBox* group_filter() const { return group_filter_; }
    QComboBox* quick_filter() const { return quick_filter_; }
    QCheckBox* archive() const { return archive_; }
    QTableView* table() const { return table_; }
    HerdModel* model() const { return model_; }

  protected:
    // Translated headers can be longer than the initial widths; a column grows to show its header.
    void showEvent(QShowEvent* event) override;

  private:
    // The chosen codes, read once per refresh rather than once per animal.
    struct Filters {
        QString search;  // trimmed and case-folded
        std::string animal_type, status, herd_no, group_name;
        QString quick;
    };

    Filters current_filters() const;
    bool matches_filters(const HerdRow& row, const Filters& filters) const;
    void update_buttons();
    // Read on first use after a refresh, since only some quick filters need them.
    // The animals with a reminder of `kind` today.
    const std::unordered_set<std::int64_t>& with_reminder(const std::string& kind) const;
    const std::unordered_map<std::int64_t, std::string>& latest_inseminations() const;
    // The program's texts in the interface language; label texts repeat, so translations are kept.
    ShownTexts& shown_texts() const;
    QString shown(const std::string& text) const;

    Database& db_;
    QPushButton* add_button_;
    QPushButton* open_button_;
    QPushButton* edit_button_;
    QPushButton* refresh_button_;
    QLineEdit* search_;
    QComboBox* type_filter_;
    QComboBox* status_filter_;
    QComboBox* herd_filter_;
    QComboBox* group_filter_;
    QComboBox* quick_filter_;
    QCheckBox* archive_;
    QTableView* table_;
    HerdModel* model_;
    MeasureOnceDelegate* measure_once_;
    bool filter_values_read_ = false;

    mutable std::unordered_map<std::string, std::unordered_set<std::int64_t>> reminder_ids_;
    mutable std::optional<std::unordered_map<std::int64_t, std::string>> latest_inseminations_;
    mutable std::optional<ShownTexts> shown_texts_;  // for the language of its last use
};

}  // namespace korvella
