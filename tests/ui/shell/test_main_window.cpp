/*
 * Checks the main window as a whole: its stack of pages and sidebar buttons, the reading of data,
 * language changes, assets and the look of input controls. Pages are built on demand, and a data
 * page carries a stale mark that is cleared when it is shown and re-reads. Saving on one page or
 * invalidating them all sets marks without reading anything. Most tests click sidebar buttons
 * through the fixture and compare the stale keys or the recorded refreshes; a language change
 * discards the old pages and starts again from home.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QTimeEdit>
#include <QSpinBox>
#include <QImage>
#include <QDoubleSpinBox>
#include <QDateEdit>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <filesystem>
#include <memory>
#include <optional>

#include "core/config.h"
#include "core/i18n.h"
#include "core/paths.h"
#include "data/database.h"
#include "support/source_tree.h"
#include "support/temp_root.h"
#include "support/window_fixture.h"
#include "ui/common/assets.h"
#include "ui/common/data_page.h"
#include "ui/herd/herd_page.h"
#include "ui/shell/main_window.h"
#include "ui/common/runtime_translate.h"
#include "ui/settings/settings_page.h"

namespace korvella {
namespace {
namespace fs = std::filesystem;

// Kept in the order in which stale_keys() reports, since the tests compare complete lists.
const QStringList DATA_KEYS = {"milk", "herd", "repro", "vet", "disposal"};

class MainWindowTest : public testing::WindowTest {
  protected:
    // The result follows the order of NAV_KEYS, and comparing it with a one-element list catches
    // both a missing and an extra checked button.
    QStringList checked_buttons() {
        QStringList checked;
        for (const QString& key : NAV_KEYS)
            if (window().nav_button(key)->isChecked()) checked << key;
        return checked;
    }

    // Records the keys of the pages that re-read their data.
    QStringList& record_refreshes() {
        // Returns the live list, so later clicks appear in it without another call. The connection
        // belongs to the current window: call this once per window, since a second call would
        // record each refresh twice.
        QObject::connect(&window(), &MainWindow::page_refreshed,
                         [this](const QString& key) { refreshed_ << key; });
        return refreshed_;
    }

    void click(const QString& key) { window().nav_button(key)->click(); }
    // Shows every data page once, so that each has read its data, and comes back home.
    void show_every_page() {
        // Used before recording starts, so that first reads do not mix with the re-reads under
        // test.
        for (const QString& key : DATA_KEYS) click(key);
        click("home");
    }
    // Emits the signal directly instead of filling in a form. page() builds the page if needed
    // without showing it, so a save can come from a page that is not on screen.
    void save_on(const QString& key) { emit qobject_cast<DataPage*>(window().page(key))->data_changed(); }

    QStringList refreshed_;
};

TEST_F(MainWindowTest, OpensOnHomeWithTitleSizeAndSidebar) {
    MainWindow& w = window();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Korvella 305 v1.1.2 — Ферма «Рассвет»"));
    EXPECT_EQ(w.size(), QSize(1450, 860));
    // All eight places exist from the start, although the pages themselves are built later.
    EXPECT_EQ(w.stack()->count(), 8);
    EXPECT_EQ(w.stack()->currentIndex(), 0);
    EXPECT_EQ(checked_buttons(), QStringList{"home"});
    EXPECT_EQ(stale_keys(), DATA_KEYS);  // read when first shown
    EXPECT_EQ(w.styleSheet(), STYLE);
    for (int i = 0; i < NAV_KEYS.size(); ++i) {
        // Asking for a page builds it in its place. The count and current index are checked again
        // after the loop, because the replacement must neither add a place nor move the selection.
        QWidget* page = w.page(NAV_KEYS[i]);
        EXPECT_EQ(w.stack()->widget(i), page) << NAV_KEYS[i].toStdString();
        EXPECT_EQ(w.nav_button(NAV_KEYS[i])->text().toStdString(), tr("ru", NAV_KEYS[i].toStdString()));
    }
    EXPECT_EQ(w.stack()->count(), 8);
    EXPECT_EQ(w.stack()->currentIndex(), 0);
    auto* sidebar = w.findChild<QWidget*>("Sidebar");
    ASSERT_NE(sidebar, nullptr);
    EXPECT_EQ(sidebar->width(), 245);
    EXPECT_EQ(w.findChild<QLabel*>("LogoText")->text(), QStringLiteral("Korvella 305"));
    EXPECT_EQ(w.findChild<QLabel*>("FarmName")->text(), QStringLiteral("Ферма «Рассвет»"));
}

// No page grows the window: a page taller than the window scrolls. In Russian and in the languages
// whose texts run longest.
TEST_F(MainWindowTest, NoPageResizesTheWindow) {
    for (const char* language : {"ru", "kk", "tg"}) {
        // The runtime language and the configuration are both set before the new window is
        // constructed, so its texts are laid out in that language.
        set_runtime_language(language);
        config_.language = language;
        window_ = std::make_unique<MainWindow>(*db_, config_);
        window().show();
        QCoreApplication::processEvents();
        ASSERT_EQ(window().size(), QSize(1450, 860)) << language;
        for (const QString& key : NAV_KEYS) {
            click(key);
            // Layout requests are handled by the event loop; without this turn the size would be
            // read before a page could have grown the window.
            QCoreApplication::processEvents();
            EXPECT_EQ(window().size(), QSize(1450, 860)) << language << " " << key.toStdString();
        }
        window().hide();
    }
}

// The farm's name is its own text: shown as typed, never as markup, never translated.
TEST_F(MainWindowTest, ShowsTheFarmNameAsTyped) {
    set_runtime_language("kk");
    // The name contains markup and "Стадо", which is also a page title that the application
    // translates, so both kinds of unwanted change would show.
    config_ = create_config("kk", "<b>Стадо</b> Молоко", "Иванов И. И.");
    auto* name = window().findChild<QLabel*>("FarmName");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), QStringLiteral("<b>Стадо</b> Молоко"));
    // By default a QLabel guesses the format and would take <b> as rich text.
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    translate_widget(&window(), "kk");  // as when the window is shown
    EXPECT_EQ(window().windowTitle(), QStringLiteral("Korvella 305 v1.1.2 — <b>Стадо</b> Молоко"));
    EXPECT_EQ(name->text(), QStringLiteral("<b>Стадо</b> Молоко"));
}

TEST_F(MainWindowTest, NavigationChecksExactlyOneButton) {
    for (int i = 0; i < NAV_KEYS.size(); ++i) {
        click(NAV_KEYS[i]);
        EXPECT_EQ(window().stack()->currentIndex(), i);
        EXPECT_EQ(checked_buttons(), QStringList{NAV_KEYS[i]});
    }
    click("reports");
    click("reports");  // a second click on the shown page does not uncheck its button
    EXPECT_EQ(checked_buttons(), QStringList{"reports"});
}

TEST_F(MainWindowTest, SaveOnADataPageMarksTheOtherFourStale) {
    for (const QString& saver : DATA_KEYS) {
        // A new window per saver brings back the initial state, with every data page stale; the
        // click then clears the mark of the saving page.
        window_.reset();
        click(saver);
        save_on(saver);
        QStringList expected = DATA_KEYS;
        expected.removeOne(saver);
        EXPECT_EQ(stale_keys(), expected) << saver.toStdString();
    }
}

TEST_F(MainWindowTest, EveryDataPageReadsWhenFirstShownAndOnlyThen) {
    // Recording starts before the first click. Clicking each key twice must still give one entry
    // per page, and the three other pages add none.
    QStringList& refreshed = record_refreshes();
    for (const QString& key : DATA_KEYS) {
        click(key);
        click(key);
    }
    click("reports");
    click("settings");
    click("home");
    EXPECT_EQ(refreshed, DATA_KEYS);
    EXPECT_TRUE(stale_keys().isEmpty());
}

TEST_F(MainWindowTest, APageIsBuiltWhenFirstShownInItsPlaceAndKept) {
    MainWindow& w = window();
    const int herd = static_cast<int>(NAV_KEYS.indexOf("herd"));
    // Until it is shown, the place holds some other widget, so the cast gives null.
    EXPECT_EQ(qobject_cast<HerdPage*>(w.stack()->widget(herd)), nullptr);
    EXPECT_EQ(w.findChildren<DataPage*>().size(), 0);

    click("herd");
    auto* page = qobject_cast<HerdPage*>(w.stack()->widget(herd));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(w.stack()->currentWidget(), page);
    EXPECT_EQ(w.page("herd"), page);
    EXPECT_EQ(w.findChildren<DataPage*>().size(), 1);
    click("home");
    click("herd");
    // The same pointer after leaving and returning shows that the page was kept, not built again.
    EXPECT_EQ(w.stack()->widget(herd), page);
    EXPECT_EQ(w.stack()->count(), 8);
}

TEST_F(MainWindowTest, StalePageReReadsOnceWhenShown) {
    show_every_page();
    QStringList& refreshed = record_refreshes();
    click("herd");
    save_on("herd");
    // Saving marks the other pages but re-reads none of them; that happens when they are shown.
    EXPECT_TRUE(refreshed.isEmpty());

    click("milk");
    EXPECT_EQ(refreshed, QStringList{"milk"});
    EXPECT_FALSE(window().is_stale("milk"));

    click("herd");  // the page that saved is up to date
    click("milk");  // already re-read
    click("milk");
    click("reports");
    click("settings");
    click("home");
    EXPECT_EQ(refreshed, QStringList{"milk"});

    click("vet");
    EXPECT_EQ(refreshed, (QStringList{"milk", "vet"}));
    // The save marked milk, repro, vet and disposal; showing milk and vet cleared two, which
    // leaves these.
    EXPECT_EQ(stale_keys(), (QStringList{"repro", "disposal"}));
}

TEST_F(MainWindowTest, InvalidateWithoutPageMarksAllFiveAndOwnButtonReReads) {
    click("repro");
    // With no page named, even the one on screen becomes stale, and it keeps its old data for now.
    window().invalidate_data_pages();
    EXPECT_EQ(stale_keys(), (QStringList{"milk", "herd", "repro", "vet", "disposal"}));

    QStringList& refreshed = record_refreshes();
    // The stack index does not change here, so the re-read has to come from the click itself and
    // not from a page switch.
    click("repro");  // the page on screen, through its own button
    EXPECT_EQ(refreshed, QStringList{"repro"});
    EXPECT_FALSE(window().is_stale("repro"));
}

TEST_F(MainWindowTest, SaveWhileHomeIsShownMarksAllFive) {
    // The exemption follows the page on screen, not the page that sent the signal.
    save_on("milk");  // the stack shows home, so no data page is exempt
    EXPECT_EQ(stale_keys(), (QStringList{"milk", "herd", "repro", "vet", "disposal"}));
}

// What the run-time translation makes of a Russian text in a language.
QString translated(const QString& russian, const std::string& language) {
    // Runs the text through the same translation as the window, so an expectation built on it
    // follows the translation tables. The label is a child of the holder because the translation
    // is applied to a widget tree.
    QWidget holder;
    auto* label = new QLabel(russian, &holder);
    translate_widget(&holder, language);
    return label->text();
}

TEST_F(MainWindowTest, LanguageChangeFromSettingsRebuildsInTheNewLanguage) {
    MainWindow& w = window();
    click("herd");
    save_on("herd");
    // A QPointer turns null when its object is destroyed, which lets the test see when the old
    // pages go.
    QPointer<QWidget> old_herd = w.page("herd");
    QPointer<SettingsPage> old_settings = qobject_cast<SettingsPage*>(w.page("settings"));
    ASSERT_TRUE(old_settings);

    // A slot that runs after the window's, still inside the old page's signal.
    bool alive_during_signal = false;
    // The old page is still emitting while the window replaces it, so deleting it at once would
    // leave the running signal with a dead sender.
    QObject::connect(old_settings, &SettingsPage::language_changed, [&] {
        alive_during_signal = !old_settings.isNull() && old_settings->findChild<QComboBox*>("LanguageCombo");
    });
    auto* combo = old_settings->findChild<QComboBox*>("LanguageCombo");
    combo->setCurrentIndex(combo->findData(QStringLiteral("uz_cyrl")));
    old_settings->findChild<QPushButton*>("ApplyLanguageButton")->click();

    EXPECT_TRUE(alive_during_signal);
    EXPECT_TRUE(old_settings);  // released only by the event loop
    // No event loop is running in the test, so deferred deletions wait until they are sent
    // explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(old_settings);
    EXPECT_FALSE(old_herd);

    const auto saved = load_config();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->language, "uz_cyrl");
    // Changing the language rewrites the configuration but must keep the farm's identity.
    EXPECT_EQ(saved->farm_uid, config_.farm_uid);
    EXPECT_EQ(w.language(), "uz_cyrl");
    EXPECT_EQ(runtime_language(), "uz_cyrl");

    EXPECT_EQ(w.stack()->currentIndex(), 0);
    EXPECT_EQ(checked_buttons(), QStringList{"home"});
    EXPECT_EQ(stale_keys(), DATA_KEYS);  // the new pages read when first shown
    for (const QString& key : NAV_KEYS)
        EXPECT_EQ(w.nav_button(key)->text().toStdString(), tr("uz_cyrl", key.toStdString()));
    EXPECT_EQ(w.nav_button("herd")->text(), QStringLiteral("Пода"));
    // Asking for the page builds a new one, whose title must already be in the new language.
    auto* herd_title = w.page("herd")->findChild<QLabel*>("PageTitle");
    ASSERT_NE(herd_title, nullptr);
    EXPECT_EQ(herd_title->text(), translated(QStringLiteral("Стадо"), "uz_cyrl"));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Korvella 305 v1.1.2 — Ферма «Рассвет»"));

    w.change_language("kk");
    EXPECT_EQ(load_config()->language, "kk");
    EXPECT_EQ(w.nav_button("settings")->text().toStdString(), tr("kk", "settings"));
}

TEST_F(MainWindowTest, UnknownLanguageChangesNothing) {
    MainWindow& w = window();
    QPointer<QWidget> herd = w.page("herd");
    w.change_language("xx");
    // Carries out any pending deletion, so a herd page that survives this proves that no rebuild
    // was started.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(herd);
    EXPECT_EQ(load_config()->language, "ru");
    EXPECT_EQ(w.language(), "ru");
}

TEST_F(MainWindowTest, OpensWithoutAnyAssetFile) {
    testing::TempDir empty;
    // Must come before window() builds the window; the test relies on the empty folder being the
    // one searched for assets.
    override_ui_assets_dir(empty.path());
    MainWindow& w = window();
    EXPECT_TRUE(w.windowIcon().isNull());
    for (const QString& key : NAV_KEYS) EXPECT_TRUE(w.nav_button(key)->icon().isNull()) << key.toStdString();
    auto* logo = w.findChild<QLabel*>("Logo");
    ASSERT_NE(logo, nullptr);
    EXPECT_TRUE(logo->pixmap().isNull());
    click("milk");
    EXPECT_EQ(checked_buttons(), QStringList{"milk"});
}

TEST_F(MainWindowTest, ShowsTheAssetsThatExist) {
    MainWindow& w = window();
    EXPECT_FALSE(w.windowIcon().isNull());
    EXPECT_EQ(w.windowIcon().availableSizes().size(), 7);  // every size of the icon file
    for (const auto& card : w.dashboard().cards) {
        const QPixmap picture = card->icon()->pixmap();
        ASSERT_FALSE(picture.isNull());
        // The longer side is 56 pixels, so a picture that is not square keeps its proportions.
        EXPECT_EQ(std::max(picture.width(), picture.height()), 56);
    }
    for (const QString& key : NAV_KEYS) {
        EXPECT_FALSE(w.nav_button(key)->icon().isNull()) << key.toStdString();
        EXPECT_EQ(w.nav_button(key)->iconSize(), QSize(26, 26));
    }
    const QPixmap logo = w.findChild<QLabel*>("Logo")->pixmap();
    ASSERT_FALSE(logo.isNull());
    EXPECT_LE(logo.width(), 116);
    EXPECT_LE(logo.height(), 116);
    // Together with the two limits above, this means the logo fits a 116-pixel square and touches
    // it on at least one side: neither cropped nor left smaller than it could be.
    EXPECT_TRUE(logo.width() == 116 || logo.height() == 116);
}

// Dark pixels of the arrow drawn at the right end of a control, inside its frame.
int arrow_pixels(QWidget& control, int strip) {
    // The control stands alone, without a main window to inherit from, so it gets the style sheet
    // directly.
    control.setStyleSheet(STYLE);
    control.resize(220, 34);
    control.ensurePolished();
    QImage image(control.size(), QImage::Format_ARGB32);
    // A white ground keeps areas that the control does not paint from counting as dark.
    image.fill(Qt::white);
    control.render(&image);
    int dark = 0;
    // With a 220 by 34 control and a strip of 26, this scans x from 194 to 217 and y from 2 to 31;
    // the two outermost pixels are left out so that the frame is not counted.
    for (int y = 2; y < image.height() - 2; ++y)
        for (int x = image.width() - strip; x < image.width() - 2; ++x)
            if (QColor(image.pixel(x, y)).lightness() < 140) ++dark;
    return dark;
}

TEST(WindowStyle, SpinBoxesCombosDateAndTimeFieldsShowTheirArrowsEnabledAndDisabled) {
    QSpinBox spin;
    QDoubleSpinBox real;
    QTimeEdit time;
    QComboBox combo;
    combo.addItems({QStringLiteral("Корова"), QStringLiteral("Тёлка")});
    QDateEdit date;
    // With the calendar popup the field draws a drop-down arrow instead of the pair of spin
    // arrows.
    date.setCalendarPopup(true);
    const std::pair<const char*, QWidget*> controls[] = {
        {"spin", &spin}, {"real", &real}, {"time", &time}, {"combo", &combo}, {"date", &date}};
    for (const auto& [name, control] : controls) {
        const int shown = arrow_pixels(*control, 26);
        EXPECT_GT(shown, 8) << name;
        // Disabled, the arrow fades with the field.
        control->setEnabled(false);
        // The limit means at most half the dark pixels may remain: with 20 when enabled, the
        // disabled count must be below 11.
        EXPECT_LT(arrow_pixels(*control, 26), shown / 2 + 1) << name;
    }
}

}  // namespace
}  // namespace korvella
