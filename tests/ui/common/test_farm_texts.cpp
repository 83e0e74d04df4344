// The farm's own texts and the program's words on every page: the first shown exactly as stored
// (even when they hold words of the phrase table, or markup), the second in the interface
// language, whenever the page filled them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <memory>
#include <string>
#include <utility>

#include "core/config.h"
#include "core/paths.h"
#include "core/phrase_table.h"
#include "domain/animals.h"
#include "domain/disposal.h"
#include "domain/vet.h"
#include "support/herd_fixture.h"
#include "support/page_fixture.h"
#include "ui/common/dialogs.h"
#include "ui/common/runtime_translate.h"
#include "ui/disposal/disposal_page.h"
#include "ui/herd/animal_card.h"
#include "ui/herd/herd_page.h"
#include "ui/milk/milk_page.h"
#include "ui/settings/settings_page.h"
#include "ui/vet/vet_dialogs.h"
#include "ui/vet/vet_page.h"

namespace korvella {
namespace {

using testing::column_texts;
using testing::combo_items;
using testing::row_texts;

// Farm texts that each hold a word of the phrase table.
const std::string TAG = "Бык-7";
const std::string BREED = "Корова Голштинская";
const std::string HERD = "Стадо 2";
const std::string GROUP = "Дойные-1";
const std::string MOTHER = "Мать-3";
const std::string FATHER = "Отец-1";
const std::string SOURCE = "Молоко и Стадо";
const std::string NOTE = "Лечение позже";
const std::string DIAGNOSIS = "Мастит Корова";
const std::string DRUG = "Препараты";
const std::string PERSON = "Ответственный Иванов";
const std::string DISPOSED_TAG = "Корова-8";
const std::string REASON = "Реализация Стадо";

// fromStdString reads the bytes as UTF-8, which keeps the Cyrillic intact.
QString q(const std::string& text) { return QString::fromStdString(text); }

// Collects the text of every label below root at any depth, hidden ones included, so a label on a
// tab that is not in front counts too.
QStringList label_texts(const QWidget* root) {
    QStringList texts;
    for (const QLabel* label : root->findChildren<QLabel*>()) texts << label->text();
    return texts;
}

// Each test runs once per interface language over the same small herd: one living cow with a
// treatment and one that was disposed of. Expected farm texts go through q() unchanged, expected
// program words through shown().
class FarmTexts : public testing::HerdTest, public ::testing::WithParamInterface<const char*> {
  protected:
    void SetUp() override {
        HerdTest::SetUp();
        set_runtime_language(language());
        AnimalInput cow;
        cow.tag = TAG;
        cow.animal_type = "cow";
        cow.sex = "female";
        cow.breed = BREED;
        cow.herd_no = HERD;
        cow.group_name = GROUP;
        cow.mother_tag = MOTHER;
        cow.father_tag = FATHER;
        cow.source = SOURCE;
        cow.note = NOTE;
        cow_ = AnimalService(db()).add(cow);
        VetService(db()).treatment(cow_, kToday, "mastitis", DIAGNOSIS, {{DRUG, "5", "мл", "", ""}}, 0, 0,
                                   PERSON, "chronic");
        // The same input is used again with only the tag changed, so the disposed cow has the herd
        // and group that the disposal page is expected to show.
        cow.tag = DISPOSED_TAG;
        const std::int64_t gone = AnimalService(db()).add(cow);
        DisposalService(db()).dispose(gone, kToday, "slaughter", REASON);
    }
    void TearDown() override {
        testing::use_russian_interface(false);
        HerdTest::TearDown();
    }

    std::string language() const { return GetParam(); }
    // Expected program text comes from the phrase table itself, so one set of checks serves all
    // the languages.
    QString shown(const std::string& russian) const { return q(translate_text(language(), russian)); }
    // A page as the window shows it: translated when built, filled afterwards, and translated again
    // when its window is shown anew.
    template <class Page>
    void show_as_the_window_does(Page& page) {
        // The first pass meets the page still unfilled, the last one meets the rows and lists that
        // refresh() put in. A farm text not kept out of translation would be changed by that last
        // pass.
        translate_widget(&page, language());
        page.refresh();
        translate_widget(&page, language());
    }

