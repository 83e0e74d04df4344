#include "support/gui_application.h"

#include <QGuiApplication>

namespace korvella::testing {

void ensure_gui_application() {
    if (QCoreApplication::instance()) return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "korvella-tests";
    static char* argv[] = {name, nullptr};
    // Never destroyed: at program exit Qt's thread storage is gone before static objects are.
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
}

}  // namespace korvella::testing
