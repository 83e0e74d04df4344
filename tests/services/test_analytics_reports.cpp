/*
 * Builds small herd histories in a test database, asks ReportService for the lactation, fertility
 * and culling reports, and compares them with the expected Russian texts. Cells go through
 * printed(), so expectations are plain strings and a missing value reads as an empty one. Running
 * totals depend on the day taken as today, so moving a date in a test shifts its numbers. The last
 * test looks the reports' words up in each phrase-table language.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/phrase_table.h"
#include "domain/common.h"
#include "services/reporting.h"
#include "support/analytics_fixture.h"
#include "support/gui_application.h"

namespace korvella {
namespace {

using testing::AnimalRow;
using Rows = std::vector<std::vector<std::string>>;

Rows printed(const ReportData& d) {
    Rows rows;
    for (const auto& row : d.rows) {
        std::vector<std::string> cells;
        for (const auto& cell : row) cells.push_back(value_to_text(cell));
        rows.push_back(cells);
    }
    return rows;
}

// Today is 2024-06-15.
class AnalyticsReportTest : public testing::AnalyticsTest {
  protected:
    // ReportService receives db() of the base fixture, so it is created after the base SetUp and
    // released before the base TearDown. The language is Russian because the tests compare literal
    // Russian texts.
    void SetUp() override {
        testing::ensure_gui_application();
        AnalyticsTest::SetUp();
        config_.language = "ru";
        service_ = std::make_unique<ReportService>(db(), config_);
    }
    void TearDown() override {
        service_.reset();
        AnalyticsTest::TearDown();
    }
    ReportData data(const std::string& type, const std::string& start, const std::string& end) {
        return service_->data(type, start, end);
    }
    // Control milkings of `level` litres every 60 days from day 10 to day 310 after `calving`.
    void steady_milk(std::int64_t cow, const std::string& calving, double level) {
        // Six milkings, on days 10, 70, 130, 190, 250 and 310. The 60-day step stays under the 70
        // days above which the report notes a gap, so a steady 20 litres gives 305 x 20 = 6100.0.
        for (int dim = 10; dim <= 310; dim += 60) milk(cow, add_days(calving, dim), level);
    }

    FarmConfig config_;
    std::unique_ptr<ReportService> service_;
};

TEST_F(AnalyticsReportTest, LactationsThatRanInThePeriod) {
    const auto b = insert_animal(AnimalRow{.tag = "B"});
    calve(b, "2022-01-10");
    steady_milk(b, "2022-01-10", 20);
    dry(b, "2022-12-01");  // day 325: before the period
    calve(b, "2023-01-05");
    milk(b, "2023-01-15", 30);
    milk(b, "2023-04-01", 25);  // 76 days after the first test
    dry(b, "2023-09-01");
    const auto a = insert_animal(AnimalRow{.tag = "A"});
    calve(a, "2024-05-16");  // day 30 today
    milk(a, "2024-05-26", 20);

    // B's first lactation ended before the period; the second overlaps it and lasts 239 days. Its
    // 76-day gap leaves both yield cells empty, while the highest test, 30.0 on day 10, is still
    // given. A has 30 days at 20 litres, 600.0.
    const ReportData d = data("lactations", "2023-06-01", "2024-06-15");
    EXPECT_EQ(d.title, "Лактации");
    EXPECT_EQ(d.headers.size(), 11u);
    EXPECT_EQ(printed(d),
              // A's projection follows the curve of B's first lactation, flat at 20.
              (Rows{{"A", "1", "2024-05-16", "", "Идёт", "30", "600.0", "6100.0", "20.0", "10",
                     "На сегодня"},
                    {"B", "2", "2023-01-05", "2023-09-01", "Запуск", "239", "", "", "30.0", "10",
                     "Между контрольными доениями больше 70 дней"}}));
    EXPECT_EQ(d.summary, (std::vector<std::string>{"Лактаций: 2"}));

    // Only B's first lactation falls in 2022. It ran 325 days, yet its yield is 6100.0 and not 325
    // x 20 = 6500, so milk is counted up to day 305.
    const ReportData earlier = data("lactations", "2022-01-01", "2022-12-31");
    EXPECT_EQ(printed(earlier),
              (Rows{{"B", "1", "2022-01-10", "2022-12-01", "Запуск", "325", "6100.0", "", "20.0", "10",
                     "Полная"}}));
    EXPECT_TRUE(data("lactations", "2024-06-15", "2024-06-14").rows.empty());
}

TEST_F(AnalyticsReportTest, FertilityByMonthWithTheWholePeriodInTheSummary) {
    const auto cow = insert_animal(AnimalRow{.tag = "1"});
    calve(cow, "2023-01-01");
    insert_insemination(cow, "2023-03-01");
    insert_insemination(cow, "2023-04-01");  // 284 days before the next calving
    calve(cow, "2024-01-10");
    const auto heifer = insert_animal(AnimalRow{.tag = "2", .birth_date = "2022-02-10"});
    insert_insemination(heifer, "2023-05-01");
    insert_check(heifer, "2023-06-01", "pregnant");
    calve(heifer, "2024-02-05");

    // December has a row although nothing happened in it: empty averages and zero counts. The
    // cow's calvings lie 365 + 9 = 374 days apart. The heifer calves five days short of 24 months,
    // and full months are counted: 23.0.
    const ReportData d = data("fertility", "2023-12-01", "2024-02-29");
    EXPECT_EQ(d.title, "Показатели воспроизводства");
    EXPECT_EQ(printed(d), (Rows{{"12.2023", "", "0", "", "", "0", "", "0", "", "0"},
                                {"01.2024", "374.0", "1", "", "", "0", "", "0", "", "0"},
                                {"02.2024", "", "0", "", "", "0", "", "0", "23.0", "1"}}));
    EXPECT_EQ(d.summary, (std::vector<std::string>{
                             "Межотельный период: 374.0 дн. (отёлов: 1)",
                             "Сервис-период: - (стельностей: 0)",
                             "Осеменений на стельность: - (стельностей: 0)",
                             "Оплодотворяемость от первого осеменения: - (первых осеменений: 0)",
                             "Возраст первого отёла: 23.0 мес. (первотёлок: 1)",
                         }));

    // The cow's pregnancy is credited to April, the month of the insemination that led to it,
    // after 90 days and 2 inseminations. The rate takes first inseminations: hers in March failed,
    // the heifer's in May succeeded, so the summary has 50.0 %.
    const ReportData spring = data("fertility", "2023-03-01", "2023-05-31");
    EXPECT_EQ(printed(spring),
              (Rows{{"03.2023", "", "0", "", "", "0", "0.0", "1", "", "0"},
                    {"04.2023", "", "0", "90.0", "2.0", "1", "", "0", "", "0"},
                    {"05.2023", "", "0", "", "", "0", "100.0", "1", "", "0"}}));
    EXPECT_EQ(spring.summary[3], "Оплодотворяемость от первого осеменения: 50.0 % (первых осеменений: 2)");
}

TEST_F(AnalyticsReportTest, CullingCandidatesWithTheirReasonsWhateverThePeriod) {
    std::vector<std::int64_t> cows;
    // With ten cows in the group the lowest tenth is exactly one animal. Levels run from 20 to 29
    // litres, which makes it Y0.
    for (int i = 0; i < 10; ++i) {
        cows.push_back(insert_animal(AnimalRow{.tag = "Y" + std::to_string(i), .group_name = "Дойные"}));
        calve(cows.back(), "2023-01-01");
        steady_milk(cows.back(), "2023-01-01", 20 + i);
    }
    const auto y0 = cows[0];  // the lowest tenth
    for (const char* d : {"2023-03-01", "2023-04-01", "2023-05-01", "2023-06-01"}) insert_insemination(y0, d);
    for (const char* d : {"2023-02-01", "2023-07-01", "2024-01-01"}) insert_treatment(y0, d, {}, {});

    const Rows expected = {{"Y0", "Дойные", "1",
                            "Осеменений после отёла без стельности: 4; Удой в нижней десятой части группы: "
                            "6100.0 л; Лечений в текущей лактации: 3"}};
    // A period in 2000, before any record, must give the same row as the current one.
    EXPECT_EQ(printed(data("culling", "2000-01-01", "2000-01-31")), expected);
    const ReportData d = data("culling", "2024-01-01", "2024-06-15");
    EXPECT_EQ(printed(d), expected);
    EXPECT_EQ(d.title, "Кандидаты на выбраковку");
    EXPECT_EQ(d.headers, (std::vector<std::string>{"Бирка", "Группа", "Лактация", "Причины"}));
    EXPECT_EQ(d.summary, (std::vector<std::string>{"Животных: 1"}));
}

// A text the phrase table gives as it is in the language ("Бирка" in Uzbek).
bool same_in(const std::string& language, const std::string& text) {
    const auto& languages = PHRASE_LANGUAGES;
    // The language's position in PHRASE_LANGUAGES is also its column in translations, so the name
    // passed must be one of that list.
    const auto column = std::find(languages.begin(), languages.end(), language) - languages.begin();
    for (const PhraseRow& row : phrase_rows())
        if (row.source == text && row.translations[static_cast<std::size_t>(column)] == text) return true;
    return false;
}

bool has_letters(const std::string& text) {
    // Lower-case Russian vowels are enough to tell words from dates, numbers and empty cells.
    for (const char* word : {"а", "е", "и", "о", "у", "я", "ы", "ё"})
        if (text.find(word) != std::string::npos) return true;
    return false;
}

// Every word of the three reports exists in each language (the farm's group name is its own).
TEST_F(AnalyticsReportTest, TitlesHeadersAndWordsAreTranslated) {
    const auto cow = insert_animal(AnimalRow{.tag = "1", .group_name = "Дойные"});
    calve(cow, "2023-01-01");
    steady_milk(cow, "2023-01-01", 20);
    for (const char* d : {"2023-03-01", "2023-04-01", "2023-05-01", "2023-06-01"}) insert_insemination(cow, d);
    for (const char* d : {"2023-02-01", "2023-07-01", "2024-01-01"}) insert_treatment(cow, d, {}, {});
    // These animals add a running lactation, a dried-off one, and one ended by disposal after a
    // 92-day gap between tests, so that the wording for them is looked up too.
    const auto running = insert_animal(AnimalRow{.tag = "2"});
    calve(running, "2024-05-16");
    const auto dried = insert_animal(AnimalRow{.tag = "3"});
    calve(dried, "2023-06-01");
    milk(dried, "2023-06-11", 20);
    dry(dried, "2023-12-01");
    const auto gone = insert_animal(AnimalRow{.tag = "4"});
    calve(gone, "2023-06-01");
    milk(gone, "2023-06-11", 20);
    milk(gone, "2023-09-11", 20);
    dispose(gone, "2023-10-01");

    for (const char* type : {"lactations", "fertility", "culling"}) {
        const ReportData ru = data(type, "2023-01-01", "2024-06-15");
        std::vector<std::string> texts = ru.headers;
        texts.push_back(ru.title);
        texts.insert(texts.end(), ru.summary.begin(), ru.summary.end());
        for (const auto& row : ru.rows)
            for (const auto& cell : row)
                if (value_to_text(cell) != "Дойные") texts.push_back(value_to_text(cell));
        for (const auto& language : PHRASE_LANGUAGES)
            for (const std::string& text : texts) {
                // Getting the same text back counts as a missing translation, except for texts
                // without letters and those the table itself keeps unchanged.
                if (!has_letters(text) || same_in(std::string(language), text)) continue;
                EXPECT_NE(translate_text(language, text), text) << type << " " << language;
            }
    }
}

}  // namespace
}  // namespace korvella
