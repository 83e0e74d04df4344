/*
 * Checks that opening an animal card warns about an unknown id and runs the dialog for a known
 * one. Message boxes and dialogs are observed through the answers object, so no user is needed.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>

#include "domain/animals.h"
#include "support/dialog_answers.h"
#include "support/herd_fixture.h"
#include "ui/animal_ui.h"
#include "ui/runtime_translate.h"

namespace korvella {
namespace {

class AnimalCardTest : public testing::HerdTest {
  protected:
    void SetUp() override {
        HerdTest::SetUp();
        // The expected texts below are Russian. TearDown sets the language back because it is
        // global and would carry over into later tests.
        set_runtime_language("ru");
    }
    void TearDown() override {
        set_runtime_language("uz_cyrl");
        HerdTest::TearDown();
    }
    testing::DialogAnswers answers;
};

TEST_F(AnimalCardTest, OpenAnimalCardWarnsForAMissingAnimalAndOpensNothing) {
    EXPECT_FALSE(open_animal_card(db(), 4242, nullptr));
    // Fatal on purpose, since the next lines read the first message.
    ASSERT_EQ(answers.messages.size(), 1u);
    EXPECT_EQ(answers.messages[0].kind, dialogs::Kind::Warning);
    EXPECT_EQ(answers.messages[0].title, "Korvella 305");
    EXPECT_EQ(answers.messages[0].text, "Животное не найдено");
    EXPECT_EQ(answers.dialogs_run, 0);
}

TEST_F(AnimalCardTest, OpenAnimalCardRunsTheCardOfAnExistingAnimal) {
    const auto id = add_animal("A-1");
    QString shown;
    // The header is copied while the dialog exists, because the card may be gone once
    // open_animal_card returns. The reference cast throws if another kind of dialog is run.
    answers.on_dialog = [&](QDialog& dialog) {
        auto& card = dynamic_cast<AnimalCardDialog&>(dialog);
        shown = card.header()->text();
        return int(QDialog::Accepted);
    };
    EXPECT_TRUE(open_animal_card(db(), id, nullptr));
    EXPECT_EQ(answers.dialogs_run, 1);
    EXPECT_EQ(shown, "Бирка № A-1 — Корова");
    EXPECT_TRUE(answers.messages.empty());
}

}  // namespace
}  // namespace korvella
