#include "app/application.h"

#include <memory>

#include "constants.h"
#include "core/config.h"
#include "core/logging_setup.h"
#include "core/paths.h"
#include "data/database.h"
#include "services/startup_recovery.h"
#include "ui/dialogs.h"
#include "ui/first_run.h"
#include "ui/main_window.h"
#include "ui/runtime_translate.h"
#include "ui/widget_helpers.h"

namespace korvella {

KorvellaApplication::KorvellaApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool KorvellaApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        log_error("Unhandled error in event handler", std::current_exception());
        return false;
    }
}

namespace {

QString app_name() { return qt_text(APP_NAME); }

void report_fatal(const std::exception_ptr& error) {
    log_error("Fatal application error", error);
    QString detail;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        detail = QString::fromUtf8(e.what());
    } catch (...) {
        detail = QStringLiteral("неизвестная ошибка");
    }
    dialogs::critical(nullptr, app_name(), QStringLiteral("Критическая ошибка:\n") + detail);
}

}  // namespace

int run_application(QApplication& app) {
    // The configuration and the database outlive the window, which every page shares them through.
    std::optional<FarmConfig> config;
    std::unique_ptr<Database> database;
    std::unique_ptr<MainWindow> window;
    try {
        recover_interrupted_writes();
        config = load_config();
        if (!config) {
            FirstRunDialog dialog;
            if (dialog.exec() != QDialog::Accepted || !dialog.config()) return 0;
            config = dialog.config();
            log_info("First run configured: farm_uid=" + config->farm_uid + " language=" + config->language);
        }
        set_runtime_language(config->language);
        database = std::make_unique<Database>();
        window = std::make_unique<MainWindow>(*database, *config);
        window->show();
        return app.exec();
    } catch (...) {
        report_fatal(std::current_exception());
        return 1;
    }
}

int korvella_main(int argc, char** argv) {
    ensure_directories();
    configure_logging();
    KorvellaApplication app(argc, argv);
    app.setApplicationName(app_name());
    install_runtime_translation(app, "uz_cyrl");
    return run_application(app);
}

}  // namespace korvella
