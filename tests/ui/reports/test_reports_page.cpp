/*
 * Exercises the reports page from its form to the finished PDF. Message boxes, file dialogs and
 * the document viewer are replaced by callbacks that log to events_, so a test can check what was
 * asked and in which order, while answer_ supplies the path the file dialog returns. Previews are
 * mostly compared as plain lines of text, and a document's contents are read back with pdftotext.
 * The page is built on first use, so a date pinned before that decides its default period.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QProcess>
#include <QPushButton>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/paths.h"
#include "platform/open_document.h"
#include "support/herd_fixture.h"
#include "ui/common/dialogs.h"
#include "core/i18n.h"
#include "ui/common/runtime_translate.h"
#include "core/phrase_table.h"
#include "ui/reports/reports_page.h"

namespace korvella {
namespace {
namespace fs = std::filesystem;

// Runs the external pdftotext, where "-" sends the text to standard output. If the program can't
// be started the result is empty, and a test looking for a line in it fails.
QString pdf_text(const fs::path& file) {
    QProcess p;
    p.start("pdftotext", {QString::fromStdString(file.string()), "-"});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

class ReportsPageTest : public testing::HerdTest {
  protected:
    void SetUp() override {
        HerdTest::SetUp();
        set_runtime_language("ru");  // the page shows its texts in the language of the moment
        config_.language = "ru";
        config_.farm_name = "Ферма";
        config_.responsible_name = "Иванов И. И.";
        dialogs::Answerer answerer;
        answerer.on_message = [this](const dialogs::MessageRequest& r) {
            events_.push_back("box");
            messages_.push_back(r);
            return QMessageBox::Ok;
        };
        answerer.on_file = [this](const dialogs::FileRequest& r) {
            events_.push_back("file");
            files_.push_back(r);
            return answer_;
        };
        dialogs::set_answerer(answerer);
        platform::set_document_opener([this](const fs::path& file) {
            events_.push_back("open");
            opened_.push_back(file);
            return false;  // as if no viewer were installed
        });
    }
    void TearDown() override {
        // The page goes before the base fixture tears down the database side. Both callbacks
        // capture this fixture, so they are removed here and can't be called after it is gone, and
        // the language is put back for the tests that follow.
        page_.reset();
        platform::set_document_opener(std::nullopt);
        dialogs::set_answerer(std::nullopt);
        set_runtime_language(std::string(DEFAULT_LANGUAGE));
        HerdTest::TearDown();
    }

    ReportsPage& page() {
        if (!page_) page_ = std::make_unique<ReportsPage>(db(), config_);
        return *page_;
    }
    QComboBox* type() { return page().findChild<QComboBox*>(); }
    QDateEdit* date(int index) { return page().findChildren<QDateEdit*>().at(index); }
    // A QDateEdit holds a line edit of its own. findChild looks through a widget's direct children
    // before going deeper, so the signature field is found first as long as it lies beside the
    // date fields and not below them.
    QLineEdit* signature() { return page().findChild<QLineEdit*>(); }
    // The preview as lines: title, headers, rows, an empty line, the summary (cells joined by " | ").
    QString preview_lines() {
        QTableWidget* t = page().preview();
        // A hidden table means there is no preview yet. That differs from a preview without rows,
        // which still has its title and headers.
        if (t->isHidden()) return {};
        QStringList lines{page().preview_title()->text()};
        QStringList headers;
        for (int c = 0; c < t->columnCount(); ++c) headers << t->horizontalHeaderItem(c)->text();
        lines << headers.join(" | ");
        for (int r = 0; r < t->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < t->columnCount(); ++c) cells << (t->item(r, c) ? t->item(r, c)->text() : QString());
            lines << cells.join(" | ");
        }
        lines << QString() << page().preview_summary()->text();
        return lines.join('\n');
    }
    // Matches the caption exactly and presses the first such button. FAIL ends only this helper,
    // so the test goes on after a missing button.
    void click(const QString& text) {
        for (QPushButton* b : page().findChildren<QPushButton*>())
            if (b->text() == text) return b->click();
        FAIL() << "no button " << text.toStdString();
    }
    void choose(const QString& key, const QDate& start, const QDate& end) {
        type()->setCurrentIndex(type()->findData(key));
        date(0)->setDate(start);
        date(1)->setDate(end);
    }
    void milk_days(const QDate& first, int days) {
        // The rows go in through one connection and one transaction, so 150 days cost a single
        // commit. The columns not named in the insert are left to the table's defaults.
        Connection c = db().connect();
        c.execute("BEGIN");
        for (int i = 0; i < days; ++i)
            c.execute(
                "INSERT INTO milk_daily(event_date, total_milk, milking_cows, created_at, updated_at) "
                "VALUES (?, 1, 1, '', '')",
                {first.addDays(i).toString(Qt::ISODate).toStdString()});
        c.execute("COMMIT");
    }

    FarmConfig config_;
    std::unique_ptr<ReportsPage> page_;
    QString answer_;
    std::vector<std::string> events_;
    std::vector<dialogs::MessageRequest> messages_;
    std::vector<dialogs::FileRequest> files_;
    std::vector<fs::path> opened_;
};

TEST_F(ReportsPageTest, FormListsTheTypesInOrderWithTheirDefaults) {
    auto* form = page().findChild<QFormLayout*>();
    QStringList captions;
    for (int row = 0; row < form->rowCount(); ++row)
        captions << static_cast<QLabel*>(form->itemAt(row, QFormLayout::LabelRole)->widget())->text();
    EXPECT_EQ(captions, (QStringList{"Тип отчёта", "С даты", "По дату", "Подпись ответственного"}));
    ASSERT_EQ(type()->count(), static_cast<int>(REPORT_TYPES.size()));
    for (int i = 0; i < type()->count(); ++i) {
        EXPECT_EQ(type()->itemData(i).toString().toStdString(),
                  REPORT_TYPES[static_cast<std::size_t>(i)].first);
        EXPECT_EQ(type()->itemText(i).toStdString(), REPORT_TYPES[static_cast<std::size_t>(i)].second);
    }
    EXPECT_EQ(page().report_key(), "milk");
    EXPECT_EQ(page().start_date(), "2024-05-15");
    EXPECT_EQ(page().end_date(), "2024-06-15");
    EXPECT_EQ(date(0)->displayFormat(), "dd.MM.yyyy");
    EXPECT_TRUE(date(0)->calendarPopup());
    EXPECT_EQ(signature()->text(), "Иванов И. И.");
    EXPECT_EQ(page().preview()->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_TRUE(page().preview()->isHidden());
    EXPECT_EQ(page().findChild<QPushButton*>("PrimaryButton")->text(), "Создать документ");
}

// The same day may not exist a month back, so 31 March falls to 29 February in 2024 and to 28
// February in 2023. January steps into the previous year.
TEST_F(ReportsPageTest, StartDefaultsToTheSameDayAMonthBackOrThatMonthsLastDay) {
    const std::pair<const char*, const char*> cases[] = {
        {"2024-03-31", "2024-02-29"}, {"2023-03-31", "2023-02-28"}, {"2024-01-15", "2023-12-15"}};
    for (auto [today, start] : cases) {
        SCOPED_TRACE(today);
        pin(today);
        // The defaults are worked out when the page is built, so each pinned date needs a new
        // page.
        page_.reset();
        EXPECT_EQ(page().start_date(), start);
        EXPECT_EQ(page().end_date(), today);
    }
}

TEST_F(ReportsPageTest, PreviewShowsTheFirstHundredRowsThenTheSummary) {
    milk_days(QDate(2024, 1, 1), 150);
    choose("milk", QDate(2024, 1, 1), QDate(2024, 12, 31));
    click("Показать данные");
    const QStringList lines = preview_lines().split('\n');
    ASSERT_EQ(lines.size(), 2 + 100 + 2);
    EXPECT_EQ(lines[0], "Молоко");
    EXPECT_EQ(lines[1], "Дата | Удой | Дойных | На голову | На ферму | Реализация | Примечание");
    EXPECT_EQ(lines[2], "01.01.2024 | 1.0 | 1 | 0.0 | 0.0 | 0.0 | -");
    EXPECT_EQ(lines[101], "09.04.2024 | 1.0 | 1 | 0.0 | 0.0 | 0.0 | -");
    EXPECT_EQ(lines[102], "");
    EXPECT_EQ(lines[103], "Общий удой за период: 150.0 л");
    EXPECT_TRUE(messages_.empty());
}

TEST_F(ReportsPageTest, PreviewOfAnEmptyOrReversedRange) {
    // The end lies before the start. The preview accepts this and shows zero counts without a box,
    // whereas creating a document from a reversed range is refused.
    choose("disposals", QDate(2024, 6, 1), QDate(2024, 5, 1));
    click("Показать данные");
    EXPECT_EQ(preview_lines(),
              "Выбытие\nДата | Бирка | Тип | Причина | Примечание\n\nВыбыло - 0\nПадёж - 0\nУбой - "
              "0\nРеализация - 0");
    EXPECT_TRUE(messages_.empty());
}

TEST_F(ReportsPageTest, PreviewIsInTheInterfaceLanguageWithTheFarmsDataAsStored) {
    // A reason that happens to be one of the program's words is still the farmer's text.
    const auto id = insert_animal({.tag = "Қ-7"});
    db().execute("INSERT INTO disposals(animal_id, event_date, disposal_type, reason, created_at) "
                 "VALUES (?, '2024-06-01', 'death', 'Проблемная', '')",
                 {id});
    set_runtime_language("kk");
    choose("disposals", QDate(2024, 5, 1), QDate(2024, 6, 15));
    click("Показать данные");
    // The preview keeps the language it was filled in, so going back to Russian doesn't alter it.
    // The expected words come from translate_text with the language named, whatever the current
    // one is.
    set_runtime_language("ru");
    auto kk = [](const char* russian) { return QString::fromStdString(translate_text("kk", russian)); };
    QTableWidget* t = page().preview();
    ASSERT_EQ(t->rowCount(), 1);
    EXPECT_EQ(page().preview_title()->text(), kk("Выбытие"));
    EXPECT_EQ(t->horizontalHeaderItem(0)->text(), kk("Дата"));
    // If kk() gave the Russian word back, the comparisons would pass without any translation, so
    // one word is shown to differ.
    EXPECT_NE(kk("Дата"), "Дата");
    const QStringList row = {t->item(0, 0)->text(), t->item(0, 1)->text(), t->item(0, 2)->text(),
                             t->item(0, 3)->text()};
    EXPECT_EQ(row, (QStringList{"01.06.2024", "Қ-7", kk("Падёж"), "Проблемная"}));
    EXPECT_TRUE(page().preview_summary()->text().startsWith(kk("Выбыло - 1")))
        << page().preview_summary()->text().toStdString();
}

// The first preview succeeds even with no data, so there is a text to keep. Once the table is gone
// the second attempt ends in a single box, and the earlier preview stays on screen.
TEST_F(ReportsPageTest, FailedPreviewShowsTheErrorAndKeepsTheText) {
    click("Показать данные");
    const QString before = preview_lines();
    ASSERT_FALSE(before.isEmpty());
    db().execute("DROP TABLE milk_daily");
    click("Показать данные");
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].kind, dialogs::Kind::Critical);
    EXPECT_EQ(messages_[0].title, "Отчёт");
    EXPECT_TRUE(messages_[0].text.contains("milk_daily")) << messages_[0].text.toStdString();
    EXPECT_EQ(preview_lines(), before);
}

// The suggested name is made of the report key and both dates. The chosen path has a space and
// Cyrillic letters, and must reach the file, the message and the opener unchanged.
TEST_F(ReportsPageTest, DocumentIsWrittenWhereTheUserChoseThenShownAndOpened) {
    choose("milk", QDate(2024, 5, 1), QDate(2024, 6, 1));
    const fs::path target = root() / "мой отчёт.pdf";
    answer_ = QString::fromStdString(target.string());
    click("Создать документ");
    ASSERT_EQ(files_.size(), 1u);
    EXPECT_TRUE(files_[0].save);
    EXPECT_EQ(files_[0].title, "Сохранить отчёт");
    EXPECT_EQ(files_[0].filter, "Документ (*.pdf)");
    EXPECT_TRUE(files_[0].directory.endsWith("/milk_2024-05-01_2024-06-01.pdf"))
        << files_[0].directory.toStdString();
    EXPECT_TRUE(fs::exists(target));
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].kind, dialogs::Kind::Information);
    EXPECT_EQ(messages_[0].title, "Отчёт");
    EXPECT_EQ(messages_[0].text, "Отчёт создан:\n" + answer_);
    // The box is shown before the document is opened. The opener reports failure by returning
    // false, yet no second box follows.
    EXPECT_EQ(events_, (std::vector<std::string>{"file", "box", "open"}));
    EXPECT_EQ(opened_, std::vector<fs::path>{target});
}

// The save dialog comes first and the period is refused after it, so the order is file, then box,
// and nothing is written or opened.
TEST_F(ReportsPageTest, ReversedRangeIsRefusedOnceAFileIsChosen) {
    choose("milk", QDate(2024, 6, 2), QDate(2024, 6, 1));
    const fs::path target = root() / "r.pdf";
    answer_ = QString::fromStdString(target.string());
    click("Создать документ");
    EXPECT_EQ(events_, (std::vector<std::string>{"file", "box"}));
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].kind, dialogs::Kind::Critical);
    EXPECT_EQ(messages_[0].title, "Отчёт");
    EXPECT_EQ(messages_[0].text, "Период отчёта задан некорректно");
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(ReportsPageTest, CancelledSaveDialogDoesNothing) {
    answer_.clear();
    click("Создать документ");
    EXPECT_EQ(events_, (std::vector<std::string>{"file"}));
    EXPECT_TRUE(!fs::exists(reports_dir()) || fs::is_empty(reports_dir()));
}

TEST_F(ReportsPageTest, SignatureFieldAsTypedOrLeftToTheService) {
    const std::pair<const char*, const char*> cases[] = {{"Петров П. П.", "Ответственный: Петров П. П."},
                                                         {"", "Ответственный: Иванов И. И."}};
    int n = 0;
    for (auto [typed, line] : cases) {
        SCOPED_TRACE(line);
        // Each case writes its own file, so the second can't pass on text left by the first. The
        // second case expects the responsible name from config_, set in SetUp.
        const fs::path target = root() / ("s" + std::to_string(++n) + ".pdf");
        answer_ = QString::fromStdString(target.string());
        signature()->setText(QString::fromUtf8(typed));
        click("Создать документ");
        EXPECT_TRUE(pdf_text(target).contains(QString::fromUtf8(line)));
    }
}

}  // namespace
}  // namespace korvella
