#pragma once

#include <QString>
#include <Qt>
#include <string>
#include <unordered_map>

class QApplication;
class QComboBox;
class QLabel;
class QStandardItem;
class QTableWidgetItem;
class QWidget;

namespace korvella {

// Translates every text of a widget tree (hidden widgets too) and its window title from Russian.
void translate_widget(QWidget* root, const std::string& language);

// Sets the korvella_language property and installs the filter that translates each top-level
// window when it is shown. The filter belongs to the application object.
void install_runtime_translation(QApplication& app, const std::string& language = "uz_cyrl");
// Takes the filter off again (tests that must leave the application as they found it).
void remove_runtime_translation(QApplication& app);
void set_runtime_language(const std::string& language);
// The language of the running application ("uz_cyrl" when unset).
std::string runtime_language();

// Two kinds of text never mix on screen: the program's words, shown in the interface language, and
// the farm's data (tags, names, groups, notes...), shown as written. The window translation can only
// tell them apart by a mark: a text a page sets while it fills (table cells, list items, labels of
// farm data) is final, with the program's words put into the interface language by the page itself
// (ShownTexts) when it fills, so it is right whenever that happens. translate_widget passes over
// final texts and translates only what the page was built with.
inline constexpr int FINAL_TEXT_ROLE = Qt::UserRole + 305;
// A final widget keeps its own texts (a window: its title); what lies inside is judged by itself.
void mark_final(QWidget* widget);
void mark_final(QTableWidgetItem* item);
void mark_final(QStandardItem* item);
void mark_final(QComboBox* box, int index);
// Whether a widget's own texts are final (mark_final, data_label).
bool is_final(const QWidget* widget);
// A label of farm data: plain text (a stored "<b>" or "<img>" shows as typed), never translated.
QLabel* data_label(const QString& text, QWidget* parent = nullptr);
// Sets farm data on a label: as plain text, and final.
void set_data_text(QLabel* label, const QString& text);

// The program text of `widget` is translated in `context` ("context::phrase" rows of the phrase
// file), for a Russian word with two meanings on screen.
void set_text_context(QWidget* widget, const char* context);

// The program's own words for rows filled after their window was translated, in the language of
// the moment; each distinct text is translated once, as a history repeats a few words on thousands
// of rows. Only for the program's vocabulary: a farmer's own text is shown as written.
class ShownTexts {
  public:
    ShownTexts() : language_(runtime_language()) {}
    const std::string& operator()(const std::string& russian);
    const std::string& operator()(const char* russian) { return (*this)(std::string(russian)); }
    const std::string& language() const { return language_; }

  private:
    std::string language_;
    std::unordered_map<std::string, std::string> texts_;
};

}  // namespace korvella
