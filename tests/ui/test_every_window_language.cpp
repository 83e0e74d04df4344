// Every page, tab and dialog in each language the phrase table translates into, on a small
// populated farm: no program word may be left in Russian and no English word of Qt may show.
// The farm's own data (texts marked final) is shown as stored and is left out of the check.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/i18n.h"
#include "core/paths.h"
#include "core/phrase_table.h"
#include "data/database.h"
#include "support/farm_generator.h"
#include "support/source_tree.h"
#include "support/temp_root.h"
#include "ui/common/assets.h"
#include "ui/common/qt_texts.h"
#include "ui/common/runtime_translate.h"
#include "ui/herd/animal_card.h"
#include "ui/herd/animal_editor.h"
#include "ui/shell/first_run.h"
#include "ui/shell/main_window.h"
#include "ui/vet/vet_dialogs.h"

namespace korvella {
namespace {

// Qt's words that would show in English without its translations.
const std::set<QString> QT_ENGLISH = {
    "OK",   "Cancel", "Yes",    "No",      "Save",     "Open",        "Close",          "Apply",
    "Reset", "Help",  "Discard", "Abort",  "Retry",    "Ignore",      "Look in:",       "File name:",
    "Files of type:", "Show Details...", "Hide Details...", "Back", "Forward", "Parent Directory",
    "Create New Folder", "Detail View", "List View", "Name", "Size", "Type", "Date Modified", "Choose",
};

// The Russian texts of the phrase table that `language` translates into something else.
std::set<QString> untranslated_if_shown(const std::string& language) {
    std::set<QString> out;
    // A phrase whose translation equals its Russian source is left out, because seeing it on
    // screen is correct. The length is passed along with the pointer, so the source text needs no
    // terminating null.
    for (const Phrase& p : phrase_table(language))
        if (p.translation != p.source)
            out.insert(QString::fromUtf8(p.source.data(), static_cast<qsizetype>(p.source.size())));
    return out;
}

// Every program text of a widget tree, with where it was found; final texts are farm data.
std::vector<std::pair<QString, QString>> program_texts(QWidget* root) {
    std::vector<std::pair<QString, QString>> out;
    // Ampersands mark keyboard shortcuts in Qt texts and are dropped, so "&Save" is compared as
    // "Save". Blank texts are skipped. The text comes first in the pair, then the widget's class
    // and the role the text plays in it.
    auto add = [&out](const QWidget* w, const QString& what, QString text) {
        text.remove(QLatin1Char('&'));
        if (!text.trimmed().isEmpty())
            out.emplace_back(text.trimmed(), w->metaObject()->className() + QStringLiteral(" ") + what);
    };
    // findChildren() goes through all levels but leaves out the root itself, whose title would
    // otherwise be missed.
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* w : widgets) {
        // A title is taken from windows only; on an embedded widget it is not displayed.
        if (w->isWindow() && !is_final(w)) add(w, "title", w->windowTitle());
        // Skips this widget alone. The list is flat, so the children of a final widget are still
        // looked at and need their own mark.
        if (is_final(w)) continue;
        if (auto* label = qobject_cast<QLabel*>(w)) add(w, "label", label->text());
        if (auto* button = qobject_cast<QAbstractButton*>(w)) add(w, "button", button->text());
        if (auto* group = qobject_cast<QGroupBox*>(w)) add(w, "group", group->title());
        // The hint is a program word, whereas the content of the field is an entry and is left
        // out.
        if (auto* edit = qobject_cast<QLineEdit*>(w)) add(w, "placeholder", edit->placeholderText());
        // A list can mix farm data with program words, so the final mark is read from each item.
        if (auto* combo = qobject_cast<QComboBox*>(w))
            for (int i = 0; i < combo->count(); ++i)
                if (!combo->itemData(i, FINAL_TEXT_ROLE).toBool()) add(w, "item", combo->itemText(i));
        if (auto* tabs = qobject_cast<QTabWidget*>(w))
            for (int i = 0; i < tabs->count(); ++i) add(w, "tab", tabs->tabText(i));
        // QTableWidget derives from QTableView, so this branch reads both kinds through their
        // model. Columns that are hidden or scrolled out of sight are read too.
        if (auto* view = qobject_cast<QTableView*>(w); view && view->model()) {
            const QAbstractItemModel* model = view->model();
            for (int c = 0; c < model->columnCount(); ++c)
                add(w, "header", model->headerData(c, Qt::Horizontal).toString());
            // The cap keeps long tables from slowing down every pass. The 44 animals of the test
            // farm stay below it.
            const int rows = std::min(model->rowCount(), 60);
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < model->columnCount(); ++c) {
                    const QModelIndex index = model->index(r, c);
                    if (!index.data(FINAL_TEXT_ROLE).toBool()) add(w, "cell", index.data().toString());
                }
        }
    }
    return out;
}

