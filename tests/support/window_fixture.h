#pragma once

#include <QStringList>
#include <memory>

#include "core/config.h"
#include "data/database.h"
#include "support/temp_root.h"
#include "ui/shell/main_window.h"

namespace korvella::testing {

// The program's main window on a fresh farm, built on first use, with the interface in Russian and
// the pictures read from the source tree.
class WindowTest : public DataRootTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    MainWindow& window();
    // The navigation keys of the pages that read their data again when next shown.
    QStringList stale_keys();

    FarmConfig config_;
    std::unique_ptr<Database> db_;
    std::unique_ptr<MainWindow> window_;

  private:
    // Called once the window exists, before a test uses it.
    virtual void window_made() {}
};

}  // namespace korvella::testing
