/*
 * Keeps the interface language as a dynamic property of the application object, which is its only
 * storage here.
 */
#include "ui/runtime_translate.h"

#include <QApplication>
#include <QVariant>

namespace korvella {

// Stand-in until the phrase tables land.
void translate_widget(QWidget*, const std::string&) {}

void install_runtime_translation(QApplication& app, const std::string& language) {
    app.setProperty("korvella_language", QString::fromStdString(language));
}

void set_runtime_language(const std::string& language) {
    if (qApp) qApp->setProperty("korvella_language", QString::fromStdString(language));
}

// Gives uz_cyrl without an application object as well as for an unset or empty property.
std::string runtime_language() {
    const QString value = qApp ? qApp->property("korvella_language").toString() : QString();
    return value.isEmpty() ? std::string("uz_cyrl") : value.toStdString();
}

}  // namespace korvella
