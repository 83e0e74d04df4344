// Opens every page, tab and dialog of the program on a generated farm in each interface language
// and saves a picture of each, for a person to look at:
//   korvella_screenshots OUTPUT_FOLDER [LANGUAGE...]
// The screen is whatever the display offers (scripts/screenshots.sh starts Xvfb at given sizes).
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/application.h"
#include "core/clock.h"
#include "core/config.h"
#include "core/i18n.h"
#include "core/paths.h"
#include "data/database.h"
#include "support/farm_generator.h"
#include "ui/common/dialogs.h"
#include "ui/common/runtime_translate.h"
#include "ui/herd/animal_card.h"
#include "ui/herd/animal_editor.h"
#include "ui/reports/reports_page.h"
#include "ui/shell/first_run.h"
#include "ui/shell/main_window.h"
#include "ui/vet/vet_dialogs.h"

namespace korvella {
namespace {

namespace fs = std::filesystem;

// Handling one event can post further ones, such as a layout request that leads to a repaint, so a
// single call may leave a widget half drawn. Ten rounds let such follow-ups run before a picture
// is taken. No round waits: with nothing pending it returns at once.
void settle() {
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
}

class Shooter {
  public:
    // Missing parent folders are made too, so callers can pass a nested path such as
    // output/size/language, and a folder that exists already is accepted.
    explicit Shooter(fs::path folder) : folder_(std::move(folder)) { fs::create_directories(folder_); }

    void save(QWidget* widget, const std::string& name) {
        settle();
        // The counter goes up before it is used and is shared with save_screen(), so the files of
        // one folder sort in the order they were taken: a first picture named "card" becomes
        // "01-card.png".
        const fs::path file = folder_ / (QString::asprintf("%02d", ++count_).toStdString() + "-" + name + ".png");
        // A picture that cannot be written is reported and the run goes on; its number is used up
        // all the same.
        if (!widget->grab().save(QString::fromStdString(file.string())))
            std::fprintf(stderr, "could not save %s\n", file.string().c_str());
    }
    // The whole screen: for what opens in a window of its own, such as a combo box's list.
    void save_screen(const std::string& name) {
        settle();
        const fs::path file = folder_ / (QString::asprintf("%02d", ++count_).toStdString() + "-" + name + ".png");
        // Window id 0 stands for the whole screen. An open list is a top-level window, so grabbing
        // the main window would leave it out.
        if (!QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(file.string())))
            std::fprintf(stderr, "could not save %s\n", file.string().c_str());
    }
    // Shows a dialog without running it, saves it, closes it.
    void save_dialog(QWidget* dialog, const std::string& name) {
        // show() returns at once, where exec() would wait for a user. close() only hides the
        // dialog; the object stays with the caller, who may show it again.
        dialog->show();
        save(dialog, name);
        dialog->close();
    }
    // The page as it is, then each tab of each of its tab bars.
    void save_page(MainWindow& window, const QString& key) {
        // The key must be one of NAV_KEYS, as indexOf() gives -1 for others.
        const int index = static_cast<int>(NAV_KEYS.indexOf(key));
        window.show_page(index, key);
        save(&window, key.toStdString());
        QWidget* page = window.page(key);
        int bar = 0;
        // The search goes through all levels below the page, so tab bars nested inside others are
        // found as well; they are numbered from 1 in the order found.
        for (QTabWidget* tabs : page->findChildren<QTabWidget*>()) {
            ++bar;
            // Tab 0 is left to the page picture taken above. A first bar with three tabs adds
            // "-tabs1-1" and "-tabs1-2".
            for (int tab = 1; tab < tabs->count(); ++tab) {
                tabs->setCurrentIndex(tab);
                save(&window, key.toStdString() + "-tabs" + std::to_string(bar) + "-" + std::to_string(tab));
            }
            // Back to the first tab, so that pictures of the next bar, and later ones of this
            // page, do not show the last tab of this one.
            tabs->setCurrentIndex(0);
        }
    }

