#include "app/application.h"

#include <QMainWindow>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "app/single_instance.h"
#include "constants.h"
#include "core/config.h"
#include "core/logging_setup.h"
#include "core/paths.h"
#include "data/database.h"
#include "services/startup_recovery.h"
#include "ui/common/dialogs.h"
#include "ui/shell/first_run.h"
#include "ui/shell/main_window.h"
#include "ui/common/qt_texts.h"
#include "ui/common/runtime_translate.h"
#include "ui/common/widget_helpers.h"

namespace korvella {

KorvellaApplication::KorvellaApplication(int& argc, char** argv) : QApplication(argc, argv) {
    if (!install_qt_texts(*this)) log_warning("Qt's Russian catalogue (qtbase_ru.qm) was not found");
}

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

// What start-up does before it needs the application object: interrupted writes finished, the
// configuration read and, when there is one, the database opened and checked. A second thread does
// it while the application object is being created, then goes on to read the home page's figures
// while the window is being built.
struct PreparedStart {
    std::optional<std::string> recovery_notice;  // for the farmer, once the language is set
    std::optional<FarmConfig> config;
    std::unique_ptr<Database> database;
    std::future<DashboardFigures> figures;  // with the database
};

class StartPreparation {
  public:
    StartPreparation() : thread_([this] { run(); }) {}
    ~StartPreparation() { thread_.join(); }
    StartPreparation(const StartPreparation&) = delete;
    StartPreparation& operator=(const StartPreparation&) = delete;

    // The farm's language once farm.json has been read, before the database is opened: nothing on
    // a first start or when farm.json cannot be read. Waits for it.
    std::optional<std::string> language() { return language_.get(); }
    // Waits for the preparation; its error is thrown here.
    PreparedStart take() { return prepared_.get(); }

  private:
    void run() {
        std::promise<DashboardFigures> figures;
        std::optional<Database> reader;
        try {
            PreparedStart start;
            start.config = read_config(start.recovery_notice);
            if (start.config) {
                start.database = std::make_unique<Database>();
                start.figures = figures.get_future();
                reader.emplace(*start.database);
            }
            promised_.set_value(std::move(start));
        } catch (...) {
            promised_.set_exception(std::current_exception());
            return;
        }
        if (!reader) return;
        try {
            figures.set_value(read_dashboard_figures(*reader));
        } catch (...) {
            figures.set_exception(std::current_exception());
        }
    }

    // Interrupted writes finished, then farm.json read. The language is told even when one of them
    // fails, so that failure's message too is shown in the farm's language.
    std::optional<FarmConfig> read_config(std::optional<std::string>& recovery_notice) {
        std::exception_ptr error;
        std::optional<FarmConfig> config;
        try {
            recovery_notice = recover_interrupted_writes();
        } catch (...) {
            error = std::current_exception();
        }
        try {
            config = load_config();
        } catch (...) {
            if (!error) error = std::current_exception();
        }
        language_promise_.set_value(config ? std::optional(config->language) : std::nullopt);
        if (error) std::rethrow_exception(error);
        return config;
    }

    std::promise<std::optional<std::string>> language_promise_;
    std::future<std::optional<std::string>> language_ = language_promise_.get_future();
    std::promise<PreparedStart> promised_;
    std::future<PreparedStart> prepared_ = promised_.get_future();
    std::thread thread_;  // last: it starts once the members above exist
};

// The window a second copy's poke brings forward: an open dialog (the first-run dialog, a box)
// before the main window.
void bring_forward() {
    QWidget* window = QApplication::activeModalWidget();
    if (!window)
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible() && qobject_cast<QMainWindow*>(top)) window = top;
    if (!window) return;
    if (window->isMinimized()) window->showNormal();
    window->raise();
    window->activateWindow();
}

int run_prepared(QApplication& app, StartPreparation& preparation, std::future<WindowPictures> pictures) {
    // The configuration and the database outlive the window, which every page shares them through.
    std::optional<FarmConfig> config;
    std::unique_ptr<Database> database;
    std::unique_ptr<MainWindow> window;
    try {
        // Before anything of the preparation is shown, its fatal box included.
        if (const auto language = preparation.language()) set_runtime_language(*language);
        PreparedStart prepared = preparation.take();
        config = std::move(prepared.config);
        database = std::move(prepared.database);
        if (!config) {
            FirstRunDialog dialog;
            if (dialog.exec() != QDialog::Accepted || !dialog.config()) return 0;
            config = dialog.config();
            log_info("First run configured: farm_uid=" + config->farm_uid + " language=" + config->language);
        }
        set_runtime_language(config->language);
        if (prepared.recovery_notice)
            dialogs::warning(nullptr, app_name(), QString::fromStdString(*prepared.recovery_notice));
        if (!database) {
            database = std::make_unique<Database>();
            prepared.figures = start_reading_dashboard(*database);
        }
        window = std::make_unique<MainWindow>(*database, *config, std::move(prepared.figures),
                                              std::move(pictures));
        window->show();
        return app.exec();
    } catch (...) {
        report_fatal(std::current_exception());
        return 1;
    }
}

}  // namespace

int run_application(QApplication& app) {
    StartPreparation preparation;
    return run_prepared(app, preparation, start_reading_window_pictures());
}

int report_already_running(const SingleInstance& instance) {
    std::string language = "ru";
    try {
        if (const auto config = load_config()) language = config->language;
    } catch (const std::exception&) {
        // The first copy reports a broken farm.json; this one still says why it ends.
    }
    set_runtime_language(language);
    dialogs::information(nullptr, app_name(),
                         QStringLiteral("Korvella 305 уже запущена. Работайте в её окне: вторая копия "
                                        "с теми же данными не открывается."));
    if (!instance.poke_first()) log_warning("The running copy did not answer");
    return 0;
}

int korvella_main(int argc, char** argv) {
    ensure_directories();
    configure_logging();
    // Taken before anything is read or tidied: the start-up recovery must never remove the
    // files of a copy that is still running.
    SingleInstance instance(data_root());
    if (!instance.is_first()) {
        log_info("Korvella 305 is already running on this data root; this copy ends");
        KorvellaApplication app(argc, argv);
        app.setApplicationName(app_name());
        install_runtime_translation(app, "ru");
        return report_already_running(instance);
    }
    StartPreparation preparation;
    KorvellaApplication app(argc, argv);
    app.setApplicationName(app_name());
    install_runtime_translation(app, "uz_cyrl");
    instance.listen();
    QObject::connect(&instance, &SingleInstance::activation_requested, &app, bring_forward);
    // The window's pictures are read from as soon as the application object exists.
    const int status = run_prepared(app, preparation, start_reading_window_pictures());
    instance.stop_listening();  // the socket goes before the application object it runs on
    return status;
}

}  // namespace korvella
