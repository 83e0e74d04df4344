#pragma once

#include <QString>
#include <string>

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

}  // namespace korvella