  private:
    fs::path folder_;
    int count_ = 0;
};

// The join drops cows without any history entry, so the result is 0 when no active cow has one.
std::int64_t animal_with_longest_history(const Database& db) {
    const auto row = db.fetchone(
        "SELECT a.id FROM animals a JOIN animal_history h ON h.animal_id = a.id WHERE a.is_disposed = 0 "
        "AND a.animal_type = 'cow' GROUP BY a.id ORDER BY COUNT(*) DESC LIMIT 1");
    return row ? row->integer("id") : 0;
}

void shoot_language(Database& db, FarmConfig config, const std::string& language, const fs::path& folder) {
    // The language is set before the window is built. The config is this call's own copy, so
    // changing its language leaves the caller's untouched for the next round; the database is
    // shared by all languages.
    set_runtime_language(language);
    config.language = language;
    Shooter shooter(folder);
    auto window = std::make_unique<MainWindow>(db, config);
    window->show();
    settle();
    for (const QString& key : NAV_KEYS) shooter.save_page(*window, key);
    // The cast gives null if the page is of another class, and the preview picture is then
    // skipped. The page is shown again because the loop above ended on the last key.
    if (auto* reports = qobject_cast<ReportsPage*>(window->page(QStringLiteral("reports")))) {
        window->show_page(static_cast<int>(NAV_KEYS.indexOf(QStringLiteral("reports"))), QStringLiteral("reports"));
        reports->show_preview();
        shooter.save(window.get(), "reports-preview");
    }
    {
        // An open list shows its current item.
        window->show_page(static_cast<int>(NAV_KEYS.indexOf(QStringLiteral("herd"))), QStringLiteral("herd"));
        if (auto* combo = window->page(QStringLiteral("herd"))->findChild<QComboBox*>()) {
            // Picks the third item, or the last of a shorter list: two items give index 1, and an
            // empty list gives -1, which selects nothing.
            combo->setCurrentIndex(std::min(2, combo->count() - 1));
            combo->showPopup();
            shooter.save_screen("herd-open-list");
            combo->hidePopup();
            combo->setCurrentIndex(0);
        }
    }

    const std::int64_t cow = animal_with_longest_history(db);
    {
        // The dialogs live in blocks of their own because they are stack objects with the window
        // as parent: they must be gone before window.reset(), which would otherwise delete them as
        // children.
        AnimalCardDialog card(db, cow, window.get());
        shooter.save_dialog(&card, "card");
        for (int tab = 1; tab < card.tabs()->count(); ++tab) {
            // save_dialog() has closed the card, so it must be shown again before its other tabs
            // are pictured.
            card.show();
            card.tabs()->setCurrentIndex(tab);
            shooter.save(&card, "card-tab" + std::to_string(tab));
        }
        card.close();
    }
    {
        AnimalEditorDialog editor(db, cow, window.get());
        shooter.save_dialog(&editor, "editor");
    }
    {
        TreatmentDialog treatment(db, window.get());
        shooter.save_dialog(&treatment, "treatment");
    }
    {
        VaccinationDialog vaccination(db, window.get());
        shooter.save_dialog(&vaccination, "vaccination");
    }
    {
        PlanDialog plan(window.get());
        shooter.save_dialog(&plan, "plan");
    }
    {
        FirstRunDialog first_run;
        shooter.save_dialog(&first_run, "first-run");
    }
    {
        QMessageBox question(QMessageBox::Question, QStringLiteral("Обновление"),
                             QStringLiteral("Доступна новая версия 2.0. Скачать проверенный установщик?"),
                             QMessageBox::Yes | QMessageBox::No, window.get());
        shooter.save_dialog(&question, "question");
        QMessageBox warning(QMessageBox::Warning, QStringLiteral("Ошибка"),
                            QStringLiteral("Животное с такой биркой уже существует"), QMessageBox::Ok,
                            window.get());
        shooter.save_dialog(&warning, "warning");
    }
    {
        QFileDialog files(window.get(), QStringLiteral("Сохранить отчёт"), QDir::homePath(),
                          QStringLiteral("PDF (*.pdf)"));
        // Qt's own dialog is a widget that grab() can draw; a native one belongs to the platform.
        files.setOption(QFileDialog::DontUseNativeDialog);
        files.setAcceptMode(QFileDialog::AcceptSave);
        shooter.save_dialog(&files, "file-dialog");
    }
    // The window is destroyed before the next call switches the language, so windows of two
    // languages never exist together.
    window.reset();
    settle();
}

int run(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: korvella_screenshots OUTPUT_FOLDER [LANGUAGE...]\n");
        return 2;
    }
    const fs::path output = fs::absolute(argv[1]);
    std::vector<std::string> languages;
    for (int i = 2; i < argc; ++i) languages.emplace_back(argv[i]);
    if (languages.empty()) languages = {"uz_cyrl", "ru", "kk", "tg", "ky"};

    // The process id keeps the data of runs going on side by side apart.
    const fs::path root = fs::temp_directory_path() / ("korvella-screenshots-" + std::to_string(getpid()));
    // Set ahead of ensure_directories(), the config and the database, so that what the run stores
    // lands in the folder removed at the end.
    qputenv("KORVELLA_DATA_ROOT", QByteArray::fromStdString(root.string()));
    ensure_directories();
    // Qt keeps referring to argc and argv, so both must outlive the application object. Handing it
    // a list of its own also keeps the folder and language arguments away from Qt's option
    // parsing.
    int app_argc = 1;
    char name[] = "korvella_screenshots";
    char* app_argv[] = {name, nullptr};
    KorvellaApplication app(app_argc, app_argv);
    install_runtime_translation(app, "uz_cyrl");
    bench::FarmOptions options;
    options.active_animals = 400;
    options.archived_animals = 40;
    options.history_years = 2;
    options.today = "2026-12-20";
    // The program's "today" is the generated farm's last day, so due dates and periods look the
    // same on whatever day the pictures are made. It is pinned before the config, the data and the
    // windows are made.
    clock::pin(QDateTime(QDate::fromString(QString::fromStdString(options.today), Qt::ISODate), QTime(9, 0)));
    FarmConfig config = create_config("uz_cyrl", "Ферма «Рассвет»", "Иванов И. И.");
    auto db = std::make_unique<Database>();
    bench::generate_farm(*db, options);
    // Questions a page asks while the pictures are taken are answered "no".
    dialogs::set_answerer(dialogs::Answerer{
        [](const dialogs::MessageRequest&) { return QMessageBox::No; }, [](const dialogs::FileRequest&) { return QString(); },
        [](const dialogs::TextRequest&) { return std::optional<QString>(); }, nullptr});
    const QSize screen = QGuiApplication::primaryScreen()->size();
    // Runs at different screen sizes get separate folders: Russian pictures on a 1920 by 1080
    // screen go to OUTPUT_FOLDER/1920x1080/ru.
    const std::string size = std::to_string(screen.width()) + "x" + std::to_string(screen.height());
    for (const std::string& language : languages) {
        if (!is_known_language(language)) {
            std::fprintf(stderr, "unknown language %s\n", language.c_str());
            continue;
        }
        shoot_language(*db, config, language, output / size / language);
        std::fprintf(stderr, "%s %s done\n", size.c_str(), language.c_str());
    }
    // The database is closed before its folder is deleted. With the error code a failed deletion
    // is ignored instead of thrown, as the pictures are already saved.
    db.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}

}  // namespace
}  // namespace korvella

int main(int argc, char** argv) { return korvella::run(argc, argv); }
