/*
 * Checks that Qt's own texts, as opposed to the program's, appear without English words in each
 * interface language. Every test runs once per language: SetUp installs the texts and selects the
 * language before any widget is built. The tests then collect what a message box, a file dialog
 * and a text field's menu display, and english_words() picks out the offenders, which are printed
 * on failure.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTreeView>
#include <map>
#include <memory>
#include <string>

#include "ui/common/qt_texts.h"
#include "ui/common/runtime_translate.h"

namespace korvella {
namespace {

// Latin words of two letters or more: Qt's English texts. The file filter's "(*)" passes.
QStringList english_words(const QStringList& texts) {
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
    QStringList found;
    for (const QString& text : texts)
        if (text.contains(word)) found << text;
    return found;
}

// Walks the whole widget tree but reads only labels, buttons with their tool tips, and the column
// headers of tree views. Combo box entries and file names are not collected, so a filter such as
// "PDF (*.pdf)" or a file in the temporary folder does not count as English.
QStringList visible_texts(QWidget* root) {
    QStringList texts;
    for (auto* label : root->findChildren<QLabel*>())
        if (label->isVisibleTo(root)) texts << label->text();
    for (auto* button : root->findChildren<QAbstractButton*>())
        if (button->isVisibleTo(root)) texts << button->text() << button->toolTip();
    for (auto* view : root->findChildren<QTreeView*>()) {
        if (!view->isVisibleTo(root) || !view->model()) continue;
        for (int column = 0; column < view->model()->columnCount(); ++column)
            if (!view->isColumnHidden(column))
                texts << view->model()->headerData(column, Qt::Horizontal).toString();
    }
    texts.removeAll(QString());
    return texts;
}

class QtTextsTest : public testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(install_qt_texts(*qApp));
        set_runtime_language(GetParam());
    }
    // The language outlives a single test, so it is put back for whatever runs next in the same
    // process.
    void TearDown() override { set_runtime_language("uz_cyrl"); }
};

TEST_P(QtTextsTest, QuestionBoxButtonsAreInTheLanguage) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("?"), QStringLiteral("?"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    QStringList texts;
    for (QAbstractButton* button : box.buttons()) texts << button->text();
    EXPECT_TRUE(english_words(texts).isEmpty()) << english_words(texts).join(" | ").toStdString();
    // The match is exact, including the "&" that marks the keyboard mnemonic in the Russian text.
    const std::map<std::string, std::string> yes{
        {"uz_cyrl", "Ҳа"}, {"ru", "&Да"}, {"kk", "Иә"}, {"tg", "Ҳа"}, {"ky", "Ооба"}};
    EXPECT_EQ(box.button(QMessageBox::Yes)->text().toStdString(), yes.at(GetParam()));
}

TEST_P(QtTextsTest, FileDialogShowsNoEnglishWord) {
    QFileDialog dialog(nullptr, QStringLiteral("Отчёт"), QDir::tempPath(), QStringLiteral("PDF (*.pdf)"));
    // A native dialog has no Qt child widgets for visible_texts() to search.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // The detail view is the one with column headers, which brings the tree view branch of
    // visible_texts() into play.
    dialog.setViewMode(QFileDialog::Detail);
    dialog.show();
    QCoreApplication::processEvents();
    const QStringList english = english_words(visible_texts(&dialog));
    EXPECT_TRUE(english.isEmpty()) << english.join(" | ").toStdString();
    dialog.close();
}

TEST_P(QtTextsTest, EditMenuOfATextFieldShowsNoEnglishWord) {
    QLineEdit field(QStringLiteral("Бирка"));
    std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
    QStringList texts;
    // Qt may put the key after a tab in the action text: "Copy\tCtrl+C" is cut to "Copy".
    // Otherwise "Ctrl" would be reported as an English word in every language.
    for (QAction* action : menu->actions())
        if (!action->isSeparator()) texts << action->text().section(QLatin1Char('\t'), 0, 0);  // not the key
    // An empty list would pass the next check without testing anything.
    EXPECT_FALSE(texts.isEmpty());
    EXPECT_TRUE(english_words(texts).isEmpty()) << english_words(texts).join(" | ").toStdString();
}

INSTANTIATE_TEST_SUITE_P(EveryLanguage, QtTextsTest, testing::Values("uz_cyrl", "ru", "kk", "tg", "ky"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace korvella
