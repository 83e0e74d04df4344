#pragma once

class QCoreApplication;

namespace korvella {

// Qt's own texts (standard buttons, the file dialog, edit menus) in the interface language of the
// moment: Qt's Russian catalogue, then the phrase table from Russian, like the program's own words.
// Installed once, however often this is called; false when Qt's Russian catalogue is missing.
bool install_qt_texts(QCoreApplication& app);

}  // namespace korvella
