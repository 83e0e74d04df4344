#include "ui/common/runtime_translate.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <memory>

#include "core/phrase_table.h"

namespace korvella {
namespace {

QApplication& app() { return *qApp; }

void pump() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// A small window with every kind of widget the translation knows, some hidden, plus a few texts
// it must leave alone.
struct Tree {
    std::unique_ptr<QWidget> root = std::make_unique<QWidget>();
    QLabel* label;
    QLabel* picture;
    QPushButton* push;
    QCheckBox* check;
    QRadioButton* radio;
    QToolButton* tool;
    QGroupBox* group;
    QComboBox* combo;
    QLineEdit* search;
    QLineEdit* typed;
    QTableWidget* table;
    QTabWidget* tabs;
    QLabel* hidden_tab_label;
    QPushButton* hidden_page_button;
    QPlainTextEdit* notes;
    int item_changes = 0;

    Tree() {
        root->setWindowTitle("Настройки");
        auto* layout = new QVBoxLayout(root.get());
        layout->addWidget(label = new QLabel("Стадо"));
        layout->addWidget(picture = new QLabel);
        QPixmap pixmap(8, 8);
        pixmap.fill(Qt::red);
        picture->setPixmap(pixmap);
        layout->addWidget(push = new QPushButton("Сохранить"));
        push->setToolTip("Сохранить");
        layout->addWidget(check = new QCheckBox("Дойная"));
        layout->addWidget(radio = new QRadioButton("Стельная"));
        layout->addWidget(tool = new QToolButton);
        tool->setText("Обновить");
        layout->addWidget(group = new QGroupBox("Лечение"));
        layout->addWidget(combo = new QComboBox);
        combo->addItem("Корова", "cow");
        combo->addItem("Бык", "bull");
        combo->addItem("Кличка", "name");
        combo->setCurrentIndex(1);
        layout->addWidget(search = new QLineEdit);
        search->setPlaceholderText("Поиск");
        search->setText("Корова 12");
        layout->addWidget(typed = new QLineEdit("Стадо"));
        layout->addWidget(table = new QTableWidget(2, 3));
        table->setHorizontalHeaderLabels({"Бирка", "Статус", "Кличка"});
        table->setItem(0, 0, new QTableWidgetItem("Корова"));
        table->setItem(1, 1, new QTableWidgetItem("Стельная"));
        table->setItem(1, 2, new QTableWidgetItem("Зорька"));
        QObject::connect(table, &QTableWidget::itemChanged, [this] { ++item_changes; });
        layout->addWidget(tabs = new QTabWidget);
        tabs->addTab(new QWidget, "Лечение");
        auto* second = new QWidget;
        auto* second_layout = new QVBoxLayout(second);
        second_layout->addWidget(hidden_tab_label = new QLabel("Препараты"));
        tabs->addTab(second, "Вакцинации");
        auto* stack = new QStackedWidget;
        layout->addWidget(stack);
        stack->addWidget(new QLabel("Главная"));
        stack->addWidget(hidden_page_button = new QPushButton("Закрыть"));
        layout->addWidget(notes = new QPlainTextEdit("Стадо"));
    }

