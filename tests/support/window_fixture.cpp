/*
 * Prepares a farm, its configuration and a database for each test, and builds the main window only
 * when one is first asked for. Language, assets folder and window icon are settings of the whole
 * process, so they are set before the window exists and put back once it is gone.
 */
#include "support/window_fixture.h"

#include <QApplication>
#include <QIcon>
#include <optional>
#include <string>

#include "core/i18n.h"
#include "core/paths.h"
#include "support/source_tree.h"
#include "ui/common/assets.h"
#include "ui/common/runtime_translate.h"

namespace korvella::testing {

void WindowTest::SetUp() {
    DataRootTest::SetUp();
    ensure_directories();
    override_ui_assets_dir(source_root() / "assets");
    QApplication::setWindowIcon(QIcon());
    set_runtime_language("ru");
    config_ = create_config("ru", "Ферма «Рассвет»", "Иванов И. И.");
    db_ = std::make_unique<Database>();
}

void WindowTest::TearDown() {
    window_.reset();
    // Carries out pending deleteLater() calls now, while the database member is still alive.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    override_ui_assets_dir(std::nullopt);
    QApplication::setWindowIcon(QIcon());
    set_runtime_language(std::string(DEFAULT_LANGUAGE));
}

MainWindow& WindowTest::window() {
    if (!window_) {
        window_ = std::make_unique<MainWindow>(*db_, config_);
        // Called after the pointer is set, so an override may itself call window() without
        // building a second one.
        window_made();
    }
    return *window_;
}

QStringList WindowTest::stale_keys() {
    QStringList keys;
    for (const QString& key : NAV_KEYS)
        if (window().is_stale(key)) keys << key;
    return keys;
}

}  // namespace korvella::testing
