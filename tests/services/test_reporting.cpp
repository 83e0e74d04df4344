/*
 * Checks the farm reports from stored rows to printed cells. Each test puts records straight into
 * the database and asks ReportService for a report type and a period; the resulting ReportData is
 * compared by its headers, rows and summary lines. Cells hold raw values at this stage, and
 * display_value, human_value and translated_report turn them into what a reader sees, so these are
 * tested apart. Recurring themes are the limits of the period, the order of rows and the rounding
 * to one decimal.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/phrase_table.h"
#include "services/reporting.h"
#include "support/gui_application.h"
#include "support/herd_fixture.h"

namespace korvella {
namespace {

using testing::AnimalRow;

// Cells as the preview prints them, so expectations read like the report.
std::vector<std::vector<std::string>> printed(const ReportData& d) {
    // Dates stay in their stored form here and codes such as "cow" stay codes, because
    // value_to_text does not apply the labels.
    std::vector<std::vector<std::string>> rows;
    for (const auto& row : d.rows) {
        std::vector<std::string> cells;
        for (const auto& cell : row) cells.push_back(value_to_text(cell));
        rows.push_back(cells);
    }
    return rows;
}

// Adds a report service over the fixture's database, with Russian as the language, which the
// expected texts rely on.
class ReportingTest : public testing::HerdTest {
  protected:
    void SetUp() override {
        testing::ensure_gui_application();
        // Must come before the service is made, since the service is built on db().
        HerdTest::SetUp();
        config_.language = "ru";
        config_.farm_name = "Ферма";
        service_ = std::make_unique<ReportService>(db(), config_);
    }
    // Undoes SetUp in reverse: the service goes first, while the database it was built on is still
    // there.
    void TearDown() override {
        service_.reset();
        HerdTest::TearDown();
    }

    // The default period is the whole of 2024, so tests that do not care about dates can leave it
    // out.
    ReportData data(const std::string& type, const std::string& start = "2024-01-01",
                    const std::string& end = "2024-12-31") {
        return service_->data(type, start, end);
    }

    // Derives the other figures from the total: 40 milking cows, the average as total / 40, and
    // nine tenths of the total as realized. Farm use is fixed at 12.3.
    void milk_day(const std::string& date, double total, const std::string& note = "") {
        db().execute(
            "INSERT INTO milk_daily(event_date, total_milk, milking_cows, avg_per_cow, farm_use, realized, "
            "note, "
            "created_at, updated_at) VALUES (?, ?, 40, ?, 12.3, ?, ?, ?, ?)",
            {date, total, total / 40, total * 0.9, note, Database::now(), Database::now()});
    }
    // A plain active animal; the fixture's defaults make it an open cow, as the expected rows
    // below show.
    std::int64_t animal(const std::string& tag) { return insert_animal(AnimalRow{.tag = tag}); }

    FarmConfig config_;
    std::unique_ptr<ReportService> service_;
};

// The order of the types is part of the expectation, so a new report type has to be added here in
// its place.
TEST_F(ReportingTest, TypesStandInTheirOrderAndAnUnknownOneIsRefused) {
    std::vector<std::string> keys;
    for (const auto& [key, title] : REPORT_TYPES) keys.push_back(key);
    EXPECT_EQ(keys,
              (std::vector<std::string>{"milk", "milk_control", "reproduction", "inseminations", "pregnancy",
                                        "calvings", "dry_offs", "treatments", "vaccinations", "disposals",
                                        "archive", "problematic", "reminders", "lactations", "fertility",
                                        "culling"}));
    EXPECT_EQ(reporting::CODE_LABELS.size(), 49u);
    // A set drops repeats, so if it is as large as the list, each code stands there once. A
    // repeated code would leave it unclear which label applies.
    std::set<std::string> codes;
    for (const auto& [code, label] : reporting::CODE_LABELS) codes.insert(code);
    EXPECT_EQ(codes.size(), 49u) << "a code appears twice";

    // A type outside the list throws instead of giving an empty report.
    try {
        data("milk_monthly");
        FAIL() << "no error";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Неизвестный тип отчёта");
    }
}

// display_value turns date-shaped text around and prints a dash for nothing. human_value does the
// same and also replaces a known code with its label.
TEST_F(ReportingTest, DisplayAndHumanValues) {
    struct Case {
        Value value;
        std::string display;
        std::string human;
    };
    // Text counts as a date when it has ten characters and exactly three parts, with hyphens at
    // the fifth and eighth places; digits are not required. A code must match as a whole: "death"
    // gets its label, while "deaths" and "mastitis у коровы" stay as they are. Zero is a value and
    // prints as 0, not as a dash.
    const Case cases[] = {
        {std::string("2024-03-07"), "07.03.2024", "07.03.2024"},
        {std::string("2024-03-07 10:15:00"), "2024-03-07 10:15:00", "2024-03-07 10:15:00"},
        {std::string("2024-13-45"), "45.13.2024", "45.13.2024"},  // shape only, not the calendar
        {std::string("12-4-56-789"), "12-4-56-789", "12-4-56-789"},
        {std::string("ab-cd-efgh"), "ab-cd-efgh", "ab-cd-efgh"},  // hyphens not at the 5th and 8th places
        {std::string("2024-03-0-"), "2024-03-0-", "2024-03-0-"},  // four parts
        {std::string("-024-03-07"), "-024-03-07", "-024-03-07"},  // four parts, the first empty
        // Characters, not bytes, are counted: 10 characters in 12 bytes, 9 characters in 10 bytes.
        {std::string("2024-ok-Ёж"), "Ёж.ok.2024", "Ёж.ok.2024"},
        {std::string("abcd-Ё-xy"), "abcd-Ё-xy", "abcd-Ё-xy"},
        {std::string("ёжик-ёж-ёж"), "ёж.ёж.ёжик", "ёж.ёж.ёжик"},
        {std::string("2024-03-07Ё"), "2024-03-07Ё", "2024-03-07Ё"},
        {std::string(""), "-", "-"},
        {nullptr, "-", "-"},
        {std::int64_t{0}, "0", "0"},
        {std::int64_t{12}, "12", "12"},
        {std::string("death"), "death", "Падёж"},
        {std::string("deaths"), "deaths", "deaths"},
        {std::string("other"), "other", "Прочее"},
        {std::string("calving"), "calving", "Ожидаемый отёл"},
        {std::string("open"), "open", "Открытая"},
        {std::string("mastitis у коровы"), "mastitis у коровы", "mastitis у коровы"},
    };
    for (const Case& c : cases) {
        // Names the case in a failure, since all cases share the two checks below.
        SCOPED_TRACE(c.display);
        EXPECT_EQ(display_value(c.value), c.display);
        EXPECT_EQ(human_value(c.value), c.human);
    }
}

// A farm without records must still give a complete report: title, all columns and a summary that
// says zero. The cases cover the report types except fertility.
TEST_F(ReportingTest, EmptyPeriodKeepsHeadersAndZeroSummaries) {
    struct Case {
        const char* type;
        std::size_t columns;
        std::vector<std::string> summary;
    };
    // Type, number of columns and summary lines. Disposals have one line for the total and one for
    // each kind, and the kinds are listed even at zero.
    const Case cases[] = {
        {"milk", 7, {"Общий удой за период: 0.0 л"}},
        {"milk_control", 7, {"Записей: 0"}},
        {"reproduction", 7, {"Всего событий: 0"}},
        {"inseminations", 6, {"Записей: 0"}},
        {"pregnancy", 5, {"Записей: 0"}},
        {"calvings", 6, {"Записей: 0"}},
        {"dry_offs", 4, {"Записей: 0"}},
        {"treatments", 9, {"Случаев: 0"}},
        {"vaccinations", 10, {"Мероприятий: 0"}},
        {"disposals", 5, {"Выбыло - 0", "Падёж - 0", "Убой - 0", "Реализация - 0"}},
        {"archive", 7, {"В архиве за период: 0"}},
        {"problematic", 8, {"Животных: 0"}},
        {"reminders", 4, {"Напоминаний: 0"}},
        {"lactations", 11, {"Лактаций: 0"}},
        {"culling", 4, {"Животных: 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const ReportData d = data(c.type);
        EXPECT_EQ(d.title, *report_title(c.type));
        EXPECT_EQ(d.headers.size(), c.columns);
        EXPECT_TRUE(d.rows.empty());
        EXPECT_EQ(d.summary, c.summary);
    }
}

// The days just outside, 29 February and 1 April, must stay out, while both the first and the last
// day of March count.
TEST_F(ReportingTest, MilkKeepsBothEndsOfThePeriodAndPrintsOneDecimal) {
    milk_day("2024-02-29", 1.0);
    milk_day("2024-03-01", 250.26, "жарко");
    milk_day("2024-03-31", 300.0);
    milk_day("2024-04-01", 999.0);
    const ReportData d = data("milk", "2024-03-01", "2024-03-31");
    EXPECT_EQ(d.headers, (std::vector<std::string>{"Дата", "Удой", "Дойных", "На голову", "На ферму",
                                                   "Реализация", "Примечание"}));
    // Rounding happens at printing: 250.26 shows as 250.3, its average 250.26 / 40 = 6.2565 as
    // 6.3, and the realized 225.234 as 225.2.
    EXPECT_EQ(printed(d), (std::vector<std::vector<std::string>>{
                              {"2024-03-01", "250.3", "40", "6.3", "12.3", "225.2", "жарко"},
                              {"2024-03-31", "300.0", "40", "7.5", "12.3", "270.0", ""}}));
    // The sum is 250.26 + 300 = 550.26, printed as 550.3. The 999 litres of 1 April would stand
    // out at once.
    EXPECT_EQ(d.summary, (std::vector<std::string>{"Общий удой за период: 550.3 л"}));
}

// Tags are compared as text, so "10" comes before "9" on the same day. The records are inserted in
// another order, so the sorting must come from the report.
TEST_F(ReportingTest, EventsOrderByDateThenTagByCharacterCodes) {
    const auto nine = animal("9");
    const auto ten = animal("10");
    // SQLite keeps this setting per connection, so the inserts below have to go through the same
    // one.
    Connection c = db().connect();
    c.execute("PRAGMA foreign_keys = OFF");  // to leave a record whose animal no longer exists
    const std::int64_t missing = 999;
    // The last record belongs to id 999, which no animal has. It appears neither in the rows nor
    // in the summary, which counts 3 of the 4 records.
    for (auto [id, date] :
         {std::pair{nine, "2024-05-02"}, {ten, "2024-05-02"}, {nine, "2024-05-01"}, {missing, "2024-05-01"}})
        c.execute(
            "INSERT INTO milk_controls(animal_id, event_date, morning, midday, evening, daily_total, "
            "created_at) "
            "VALUES (?, ?, 10, 0, 9.96, 19.96, ?)",
            {id, std::string(date), Database::now()});
    const ReportData d = data("milk_control");
    // 9.96 is printed as 10.0 and the total 19.96 as 20.0, each rounded by itself.
    EXPECT_EQ(printed(d), (std::vector<std::vector<std::string>>{
                              {"2024-05-01", "9", "10.0", "0.0", "10.0", "20.0", ""},
                              {"2024-05-02", "10", "10.0", "0.0", "10.0", "20.0", ""},
                              {"2024-05-02", "9", "10.0", "0.0", "10.0", "20.0", ""}}));
    EXPECT_EQ(d.summary, (std::vector<std::string>{"Записей: 3"}));
}

// Four kinds of events share one table, though each has its own number of details. Shorter rows
// are filled with empty cells up to the seven columns.
TEST_F(ReportingTest, ReproductionKeepsItsBlocksInOrderAndPadsToSevenCells) {
    const auto cow = animal("101");
    db().execute(
        "INSERT INTO dry_offs(animal_id, event_date, responsible, note, created_at) VALUES (?, ?, ?, '', ?)",
        {cow, std::string("2024-02-01"), std::string("Петров"), Database::now()});
    insert_insemination(cow, "2024-03-01");
    insert_check(cow, "2024-04-01", "pregnant");
    db().execute(
        "INSERT INTO calvings(animal_id, event_date, event_time, ease, calf_count, note, created_at) "
        "VALUES (?, '2024-01-15', '06:30', 'easy', 2, 'двойня', ?)",
        {cow, Database::now()});
    const ReportData d = data("reproduction");
    // The blocks come in a fixed order and not by date: the calving of 15 January is the earliest
    // event and still stands last. The records were also inserted in a different order.
    EXPECT_EQ(printed(d), (std::vector<std::vector<std::string>>{
                              {"Осеменения", "2024-03-01", "101", "natural", "", "", ""},
                              {"Диагностика стельности", "2024-04-01", "101", "pregnant", "", "", ""},
                              {"Запуск", "2024-02-01", "101", "Петров", "", "", ""},
                              {"Отёлы", "2024-01-15", "101", "06:30", "easy", "2", "двойня"}}));
    EXPECT_EQ(d.summary, (std::vector<std::string>{"Всего событий: 4"}));
}

// The start lies after the end, so no date can fall within the period. The records sit on 1 March,
// the end date itself, and would show up if just one of the two limits were checked.
TEST_F(ReportingTest, ReversedPeriodMatchesNothingButTheProblematicList) {
    const auto cow = animal("5");
    db().execute("UPDATE animals SET problematic = 1 WHERE id = ?", {cow});
    milk_day("2024-03-01", 10);
    insert_insemination(cow, "2024-03-01");
    insert_plan("Ящур", "2024-03-01");
    for (const auto& [type, title] : REPORT_TYPES) {
        SCOPED_TRACE(type);
        // The list of problematic animals does not look at the period, so it still finds the
        // flagged cow.
        EXPECT_EQ(data(type, "2024-03-02", "2024-03-01").rows.size(), type == "problematic" ? 1u : 0u);
    }
}

// Either flag, problematic or veterinary control, is enough to be listed. C3 has neither, and D4
// has one but is disposed of, so both stay out.
TEST_F(ReportingTest, ProblematicListsActiveFlaggedAnimalsWhateverThePeriod) {
    const auto flagged = animal("B2");
    insert_animal(AnimalRow{.tag = "A1", .herd_no = "1", .vet_control = true});
    animal("C3");
    const auto archived = insert_animal(AnimalRow{.tag = "D4", .vet_control = true});
    dispose(archived);
    db().execute("UPDATE animals SET problematic = 1 WHERE id = ?", {flagged});
    // The last two cells are the flags: A1 is under veterinary control and B2 is marked
    // problematic. Sorting by tag puts A1 first although B2 was added earlier.
    const std::vector<std::vector<std::string>> expected = {{"A1", "cow", "open", "", "1", "", "0", "1"},
                                                            {"B2", "cow", "open", "", "", "", "1", "0"}};
    EXPECT_EQ(printed(data("problematic", "2000-01-01", "2000-01-01")), expected);
    EXPECT_EQ(printed(data("problematic", "2024-01-01", "2024-12-31")), expected);
}

// The drugs of one treatment are joined into a single cell with "; " between them. A treatment
// without drugs keeps its row, with that cell empty.
TEST_F(ReportingTest, TreatmentDrugTextsKeepTheGapsOfEmptyFields) {
    const auto cow = animal("7");
    const auto with_drugs = insert_treatment(cow, "2024-05-01", "2024-05-05", std::nullopt);
    insert_treatment(cow, "2024-05-02", std::nullopt, std::nullopt);
    // Stores each drug at position 0, so the position does not tell the two apart; the expected
    // text has them in the order of insertion.
    auto drug = [&](std::int64_t treatment, const char* name, const char* dose, const char* unit,
                    const char* route, const char* duration) {
        db().execute(
            "INSERT INTO treatment_drugs(treatment_id, position, name, dose, unit, route, duration) "
            "VALUES (?, 0, ?, ?, ?, ?, ?)",
            {treatment, std::string(name), std::string(dose), std::string(unit), std::string(route),
             std::string(duration)});
    };
    drug(with_drugs, "Окситетрациклин", "", "", "в/м", "");
    drug(with_drugs, "Мастиет", "1", "шпр", "интрацист.", "3 дня");
    const ReportData d = data("treatments");
    // Name, dose, unit, route and duration are joined with spaces even where a field is empty, so
    // three spaces stand between the first drug and its route. The space that its empty duration
    // would leave at the end is cut off.
    EXPECT_EQ(printed(d),
              (std::vector<std::vector<std::string>>{
                  {"2024-05-01", "7", "other", "test",
                   "Окситетрациклин   в/м; Мастиет 1 шпр интрацист. 3 дня", "2024-05-05", "", "", ""},
                  {"2024-05-02", "7", "other", "test", "", "", "", "", ""}}));
    EXPECT_EQ(d.summary, (std::vector<std::string>{"Случаев: 2"}));
}

// A vaccination without linked animals must stay in the report with a count of 0, which a plain
// inner join to the animals would lose.
TEST_F(ReportingTest, VaccinationsCountTheirAnimalsAndListThoseWithoutAny) {
    const auto a = animal("1");
    const auto b = animal("2");
    auto vaccination = [&](const char* date, const char* disease) {
        return db().execute(
            "INSERT INTO vaccinations(event_date, disease, vaccine, scope, created_at) VALUES (?, ?, 'V', "
            "'individual', ?)",
            {std::string(date), std::string(disease), Database::now()});
    };
    // execute returns the id of the new row, which the links below need. This later date is
    // inserted first, so the expected order shows sorting by date.
    const auto herd = vaccination("2024-04-02", "Ящур");
    vaccination("2024-04-01", "Бешенство");
    for (auto id : {a, b})
        db().execute("INSERT INTO animal_vaccinations(vaccination_id, animal_id) VALUES (?, ?)", {herd, id});
    const auto rows = printed(data("vaccinations"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][1], "Бешенство");
    // The tenth cell is the number of animals.
    EXPECT_EQ(rows[0][9], "0");
    EXPECT_EQ(rows[1][1], "Ящур");
    EXPECT_EQ(rows[1][9], "2");
}

// One set of animals serves both reports. The disposals report counts the records by type, and the
// archive goes by the date on which the animal was disposed of.
TEST_F(ReportingTest, DisposalsCountEachTypeAndTheArchiveFollowsTheDisposalDate) {
    struct Gone {
        const char* tag;
        const char* type;
        const char* date;
    };
    // The slaughter falls on the last day of 2023, just before the default period, so its line
    // must show 0 and the total 3.
    const Gone gone[] = {{"1", "death", "2024-03-01"},
                         {"2", "sale", "2024-03-02"},
                         {"3", "sale", "2024-03-03"},
                         {"4", "slaughter", "2023-12-31"}};
    for (const Gone& g : gone) {
        const auto id = animal(g.tag);
        db().execute(
            "INSERT INTO disposals(animal_id, event_date, disposal_type, reason, created_at) VALUES (?, ?, "
            "?, '', ?)",
            {id, std::string(g.date), std::string(g.type), Database::now()});
        // The record inserted above feeds the disposals report; this call archives the animal
        // itself, which the other report needs.
        dispose(id, g.date);
    }
    const ReportData d = data("disposals");
    EXPECT_EQ(d.summary, (std::vector<std::string>{"Выбыло - 3", "Падёж - 1", "Убой - 0", "Реализация - 2"}));
    // A shorter period that begins and ends on a disposal date, so both ends must count. Animal 1
    // left a day earlier and stays out.
    const auto archive = printed(data("archive", "2024-03-02", "2024-03-03"));
    ASSERT_EQ(archive.size(), 2u);
    EXPECT_EQ(archive[0], (std::vector<std::string>{"2", "cow", "female", "", "2024-03-02", "", ""}));
    EXPECT_EQ(archive[1][0], "3");
}

// Whether a reminder is overdue is measured against the first day of the period, so a report on a
// past month does not change as time goes on. Completed plans and plans outside the period are
// left out.
TEST_F(ReportingTest, RemindersAreJudgedAsOfTheStartOfThePeriod) {
    insert_plan("Сибирская язва", "2024-02-28");  // before the period
    insert_plan("Ящур", "2024-03-01");
    insert_plan("Бешенство", "2024-03-20");    // overdue by the clock's today, not by the start
    insert_plan("Лептоспироз", "2024-04-01");  // after the period
    insert_plan("Пастереллёз", "2024-03-05", /*completed=*/true);
    const ReportData d = data("reminders", "2024-03-01", "2024-03-31");
    // The last cell says whether it is overdue. A plan due on the first day itself is not overdue
    // yet, hence "Нет" for 1 March as well.
    EXPECT_EQ(printed(d),
              (std::vector<std::vector<std::string>>{{"vaccination", "Ящур", "2024-03-01", "Нет"},
                                                     {"vaccination", "Бешенство", "2024-03-20", "Нет"}}));
    EXPECT_EQ(d.summary, (std::vector<std::string>{"Напоминаний: 2"}));
}