    std::vector<QString> texts() const {
        return {root->windowTitle(),
                label->text(),
                push->text(),
                push->toolTip(),
                check->text(),
                radio->text(),
                tool->text(),
                group->title(),
                combo->itemText(0),
                combo->itemText(1),
                combo->itemText(2),
                search->placeholderText(),
                search->text(),
                typed->text(),
                table->horizontalHeaderItem(0)->text(),
                table->horizontalHeaderItem(1)->text(),
                table->horizontalHeaderItem(2)->text(),
                table->item(0, 0)->text(),
                table->item(1, 1)->text(),
                table->item(1, 2)->text(),
                tabs->tabText(0),
                tabs->tabText(1),
                hidden_tab_label->text(),
                hidden_page_button->text(),
                notes->toPlainText()};
    }
};

TEST(TranslateWidget, TranslatesEveryKnownKindIncludingHiddenWidgets) {
    Tree tree;  // never shown: everything in it is hidden
    translate_widget(tree.root.get(), "uz_cyrl");

    const std::vector<QString> expected = {
        "Созламалар",  // window title
        "Пода",
        "Сақлаш",
        "Сохранить",  // tool tips stay
        "Соғин",
        "Бўғоз",
        "Янгилаш",
        "Даволаш",
        "Сигир",
        "Буқа",
        "Кличка",
        "Қидириш",    // placeholder
        "Корова 12",  // what the user typed
        "Стадо",      // a line edit without placeholder
        "Бирка",
        "Ҳолат",
        "Кличка",
        "Сигир",
        "Бўғоз",
        "Зорька",
        "Даволаш",
        "Вакцинациялар",
        "Дорилар",  // label on the tab that is not shown
        "Ёпиш",     // button on the stacked page that is not shown
        "Стадо",    // not a translated kind
    };
    EXPECT_EQ(tree.texts(), expected);

    // Codes stay behind the translated items.
    EXPECT_EQ(tree.combo->currentData().toString(), "bull");
    EXPECT_EQ(tree.combo->itemData(0).toString(), "cow");
    // An empty text is not set again, so the picture survives.
    ASSERT_FALSE(tree.picture->pixmap().isNull());
    EXPECT_EQ(tree.picture->pixmap().width(), 8);
    // Only the two cells that changed were written back.
    EXPECT_EQ(tree.item_changes, 2);

    // A second pass changes nothing.
    translate_widget(tree.root.get(), "uz_cyrl");
    EXPECT_EQ(tree.texts(), expected);
    EXPECT_EQ(tree.item_changes, 2);
}

// Texts a page set while it filled are final: the farm's data as written, the program's words
// already in the interface language. The window's translation passes over them, however often.
TEST(TranslateWidget, PassesOverFinalTextsOfEveryKind) {
    QWidget root;
    auto* layout = new QVBoxLayout(&root);
    QLabel* group = data_label("Дойные-1");
    layout->addWidget(group);
    auto* final_button = new QPushButton("Стадо");
    mark_final(final_button);
    layout->addWidget(final_button);
    auto* combo = new QComboBox;
    combo->addItem("Все стада");
    combo->addItem("Стадо 2", "Стадо 2");
    mark_final(combo, 1);
    layout->addWidget(combo);
    auto* table = new QTableWidget(1, 2);
    table->setItem(0, 0, new QTableWidgetItem("Корова"));
    auto* breed = new QTableWidgetItem("Корова");
    mark_final(breed);
    table->setItem(0, 1, breed);
    layout->addWidget(table);

    for (const char* language : {"uz_cyrl", "kk", "tg", "ky"}) {
        translate_widget(&root, language);
        EXPECT_EQ(group->text(), "Дойные-1") << language;
        EXPECT_EQ(final_button->text(), "Стадо") << language;
        EXPECT_EQ(combo->itemText(1), "Стадо 2") << language;
        EXPECT_EQ(table->item(0, 1)->text(), "Корова") << language;
    }
    // What the page was built with is translated as ever (into the first language: later passes
    // see no Russian any more).
    EXPECT_EQ(combo->itemText(0).toStdString(), translate_text("uz_cyrl", "Все стада"));
    EXPECT_EQ(table->item(0, 0)->text(), "Сигир");
}

// A farm text is never markup: a stored "<b>" or "<img>" shows as typed.
TEST(TranslateWidget, DataLabelsShowMarkupAsTyped) {
    const QString hostile = "<h1 style='color:red'>Big</h1><img src='/tmp/cow.png'><b>HTML</b>";
    QLabel* label = data_label(hostile);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), hostile);
    QLabel plain;
    set_data_text(&plain, hostile);
    EXPECT_EQ(plain.textFormat(), Qt::PlainText);
    delete label;
}

// The same Russian word on two labels, one shown in a context of its own.
TEST(TranslateWidget, TranslatesALabelInItsContext) {
    QWidget root;
    auto* layout = new QVBoxLayout(&root);
    auto* period = new QLabel("День");
    set_text_context(period, "period");
    auto* midday = new QLabel("День");
    layout->addWidget(period);
    layout->addWidget(midday);
    translate_widget(&root, "uz_cyrl");
    EXPECT_EQ(period->text(), "Кун");
    EXPECT_EQ(midday->text(), "Кундузи");
}

TEST(TranslateWidget, RussianAndUnknownLanguagesLeaveEverythingAlone) {
    for (const char* language : {"ru", "fr"}) {
        Tree tree;
        const std::vector<QString> before = tree.texts();
        translate_widget(tree.root.get(), language);
        EXPECT_EQ(tree.texts(), before) << language;
        EXPECT_FALSE(tree.picture->pixmap().isNull());
        EXPECT_EQ(tree.item_changes, 0);
    }
    translate_widget(nullptr, "uz_cyrl");  // no tree, no harm
}