// Holds one generated farm for the whole test and gathers faults instead of failing at the first,
// so a single run names everything that is wrong in all languages. The translation, the language
// and the assets folder are global to the process and are put back at the end.
class EveryWindowLanguageTest : public testing::DataRootTest {
  protected:
    // The base class prepares the data root first, then the folders are made, and only after that
    // is the database opened.
    void SetUp() override {
        DataRootTest::SetUp();
        ensure_directories();
        override_ui_assets_dir(testing::source_root() / "assets");
        bench::FarmOptions options;
        // 40 active and 4 archived animals are enough to give the tables content while keeping the
        // run short.
        options.active_animals = 40;
        options.archived_animals = 4;
        options.milk_control_months = 3;
        options.milk_daily_days = 20;
        options.vaccination_plans = 3;
        options.today = "2024-06-15";
        db_ = std::make_unique<Database>();
        bench::generate_farm(*db_, options);
        auto* app = qApp;
        // Installed on the application, so it reaches every window shown later; the test then only
        // switches the language.
        install_runtime_translation(*app, "ru");
        install_qt_texts(*app);
    }
    // The database is closed first. Without the steps after it, later tests in the same process
    // would run in the last language checked.
    void TearDown() override {
        db_.reset();
        remove_runtime_translation(*qApp);
        set_runtime_language(std::string(DEFAULT_LANGUAGE));
        override_ui_assets_dir(std::nullopt);
    }

    // Shows a window the way the program does, so the translation on showing runs, then records
    // what is wrong on it.
    void check(QWidget* window, const std::string& language, const QString& where) {
        window->show();
        // Showing a window queues layout and translation work, which can queue more in turn.
        // Several passes let this settle before texts and sizes are read.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        const std::set<QString> russian = untranslated_if_shown(language);
        for (const auto& [text, widget] : program_texts(window)) {
            // Only a whole text equal to a phrase counts. A Russian word inside a longer sentence
            // is not found here unless the complete sentence is a phrase of the table.
            if (russian.count(text))
                faults_.push_back(QString::fromStdString(language) + " " + where + " " + widget + ": " + text);
            if (QT_ENGLISH.count(text))
                faults_.push_back(QString::fromStdString(language) + " " + where + " " + widget + ": English " + text);
        }
        // A date needs little room, so a field wider than 260 px has been stretched by its layout.
        // Hidden fields are skipped, as their size may not have been laid out yet.
        for (QDateEdit* date : window->findChildren<QDateEdit*>())
            if (date->isVisible() && date->width() > 260)
                faults_.push_back(where + ": a date field stretches to " + QString::number(date->width()));
        // A hint is seen only while its field is empty. 16 px are added for the frame and margins:
        // a hint 150 px wide needs a field of at least 166.
        for (QLineEdit* edit : window->findChildren<QLineEdit*>())
            if (edit->isVisible() && edit->text().isEmpty() && !edit->placeholderText().isEmpty() &&
                edit->fontMetrics().horizontalAdvance(edit->placeholderText()) + 16 > edit->width())
                faults_.push_back(QString::fromStdString(language) + " " + where + ": a cut hint " +
                                  edit->placeholderText());
        // Both limits must be passed. At 500 px, a button whose own hint is 200 is a fault, since
        // 500 is above 480 and above 400; one with a hint of 260 is not, since 520 is not reached.
        // Buttons with several lines are meant to be large and are left out.
        for (QPushButton* button : window->findChildren<QPushButton*>())
            if (button->isVisible() && !button->text().contains('\n') &&
                button->width() > 480 && button->width() > 2 * button->sizeHint().width())
                faults_.push_back(where + ": a button stretches to " + QString::number(button->width()) + " " +
                                  button->text());
        // Everything fits the screen.
        const QSize available = window->screen()->availableGeometry().size();
        // The available area leaves out task bars and docks. The window's size is taken without
        // its frame.
        if (window->width() > available.width() || window->height() > available.height())
            faults_.push_back(where + " is larger than the screen");
    }
    // Brings the tabs to the front one after another, because the size checks skip widgets that
    // are not visible. Nested tab widgets are found as well. A window without tabs is not checked
    // at all by this method.
    void check_tabs(QWidget* window, const std::string& language, const QString& where) {
        for (QTabWidget* tabs : window->findChildren<QTabWidget*>())
            for (int i = 0; i < tabs->count(); ++i) {
                tabs->setCurrentIndex(i);
                check(window, language, where + " tab " + QString::number(i));
            }
    }

