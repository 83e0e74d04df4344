#pragma once

#include <QString>
#include <string>
#include <unordered_map>

class QApplication;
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

// The program's own words for rows filled after their window was translated, in the language of
// the moment; each distinct text is translated once, as a history repeats a few words on thousands
// of rows. Only for the program's vocabulary: a farmer's own text is shown as written.
class ShownTexts {
  public:
    ShownTexts() : language_(runtime_language()) {}
    const std::string& operator()(const std::string& russian);
    const std::string& language() const { return language_; }

  private:
    std::string language_;
    std::unordered_map<std::string, std::string> texts_;
};

}  // namespace korvella