TEST(TranslateWidget, TranslatesEveryCellOfASortedTableAndSortsItAgain) {
    QTableWidget table(0, 1);
    table.setSortingEnabled(false);
    const QStringList russian = {"Отёл", "Отёл", "Осеменение", "Отёл", "Запуск", "Осеменение"};
    table.setRowCount(static_cast<int>(russian.size()));
    for (int r = 0; r < table.rowCount(); ++r) table.setItem(r, 0, new QTableWidgetItem(russian[r]));
    table.setSortingEnabled(true);
    table.sortItems(0, Qt::DescendingOrder);

    translate_widget(&table, "tg");
    QStringList shown;
    for (int r = 0; r < table.rowCount(); ++r) shown << table.item(r, 0)->text();
    for (const QString& text : shown) EXPECT_FALSE(russian.contains(text)) << text.toStdString();
    QStringList descending = shown;
    std::sort(descending.begin(), descending.end(), std::greater<QString>());
    EXPECT_EQ(shown, descending);
}

// The filter on the application translates each top-level window after it is shown.
class TranslationFilterTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = app().property("korvella_language");
        install_runtime_translation(app(), "uz_cyrl");
    }
    void TearDown() override {
        remove_runtime_translation(app());
        app().setProperty("korvella_language", previous_);
    }

private:
    QVariant previous_;
};

TEST_F(TranslationFilterTest, TranslatesADialogWhenShownInTheCurrentLanguage) {
    struct Case {
        QVariant language;
        QString label;
        QString title;
    };
    const Case cases[] = {
        {QString("uz_cyrl"), "Пода", "Ҳисобот яратилди"},
        {QString("ky"), "Үйүр", "Отчёт түзүлдү"},
        {QString("ru"), "Стадо", "Отчёт создан"},
        // Missing or empty means the default language.
        {QVariant(), "Пода", "Ҳисобот яратилди"},
        {QString(""), "Пода", "Ҳисобот яратилди"},
    };
    for (const Case& c : cases) {
        app().setProperty("korvella_language", c.language);
        QDialog dialog;
        dialog.setWindowTitle("Отчёт создан");
        auto* label = new QLabel("Стадо", &dialog);
        dialog.show();
        pump();
        EXPECT_EQ(label->text(), c.label) << c.language.toString().toStdString();
        EXPECT_EQ(dialog.windowTitle(), c.title) << c.language.toString().toStdString();
        dialog.hide();
    }
}

TEST_F(TranslationFilterTest, TranslatesAMessageBoxInKazakh) {
    set_runtime_language("kk");
    EXPECT_EQ(runtime_language(), "kk");
    QMessageBox box(QMessageBox::Question, "Отчёт создан", "Сохранить отчёт?", QMessageBox::NoButton);
    QPushButton* save = box.addButton("Сохранить", QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton("Отмена", QMessageBox::RejectRole);
    QPushButton* search = box.addButton("Поиск", QMessageBox::ActionRole);
    box.show();
    pump();
    EXPECT_EQ(box.windowTitle(), "Есеп құрылды");
    EXPECT_EQ(box.text(), "Есепті сақтау?");
    EXPECT_EQ(save->text(), "Сақтау");
    EXPECT_EQ(cancel->text(), "Бас тарту");
    EXPECT_EQ(search->text(), "Поиск");  // no Kazakh entry
    box.hide();
}

TEST_F(TranslationFilterTest, WindowClosedBeforeTheTranslationRunsIsSkipped) {
    auto* dialog = new QDialog;
    new QLabel("Стадо", dialog);
    dialog->show();
    delete dialog;  // the scheduled translation must not touch it
    pump();
    SUCCEED();
}

TEST_F(TranslationFilterTest, ChildWidgetsShownLaterAreNotWindows) {
    // Only top-level windows trigger a translation; texts put into a visible window later stay.
    QDialog dialog;
    dialog.show();
    pump();
    auto* label = new QLabel("Стадо", &dialog);
    label->show();
    pump();
    EXPECT_EQ(label->text(), "Стадо");
}

}  // namespace
}  // namespace korvella
