/*
 * Checks that one data root admits one running copy, and what a refused copy tells the user.
 * SingleInstance takes the lock in its constructor and gives it up in its destructor, so the tests
 * steer it by object lifetime and, for a crash, by a forked child. The last two tests pass a
 * refused copy to report_already_running() and look at the recorded message box, the runtime
 * language and the signal that reaches the first copy.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QString>

#include "app/application.h"
#include "app/single_instance.h"
#include "core/config.h"
#include "core/phrase_table.h"
#include "support/dialog_answers.h"
#include "support/event_loop.h"
#include "support/temp_root.h"
#include "ui/common/runtime_translate.h"

namespace korvella {
namespace {
namespace fs = std::filesystem;

// This Russian text is also the key for translate_text(), so it has to match the application's
// wording character for character.
const QString kAlreadyRunning = QStringLiteral(
    "Korvella 305 уже запущена. Работайте в её окне: вторая копия с теми же данными не открывается.");

class SingleInstanceTest : public testing::DataRootTest {
  protected:
    // The tests below change the runtime language, which outlives the fixture object, so it is put
    // back here.
    void TearDown() override { set_runtime_language("uz_cyrl"); }
};

TEST_F(SingleInstanceTest, OneCopyPerDataRootUntilTheFirstEnds) {
    {
        const SingleInstance first(root());
        EXPECT_TRUE(first.is_first());
        // The refused temporary dies at the end of this statement. The next check also shows that
        // its destructor left the first copy's lock alone.
        EXPECT_FALSE(SingleInstance(root()).is_first());
        EXPECT_FALSE(SingleInstance(root() / "." / "").is_first()) << "the same folder by another spelling";
        fs::create_directories(root() / "other farm");
        EXPECT_TRUE(SingleInstance(root() / "other farm").is_first()) << "another data root";
    }
    EXPECT_TRUE(SingleInstance(root()).is_first()) << "the lock goes with the copy that held it";
}

TEST_F(SingleInstanceTest, TheLockOfACopyThatEndedWithoutReleasingItIsTakenOver) {
    // A real second process is needed: the lock must belong to a process that no longer exists
    // when the parent asks for it.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const SingleInstance crashed(root());
        ::_exit(crashed.is_first() ? 0 : 1);  // no destructor: the lock file stays, as after a crash
    }
    int status = 0;
    // Waiting reaps the child, so it is fully gone before the lock is tried again. Exit status 0
    // reports that the child did hold the lock.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(fs::exists(root() / "korvella305.lock"));

    EXPECT_TRUE(SingleInstance(root()).is_first());
}

TEST_F(SingleInstanceTest, ASecondCopySaysSoInTheFarmsLanguageAndBringsTheFirstForward) {
    create_config("kk", "Ферма", "Иван");
    SingleInstance first(root());
    first.listen();
    int pokes = 0;
    // The slot runs only when events are processed, hence the wait_until() at the end instead of a
    // direct check.
    QObject::connect(&first, &SingleInstance::activation_requested, [&] { ++pokes; });
    const SingleInstance second(root());
    ASSERT_FALSE(second.is_first());

    testing::DialogAnswers answers;
    EXPECT_EQ(report_already_running(second), 0);

    ASSERT_EQ(answers.messages.size(), 1u);
    EXPECT_EQ(answers.messages[0].kind, dialogs::Kind::Information);
    EXPECT_EQ(answers.messages[0].title, "Korvella 305");
    EXPECT_EQ(answers.messages[0].text, kAlreadyRunning);
    EXPECT_EQ(runtime_language(), "kk") << "the box is translated into it when shown";
    EXPECT_EQ(translate_text("kk", kAlreadyRunning.toStdString()),
              "Korvella 305 іске қосылып тұр. Оның терезесінде жұмыс істеңіз: сол деректермен екінші көшірме "
              "ашылмайды.");
    EXPECT_TRUE(testing::wait_until([&] { return pokes == 1; }, 5000));
}

TEST_F(SingleInstanceTest, WithoutAReadableFarmJsonTheSecondCopySpeaksRussian) {
    testing::write_text(root() / "config" / "farm.json", "{broken");
    const SingleInstance first(root());
    const SingleInstance second(root());
    testing::DialogAnswers answers;
    EXPECT_EQ(report_already_running(second), 0) << "the first copy does not listen: nothing to wait for";
    ASSERT_EQ(answers.messages.size(), 1u);
    // No language can be read from the broken file, so the default for this message applies.
    EXPECT_EQ(runtime_language(), "ru");
}

}  // namespace
}  // namespace korvella