    // Id of the living cow, the one the card test opens and edits.
    std::int64_t cow_ = 0;
};

// The farm texts must be ones the translation would change, or the tests below prove nothing.
TEST_P(FarmTexts, FarmTextsHoldWordsOfThePhraseTable) {
    // Each constant holds at least one word the table knows, such as "Корова" in "Корова
    // Голштинская". A new farm text used by these tests belongs in this list too.
    for (const std::string& text : {TAG, BREED, HERD, GROUP, MOTHER, FATHER, SOURCE, NOTE, DIAGNOSIS, DRUG,
                                    PERSON, DISPOSED_TAG, REASON})
        EXPECT_NE(translate_text(language(), text), text) << text;
}

TEST_P(FarmTexts, AnimalCardShowsTheFarmsTextsAsStored) {
    // A change of the card leaves the old and the new breed in the history.
    AnimalService animals(db());
    AnimalInput changed;
    const Row stored = animals.get(cow_);
    // update() takes a whole AnimalInput, so the stored values are copied back first and the breed
    // set below is the only one of these fields that differs. That gives the history one known
    // change, from BREED to "Бык Местный".
    for (auto [field, column] : {std::pair{&changed.tag, "tag"}, {&changed.animal_type, "animal_type"},
                                 {&changed.sex, "sex"}, {&changed.herd_no, "herd_no"},
                                 {&changed.group_name, "group_name"}, {&changed.mother_tag, "mother_tag"},
                                 {&changed.father_tag, "father_tag"}, {&changed.note, "note"},
                                 {&changed.source, "source"}})
        *field = stored.text(column);
    changed.breed = "Бык Местный";
    animals.update(cow_, changed);

    AnimalCardDialog card(db(), cow_);
    translate_widget(&card, language());  // as when it is shown

    // The header mixes both kinds of text: translated caption, tag as stored, translated animal
    // type.
    EXPECT_EQ(card.header()->text(), shown("Бирка №") + " " + q(TAG) + " — " + shown("Корова"));
    const QStringList labels = label_texts(&card);
    // The breed looked for here is the new one; the old one is expected only in the history
    // further down.
    for (const std::string& text : {TAG, std::string("Бык Местный"), HERD, GROUP, MOTHER, FATHER, SOURCE, NOTE})
        EXPECT_TRUE(labels.contains(q(text))) << text;
    EXPECT_TRUE(labels.contains(shown("Корова")));
    EXPECT_TRUE(labels.contains(shown("Категория")));  // a caption is the program's

    // Tabs are found by position, so adding or moving a tab shifts this index and the one for the
    // history. A tab that is not a table gives null, and the assertion stops the test before it is
    // used.
    auto* treatments = qobject_cast<QTableWidget*>(card.tabs()->widget(4));  // after "Лактации"
    ASSERT_NE(treatments, nullptr);
    const QStringList row = row_texts(treatments, 0);
    // The code "mastitis" given in SetUp shows as a translated phrase, while the diagnosis beside
    // it, which also begins with "Мастит", stays as typed. The code "chronic" is likewise shown in
    // words.
    EXPECT_EQ(row[1], shown("Мастит и вымя"));
    EXPECT_EQ(row[2], q(DIAGNOSIS));
    EXPECT_EQ(row[6], shown("Хроническая форма"));

    auto* history = qobject_cast<QTableWidget*>(card.tabs()->widget(7));
    ASSERT_NE(history, nullptr);
    // All detail cells are joined into one text, so the checks do not depend on which history row
    // holds the change.
    const QString details = column_texts(history, 2).join("\n");
    EXPECT_TRUE(details.contains(shown("Бирка") + ": " + q(TAG))) << details.toStdString();
    // The new breed is named before the old one. Only the caption and the words for "became" and
    // "was" are translated; both breeds stay as stored.
    EXPECT_TRUE(details.contains(shown("Порода") + ": " + shown("стало") + ": Бык Местный; " + shown("было") +
                                 ": " + q(BREED)))
        << details.toStdString();
    EXPECT_TRUE(column_texts(history, 1).contains(shown("Лечение")));
}

TEST_P(FarmTexts, DisposalPageShowsItsWordsInTheLanguageAndTheFarmsAsStored) {
    DisposalPage page(db());
    show_as_the_window_does(page);
    // The list has exactly one entry: the cow disposed of in SetUp is no longer offered.
    EXPECT_EQ(combo_items(page.animal()), QStringList{"№ " + q(TAG) + " — " + shown("Корова")});
    // mid(1, 6) skips column 0 and compares columns 1 to 6. Type and the code "slaughter" appear
    // translated; tag, reason, herd and group as stored.
    EXPECT_EQ(row_texts(page.table(), 0).mid(1, 6),
              (QStringList{q(DISPOSED_TAG), shown("Корова"), shown("Убой"), q(REASON), q(HERD), q(GROUP)}));
}

TEST_P(FarmTexts, VetPageAndTreatmentDialogShowTheFarmsTextsAsStored) {
    VetPage page(db());
    show_as_the_window_does(page);
    const QStringList row = row_texts(page.treatment_table(), 0);
    EXPECT_EQ(row[1], q(TAG));
    EXPECT_EQ(row[2], shown("Мастит и вымя"));
    EXPECT_EQ(row[3], q(DIAGNOSIS));
    // Drug name, amount and unit are joined in one cell. The unit "мл" was given with the
    // treatment and stays as given in every language.
    EXPECT_EQ(row[4], q(DRUG) + " 5 мл");
    EXPECT_EQ(row[7], shown("Хроническая форма"));
    EXPECT_EQ(row[8], q(PERSON));

    TreatmentDialog dialog(db());
    translate_widget(&dialog, language());
    // Whole entries are compared, so an entry translated as one string would fail on the tag
    // inside it.
    EXPECT_EQ(combo_items(dialog.animal()), QStringList{"№ " + q(TAG) + " — " + shown("Корова")});
}

TEST_P(FarmTexts, MilkPageShowsTheCowListInTheLanguageAndTheDayCardByItsMeaning) {
    MilkPage page(db());
    show_as_the_window_does(page);
    // Each entry is put together from pieces: the words for herd and group are translated, the
    // names after them are not. HERD is "Стадо 2", so the same word stands twice in the entry,
    // once in the interface language and once as stored.
    EXPECT_EQ(combo_items(page.control_form().cow),
              QStringList{"№ " + q(TAG) + " — " + shown("стадо") + " " + q(HERD) + ", " + shown("группа") + " " +
                          q(GROUP)});
    // The card's "День" is a period, the form's the midday milking.
    EXPECT_EQ(page.summary_card(0)->title()->text(), q(translate_text(language(), "День", "period")));
    EXPECT_TRUE(label_texts(&page).contains(shown("День")));
}

TEST_P(FarmTexts, HerdPageShowsTheFarmsTextsAsStored) {
    HerdPage page(db());
    show_as_the_window_does(page);
    // Only the living cow is listed. The assertion also guards the reads of row 0 below.
    ASSERT_EQ(page.model()->rowCount(), 1);
    QStringList row;
    // Reads the display text straight from the model, so the check does not depend on which
    // columns the view has in sight.
    for (int c = 0; c < page.model()->columnCount(); ++c) row << page.model()->index(0, c).data().toString();
    EXPECT_EQ(row[0], q(TAG));
    EXPECT_EQ(row[1], shown("Корова"));
    EXPECT_EQ(row[4], q(BREED));
    EXPECT_EQ(row[5], q(HERD));
    EXPECT_EQ(row[6], q(GROUP));
}

TEST_P(FarmTexts, SettingsPageShowsTheFarmAndItsPersonAsStored) {
    ensure_directories();
    FarmConfig config = create_config(language(), "Стадо Молоко", PERSON);
    SettingsPage page(db(), config);
    translate_widget(&page, language());
    const QStringList labels = label_texts(&page);
    EXPECT_TRUE(labels.contains("Стадо Молоко"));
    EXPECT_TRUE(labels.contains(q(PERSON)));
}

// The language code becomes part of the test's name, where GoogleTest accepts only letters, digits
// and underscores; a code such as "uz-cyrl" would not do.
INSTANTIATE_TEST_SUITE_P(Languages, FarmTexts, ::testing::Values("uz_cyrl", "kk", "tg", "ky"),
                         [](const auto& info) { return std::string(info.param); });

// Texts a phone command or a farmer stored are never run as markup.
class HostileTexts : public testing::HerdTest {
  protected:
    void TearDown() override {
        testing::use_russian_interface(false);
        HerdTest::TearDown();
    }
};

// Both strings look like rich text to Qt, so a label left at its default AutoText format would
// render them instead of showing the tags.
const QString HOSTILE_TAG = "<b>HTML</b>";
const QString HOSTILE_NOTE = "<h1 style='color:red'>Большой</h1><img src='/tmp/cow.png'>";

// Every label that shows one of `texts` shows it literally, as plain text.
void expect_plain(const QWidget* root, const QStringList& texts) {
    for (const QString& text : texts) {
        // Counting the matches keeps the check from passing when no label shows the text at all.
        int found = 0;
        for (const QLabel* label : root->findChildren<QLabel*>()) {
            // Matches part of the label, since a text may stand among other words, as the tag does
            // in the card's header.
            if (!label->text().contains(text)) continue;
            ++found;
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        }
        EXPECT_GT(found, 0) << text.toStdString() << " not shown";
    }
}

TEST_F(HostileTexts, AnimalCardShowsMarkupAsTyped) {
    // Russian and a translated interface are both tried. The language is added to the tag, so the
    // two animals get different tags, "<b>HTML</b>ru" and "<b>HTML</b>kk".
    for (const char* language : {"ru", "kk"}) {
        set_runtime_language(language);
        testing::AnimalRow row;
        row.tag = HOSTILE_TAG.toStdString() + language;
        const std::int64_t id = insert_animal(row);
        // Written with SQL rather than through AnimalService, so the card meets the markup exactly
        // as it lies in the table.
        db().execute("UPDATE animals SET note = ?, breed = ?, group_name = ? WHERE id = ?",
                     {HOSTILE_NOTE.toStdString(), HOSTILE_TAG.toStdString(), "<i>Дойные</i>", id});
        AnimalCardDialog card(db(), id);
        translate_widget(&card, language);
        expect_plain(&card, {HOSTILE_TAG, HOSTILE_NOTE, "<i>Дойные</i>"});
        EXPECT_TRUE(card.header()->text().contains(HOSTILE_TAG + language));
    }
}

TEST_F(HostileTexts, SettingsPageShowsMarkupAsTyped) {
    ensure_directories();
    FarmConfig config = create_config("ru", HOSTILE_TAG.toStdString(), HOSTILE_NOTE.toStdString());
    SettingsPage page(db(), config);
    expect_plain(&page, {HOSTILE_TAG, HOSTILE_NOTE});
}

// A message box of the program is plain text: its messages carry tags and server answers.
TEST_F(HostileTexts, MessageBoxesShowMarkupAsTyped) {
    // Stays empty unless the timer finds a box, which tells "no box" apart from a box with the
    // wrong format.
    std::optional<Qt::TextFormat> format;
    QString text;
    // Must be queued before the warning opens, because the call below does not return until the
    // box is closed. The timer fires inside the box's own event loop, copies what is needed and
    // then closes it with done().
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        format = box->textFormat();
        text = box->text();
        box->done(QMessageBox::Ok);
    });
    dialogs::warning(nullptr, "Korvella 305", "Бирка " + HOSTILE_TAG + " уже существует");
    ASSERT_TRUE(format.has_value()) << "no box was shown";
    EXPECT_EQ(*format, Qt::PlainText);
    EXPECT_EQ(text, "Бирка " + HOSTILE_TAG + " уже существует");
}

}  // namespace
}  // namespace korvella