// Translation works on a finished report: it replaces the texts and also turns raw cells into the
// form for reading, so dates and codes change here too.
TEST_F(ReportingTest, TranslationCoversTitleHeadersSummaryAndLabelledCells) {
    const auto cow = animal("7");
    insert_treatment(cow, "2024-05-01", std::nullopt, std::nullopt);
    const ReportData kk = translated_report(data("treatments"), "kk");
    // Expected texts come from the same phrase table, so the test does not break when a
    // translation is reworded. The next check is needed beside it: with an untranslated phrase
    // both sides could be the Russian text and still agree.
    EXPECT_EQ(kk.title, translate_text("kk", "Лечение"));
    EXPECT_NE(kk.title, "Лечение");
    EXPECT_EQ(kk.headers[0], translate_text("kk", "Дата"));
    ASSERT_EQ(kk.rows.size(), 1u);
    EXPECT_EQ(value_to_text(kk.rows[0][0]), "01.05.2024");
    // Two steps in one cell: the code "other" becomes the label "Прочее", and the label is then
    // translated.
    EXPECT_EQ(value_to_text(kk.rows[0][2]), translate_text("kk", "Прочее"));
    // An empty cell prints as a dash, as human_value does it.
    EXPECT_EQ(value_to_text(kk.rows[0][5]), "-");
    EXPECT_EQ(kk.summary.size(), 1u);
}

}  // namespace
}  // namespace korvella