    // The windows keep working on this database, so it has to outlive them; the test destroys them
    // within its loop.
    std::unique_ptr<Database> db_;
    std::vector<QString> faults_;
};

TEST_F(EveryWindowLanguageTest, NoRussianProgramWordAndNoEnglishQtWordInAnyWindow) {
    // Takes the active cow with the most history entries, so that the card and the editor have as
    // many filled rows as possible to check.
    const auto cow = db_->fetchone(
        "SELECT a.id FROM animals a JOIN animal_history h ON h.animal_id = a.id WHERE a.is_disposed = 0 "
        "AND a.animal_type = 'cow' GROUP BY a.id ORDER BY COUNT(*) DESC LIMIT 1");
    ASSERT_TRUE(cow);
    const std::int64_t animal = cow->integer("id");
    for (std::string_view code : PHRASE_LANGUAGES) {
        const std::string language(code);
        SCOPED_TRACE(language);
        // Must come before the windows of this round are built, as they are to appear in this
        // language from the start.
        set_runtime_language(language);
        // The farm's and the owner's names are Russian on purpose: they are data and have to stay
        // as typed in any language.
        FarmConfig config = create_config(language, "Ферма «Рассвет»", "Иванов И. И.");
        auto window = std::make_unique<MainWindow>(*db_, config);
        window->show();
        for (const QString& key : NAV_KEYS) {
            // The page number is the position of its key in NAV_KEYS, so the list and the pages
            // must keep the same order.
            window->show_page(static_cast<int>(NAV_KEYS.indexOf(key)), key);
            check(window.get(), language, key);
            check_tabs(window.get(), language, key);
        }
        {
            // The block ends the dialog's life before its parent window goes. Otherwise the window
            // would delete a child that lives on the stack.
            AnimalCardDialog card(*db_, animal, window.get());
            check_tabs(&card, language, "card");
        }
        {
            AnimalEditorDialog editor(*db_, animal, window.get());
            check(&editor, language, "editor");
        }
        // Stored as functions, so that a dialog is built only when its turn comes and is gone
        // before the next one.
        std::vector<std::pair<QString, std::function<std::unique_ptr<QDialog>()>>> dialogs = {
            {"treatment", [&] { return std::make_unique<TreatmentDialog>(*db_, window.get()); }},
            {"vaccination", [&] { return std::make_unique<VaccinationDialog>(*db_, window.get()); }},
            {"plan", [&] { return std::make_unique<PlanDialog>(window.get()); }},
            {"first run", [] { return std::make_unique<FirstRunDialog>(); }},
        };
        for (auto& [name, make] : dialogs) {
            std::unique_ptr<QDialog> dialog = make();
            check(dialog.get(), language, name);
            // A fault only if both the smallest allowed width and the actual one are below 480.
            // The text names no language, so the same fault found in several languages is reported
            // once.
            if (dialog->minimumSizeHint().width() < 480 && dialog->width() < 480)
                faults_.push_back(name + " is narrower than 480 px");
        }
        {
            // Title and text are handed over in Russian and must be translated on showing, while
            // the button words come from Qt's own texts.
            QMessageBox question(QMessageBox::Question, QStringLiteral("Обновление"), QStringLiteral("Ошибка"),
                                 QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, window.get());
            check(&question, language, "question");
        }
        {
            QFileDialog files(window.get(), QStringLiteral("Сохранить отчёт"), root().string().c_str(),
                              QStringLiteral("PDF (*.pdf)"));
            // A native dialog is drawn by the system and has no Qt widgets to read, so Qt's own is
            // asked for before it is shown.
            files.setOption(QFileDialog::DontUseNativeDialog);
            files.setAcceptMode(QFileDialog::AcceptSave);
            check(&files, language, "file dialog");
        }
        window.reset();
    }
    // unique() removes only equal neighbours, so the faults have to be sorted first.
    std::sort(faults_.begin(), faults_.end());
    faults_.erase(std::unique(faults_.begin(), faults_.end()), faults_.end());
    QStringList all;
    for (const QString& f : faults_) all << f;
    EXPECT_TRUE(faults_.empty()) << faults_.size() << " faults:\n" << all.join('\n').toStdString();
}

}  // namespace
}  // namespace korvella
