/*
 * Exercises the first-run dialog by operating its real widgets and reading back its result, the
 * recorded messages and the farm.json on disk. The fixture finds the widgets in the dialog's
 * object tree, and the tests choose a language, fill in two names and press the button. Valid
 * names lead to a stored configuration and an accepted dialog; blank names or a failed write
 * produce one message and leave config() empty. Relabelling and closing are covered as well.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <vector>

#include "core/config.h"
#include "core/paths.h"
#include "support/dialog_answers.h"
#include "support/temp_root.h"
#include "ui/common/dialogs.h"
#include "ui/shell/first_run.h"

namespace korvella {
namespace {
namespace fs = std::filesystem;

class FirstRunTest : public testing::DataRootTest {
  protected:
    // The dialog is a member, so it is constructed before this runs. The pointers gathered here
    // belong to the dialog and stay valid as long as its widgets do.
    void SetUp() override {
        DataRootTest::SetUp();
        combo = dialog.findChild<QComboBox*>();
        edits = dialog.findChildren<QLineEdit*>();
        button = dialog.findChild<QPushButton*>();
        form = dialog.findChild<QFormLayout*>();
    }

    // Form rows are addressed by position: 0 is the language, 1 the farm name, 2 the responsible
    // person. The cast is unchecked, so reordering the rows means changing these helpers too.
    QLineEdit* farm_name() const {
        return static_cast<QLineEdit*>(form->itemAt(1, QFormLayout::FieldRole)->widget());
    }
    QLineEdit* responsible() const {
        return static_cast<QLineEdit*>(form->itemAt(2, QFormLayout::FieldRole)->widget());
    }
    QString caption(int row) const {
        return static_cast<QLabel*>(form->itemAt(row, QFormLayout::LabelRole)->widget())->text();
    }
    // Window title, the three captions from top to bottom, then the button; the expected lists in
    // the tests follow this order.
    std::vector<QString> labels() const {
        return {dialog.windowTitle(), caption(0), caption(1), caption(2), button->text()};
    }
    fs::path farm_json() const { return root() / "config" / "farm.json"; }

    FirstRunDialog dialog;
    QComboBox* combo = nullptr;
    QList<QLineEdit*> edits;
    QPushButton* button = nullptr;
    QFormLayout* form = nullptr;
    testing::DialogAnswers answers;
    // A reference into answers, which must be declared first because members are initialised in
    // declaration order.
    std::vector<dialogs::MessageRequest>& messages = answers.messages;
};

TEST_F(FirstRunTest, OffersTheFiveLanguagesAndStartsInUzbek) {
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->count(), 5);
    // The position in this list is the combo index used by the other tests, so index 3 selects
    // "tg".
    const char* codes[] = {"uz_cyrl", "ru", "kk", "tg", "ky"};
    const char* names[] = {"Ўзбекча", "Русский", "Қазақша", "Тоҷикӣ", "Кыргызча"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(combo->itemData(i).toString(), codes[i]);
        EXPECT_EQ(combo->itemText(i), names[i]);
    }
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_EQ(dialog.minimumWidth(), 480);
    // Just the two name fields; the language combo contributes no line edit of its own.
    EXPECT_EQ(edits.size(), 2);
    EXPECT_FALSE(dialog.config());
    EXPECT_EQ(labels(), (std::vector<QString>{"Korvella 305 — Биринчи ишга тушириш", "Тил", "Ферма номи",
                                              "Масъул", "Давом этиш"}));
}

TEST_F(FirstRunTest, RelabelsOnEachLanguageChangeAndKeepsTypedText) {
    // insert() adds text at the cursor, as typing does, so the fields hold user input before the
    // first language change.
    farm_name()->insert("Ферма Восток");
    responsible()->insert("Иванов");
    struct Case {
        int index;
        std::vector<QString> labels;
    };
    // Index 0 comes last because the dialog already starts there: selecting it first would change
    // nothing and emit no signal.
    const Case cases[] = {
        {1, {"Korvella 305 — Первый запуск", "Язык", "Название фермы", "Ответственный", "Продолжить"}},
        {2, {"Korvella 305 — Алғашқы іске қосу", "Тіл", "Ферма атауы", "Жауапты", "Жалғастыру"}},
        {3, {"Korvella 305 — Оғози аввал", "Забон", "Номи ферма", "Масъул", "Идома"}},
        {4, {"Korvella 305 — Биринчи иштетүү", "Тил", "Ферманын аталышы", "Жооптуу", "Улантуу"}},
        {0, {"Korvella 305 — Биринчи ишга тушириш", "Тил", "Ферма номи", "Масъул", "Давом этиш"}},
    };
    for (const Case& c : cases) {
        combo->setCurrentIndex(c.index);
        EXPECT_EQ(labels(), c.labels) << c.index;
        EXPECT_EQ(farm_name()->text(), "Ферма Восток");
        EXPECT_EQ(responsible()->text(), "Иванов");
    }
}

TEST_F(FirstRunTest, BlankNamesGiveAWarningAndWriteNothing) {
    struct Case {
        const char* farm;
        const char* person;
    };
    // Each field is tried empty and with nothing but whitespace while the other is valid, so
    // either one alone must stop the dialog.
    const Case cases[] = {{"", "Иванов"}, {"   ", "Иванов"}, {"Ферма", ""}, {"Ферма", " \t "}};
    for (const Case& c : cases) {
        // Messages accumulate across passes, and each pass expects exactly one.
        messages.clear();
        farm_name()->setText(c.farm);
        responsible()->setText(c.person);
        button->click();
        ASSERT_EQ(messages.size(), 1u) << c.farm << "/" << c.person;
        EXPECT_EQ(messages[0].kind, dialogs::Kind::Warning);
        EXPECT_EQ(messages[0].title, "Korvella 305");
        EXPECT_EQ(messages[0].text, "Заполните название фермы и ответственного");
        // A dialog that has not been accepted reports Rejected from the start, so this shows that
        // the click did not accept it.
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_FALSE(dialog.config());
        EXPECT_FALSE(fs::exists(farm_json()));
        // The fields keep what was typed.
        EXPECT_EQ(farm_name()->text(), c.farm);
    }
}

TEST_F(FirstRunTest, AcceptWritesTheConfigurationInTheChosenLanguage) {
    combo->setCurrentIndex(3);  // tg
    // The outer spaces must be trimmed while inner ones stay: " Иванов И. И." is stored as "Иванов
    // И. И.".
    farm_name()->insert("  Ферма Восток ");
    responsible()->insert(" Иванов И. И.");
    dialog.show();
    button->click();

    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
    ASSERT_TRUE(dialog.config());
    // Refers to the value inside the dialog, which outlives this test body.
    const FarmConfig& config = *dialog.config();
    EXPECT_EQ(config.language, "tg");
    EXPECT_EQ(config.farm_name, "Ферма Восток");
    EXPECT_EQ(config.responsible_name, "Иванов И. И.");
    EXPECT_EQ(config.farm_uid.size(), 36u);
    EXPECT_EQ(config.device_id.size(), 36u);
    // The two identifiers have the same length but must differ, so one cannot stand in for the
    // other.
    EXPECT_NE(config.farm_uid, config.device_id);

    // Read back from disk: the stored farm_uid must equal the one in memory, so the identity is
    // generated once and not again on saving.
    const auto stored = load_config(farm_json());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->language, "tg");
    EXPECT_EQ(stored->farm_name, "Ферма Восток");
    EXPECT_EQ(stored->farm_uid, config.farm_uid);
}

TEST_F(FirstRunTest, ClosingTheDialogCreatesNothing) {
    farm_name()->insert("Ферма");
    responsible()->insert("Иванов");
    dialog.show();
    // Valid names are already typed, so this shows that nothing is written until the button is
    // pressed.
    dialog.reject();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(dialog.config());
    EXPECT_FALSE(fs::exists(farm_json()));
}

TEST_F(FirstRunTest, AFailedWriteIsReportedAndTheDialogStaysOpen) {
    // A folder where farm.json should be makes the write fail.
    fs::create_directories(farm_json());
    farm_name()->insert("Ферма");
    responsible()->insert("Иванов");
    // Shown first, so that the visibility check after the click can tell an open dialog from one
    // that closed.
    dialog.show();
    button->click();

    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].kind, dialogs::Kind::Critical);
    EXPECT_EQ(messages[0].title, "Korvella 305");
    EXPECT_FALSE(messages[0].text.isEmpty());
    // Although both names are valid, the configuration is not handed out unless it was stored.
    EXPECT_FALSE(dialog.config());
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(farm_name()->text(), "Ферма");
    dialog.hide();
}

}  // namespace
}  // namespace korvella
