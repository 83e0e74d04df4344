/*
 * Checks how control milkings of single animals and the herd's daily milk balance are saved, by
 * calling MilkService against the fixture's database. A test makes the call and then reads the
 * tables with plain SQL, so the assertions concern the stored row. For refused input a snapshot
 * taken before the calls is compared with one taken after them. Timestamps come from the fixture's
 * clock, which reads 2024-06-15 12:00:00 until pin() moves it; the tests of repeated saves need
 * that move to tell a kept time from a rewritten one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "domain/milk.h"
#include "support/herd_fixture.h"

namespace korvella {
namespace {

using testing::AnimalRow;
using testing::HerdTest;

// Ordered comparisons with NaN are false, so a check such as value < 0 lets it through and only a
// finiteness test refuses it.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Infinity passes a non-negative check and equals itself, so two infinite sides of a balance would
// look equal.
constexpr double kInf = std::numeric_limits<double>::infinity();

// GoogleTest builds a new fixture object for each test, so cow_ is registered afresh before the
// test body runs.
class MilkTest : public HerdTest {
  protected:
    // The override replaces the base version, which therefore has to be called explicitly, and
    // before add_animal uses the fixture.
    void SetUp() override {
        HerdTest::SetUp();
        cow_ = add_animal("C1");
    }
    // Builds a new service on each call, so two saves in one test have the database in common and
    // no service object.
    MilkService milk() { return MilkService(db()); }
    std::int64_t cow_ = 0;
};

TEST_F(MilkTest, ControlMilkingTotals) {
    // An empty ready_total means that no ready sum was given and the three yields are added up. It
    // differs from 0.0, which is a given sum and is refused.
    struct Case {
        double morning, midday, evening;
        std::optional<double> ready_total;
        double stored_total;
    };
    const Case cases[] = {
        {10, 0, 8, std::nullopt, 18},  // two milkings are enough
        {5.5, 6, 7.25, std::nullopt, 18.75},
        {0, 0, 0, 20, 20},  // a ready sum alone
        {10, 0, 0, 7, 7},   // the ready sum is stored as given, even when it does not add up
        {0.1, 0.2, 0, std::nullopt, 0.1 + 0.2},
    };
    // A date of its own for each case keeps the saves apart, since a second save for the same cow
    // and day replaces the first and returns 0. The "2024-06-0" prefix works for up to nine cases;
    // a tenth would give 2024-06-010.
    int day = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(day);
        const std::string date = "2024-06-0" + std::to_string(day++);
        const auto id =
            milk().control_milking(cow_, date, c.morning, c.midday, c.evening, c.ready_total, " утро ");
        ASSERT_GT(id, 0);
        const auto row = db().fetchone("SELECT * FROM milk_controls WHERE id = ?", {id});
        ASSERT_TRUE(row);
        EXPECT_EQ(row->integer("animal_id"), cow_);
        EXPECT_EQ(row->text("event_date"), date);
        EXPECT_DOUBLE_EQ(row->real("morning"), c.morning);
        EXPECT_DOUBLE_EQ(row->real("midday"), c.midday);
        EXPECT_DOUBLE_EQ(row->real("evening"), c.evening);
        // Compared exactly, unlike the yields above: 0.1 + 0.2 has to be stored as the unrounded
        // double sum, not as 0.3.
        EXPECT_EQ(row->real("daily_total"), c.stored_total);
        EXPECT_EQ(row->text("note"), " утро ");  // unchanged
        EXPECT_EQ(row->text("created_at"), "2024-06-15 12:00:00");
    }
}

TEST_F(MilkTest, ControlMilkingRefusalsWriteNothing) {
    const auto heifer = add_animal("H1", "heifer");
    const auto bull = add_animal("B1", "bull", "male");
    const auto calf = add_animal("K1", "calf", "male");
    // Animals are added and disposed of before the snapshot below, so their own writes do not
    // count as changes.
    const auto archived_cow = add_animal("C2");
    dispose(archived_cow);
    // Breaks two rules at once, being archived and not a cow, so the message shows which check
    // runs first.
    const auto archived_heifer = add_animal("H2", "heifer");
    dispose(archived_heifer);
    struct Case {
        const char* name;
        std::int64_t animal;
        double morning, midday, evening;
        std::optional<double> ready_total;
        const char* message;
    };
    // The yields are checked even when a ready sum is present: -1 with 20.0 is refused for the
    // yield. In the last case both yields are finite, but 1e308 + 1e308 exceeds the largest
    // double, about 1.8e308, and becomes infinite, so the sum needs a check too.
    const Case cases[] = {
        {"unknown animal", 9999, 10, 10, 0, std::nullopt, "Животное не найдено"},
        {"archived cow", archived_cow, 10, 10, 0, std::nullopt, "Архивному животному нельзя записать доение"},
        {"archive checked before category", archived_heifer, 10, 10, 0, std::nullopt,
         "Архивному животному нельзя записать доение"},
        {"heifer", heifer, 10, 10, 0, std::nullopt, "Контрольное доение доступно только коровам"},
        {"bull", bull, 10, 10, 0, std::nullopt, "Контрольное доение доступно только коровам"},
        {"calf", calf, 10, 10, 0, std::nullopt, "Контрольное доение доступно только коровам"},
        {"one milking", cow_, 10, 0, 0, std::nullopt,
         "Укажите минимум два доения или готовую суточную сумму"},
        {"nothing", cow_, 0, 0, 0, std::nullopt, "Укажите минимум два доения или готовую суточную сумму"},
        {"ready sum zero", cow_, 0, 0, 0, 0.0, "Суточная сумма должна быть конечным числом больше нуля"},
        {"ready sum negative", cow_, 10, 10, 0, -5.0,
         "Суточная сумма должна быть конечным числом больше нуля"},
        {"ready sum NaN", cow_, 10, 10, 0, kNaN, "Суточная сумма должна быть конечным числом больше нуля"},
        {"ready sum infinite", cow_, 10, 10, 0, kInf,
         "Суточная сумма должна быть конечным числом больше нуля"},
        {"negative morning", cow_, -1, 10, 10, std::nullopt,
         "Удой должен быть конечным неотрицательным числом"},
        {"NaN midday", cow_, 10, kNaN, 10, std::nullopt, "Удой должен быть конечным неотрицательным числом"},
        {"infinite evening", cow_, 10, 10, kInf, std::nullopt,
         "Удой должен быть конечным неотрицательным числом"},
        {"negative yield with a ready sum", cow_, -1, 0, 0, 20.0,
         "Удой должен быть конечным неотрицательным числом"},
        {"sum too large to hold", cow_, 1e308, 1e308, 0, std::nullopt,
         "Удой должен быть конечным неотрицательным числом"},
    };
    // One snapshot serves the whole loop because no case may write; a case that did would make the
    // later comparisons fail as well.
    const std::string before = snapshot();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            milk().control_milking(c.animal, "2024-06-01", c.morning, c.midday, c.evening, c.ready_total);
            ADD_FAILURE() << "accepted";
        } catch (const DomainError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(snapshot(), before);
    }
}

TEST_F(MilkTest, ControlMilkingDates) {
    const std::string before = snapshot();
    for (const char* bad : {"2024-02-30", "2023-02-29", "01.06.2024", "", "2024-06-01T00:00"}) {
        SCOPED_TRACE(bad);
        // Handlers are tried in order. With DomainError first, the check holds even if that type
        // derives from std::invalid_argument.
        try {
            milk().control_milking(cow_, bad, 10, 10);
            ADD_FAILURE() << "accepted";
        } catch (const DomainError&) {
            ADD_FAILURE() << "an unreadable date is not a herd rule";
        } catch (const std::invalid_argument&) {
        }
        EXPECT_EQ(snapshot(), before);
    }
    // Dates ahead are accepted, and 29 February of a leap year is a date.
    EXPECT_GT(milk().control_milking(cow_, "2025-01-01", 10, 10), 0);
    EXPECT_GT(milk().control_milking(cow_, "2024-02-29", 10, 10), 0);
}

TEST_F(MilkTest, DryCowMayStillGetAControlMilking) {
    // Eligibility depends on the animal's category, not its milk status; the fields left out here
    // keep defaults that count as an active cow.
    const auto dry = insert_animal(AnimalRow{.tag = "D1", .milk_status = "dry"});
    EXPECT_GT(milk().control_milking(dry, "2024-06-01", 10, 10), 0);
}

TEST_F(MilkTest, SavingAgainReplacesTheDaysRecordAndKeepsItsCreationTime) {
    const auto first = milk().control_milking(cow_, "2024-06-01", 10, 8, 0, std::nullopt, "первое");
    ASSERT_GT(first, 0);
    // A second cow milked on the same date shows that a record is identified by animal and date
    // together, not by date alone.
    const auto other_cow = add_animal("C9");
    milk().control_milking(other_cow, "2024-06-01", 1, 1);

    // The clock moves between the saves, so a created_at rewritten by the second one would show 16
    // June.
    pin("2024-06-16 07:00:00");
    // The same day written with one-digit month and day is the same record.
    EXPECT_EQ(milk().control_milking(cow_, "2024-6-1", 0, 0, 0, 25.5, "второе"), 0);

    const auto rows = db().fetchall("SELECT * FROM milk_controls WHERE animal_id = ?", {cow_});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].integer("id"), first);
    EXPECT_EQ(rows[0].text("event_date"), "2024-06-01");
    // The yields 10 and 8 of the first save must be gone: the second save overwrites the whole
    // record and does not merge into it.
    EXPECT_EQ(rows[0].real("morning"), 0);
    EXPECT_EQ(rows[0].real("midday"), 0);
    EXPECT_EQ(rows[0].real("evening"), 0);
    EXPECT_EQ(rows[0].real("daily_total"), 25.5);
    EXPECT_EQ(rows[0].text("note"), "второе");
    EXPECT_EQ(rows[0].text("created_at"), "2024-06-15 12:00:00");
    EXPECT_EQ(count("milk_controls"), 2);
    // A control milking touches neither the animal nor its history.
    EXPECT_EQ(count("animal_history"), 2);
    // The two history rows counted above come from registering the two cows. An update of the
    // animal during the second save would show the moved clock here.
    EXPECT_EQ(db().fetchone("SELECT updated_at FROM animals WHERE id = ?", {cow_})->text("updated_at"),
              "2024-06-15 12:00:00");
}

TEST_F(MilkTest, DailyBalanceIsStoredWithItsAverage) {
    // The balance is farm_use + realized + reject against total. In the first case 10 + 89.9995
    // falls 0.0005 short, inside the fixed tolerance of 0.001. For 1e12 the tolerance is relative,
    // 1e12 / 1e9 = 1000, so a gap of 500 passes.
    struct Case {
        double total;
        std::int64_t cows;
        double farm_use, realized, reject;
        double average;
    };
    const Case cases[] = {
        {100, 4, 10, 89.9995, 0, 25},  // within a thousandth of a litre
        {100, 0, 10, 90, 0, 0},        // no milking cows: no average
        {100, 3, 10, 80, 10, 100.0 / 3},
        {0, 0, 0, 0, 0, 0},
        {1e12, 7, 0, 1e12 - 500, 0, 1e12 / 7},  // large totals: a part in a thousand million
    };
    int day = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(day);
        const std::string date = "2024-06-0" + std::to_string(day++);
        // The note comes before the rejected milk in the argument list, although the table above
        // has reject next to realized.
        milk().daily(date, c.total, c.cows, c.farm_use, c.realized, " заметка", c.reject);
        const auto row = db().fetchone("SELECT * FROM milk_daily WHERE event_date = ?", {date});
        ASSERT_TRUE(row);
        EXPECT_EQ(row->real("total_milk"), c.total);
        EXPECT_EQ(row->integer("milking_cows"), c.cows);
        // The average is total divided by cows and is stored unrounded, so 100.0 / 3 must match
        // exactly.
        EXPECT_EQ(row->real("avg_per_cow"), c.average);
        EXPECT_EQ(row->real("farm_use"), c.farm_use);
        EXPECT_EQ(row->real("realized"), c.realized);
        EXPECT_EQ(row->real("sanitary_reject"), c.reject);
        EXPECT_EQ(row->text("note"), " заметка");
        EXPECT_EQ(row->text("created_at"), "2024-06-15 12:00:00");
        EXPECT_EQ(row->text("updated_at"), "2024-06-15 12:00:00");
    }
}

TEST_F(MilkTest, DailyRefusalsWriteNothing) {
    struct Case {
        const char* name;
        double total;
        std::int64_t cows;
        double farm_use, realized, reject;
        const char* message;
    };
    const char* values = "Значения молока должны быть конечными и неотрицательными";
    const char* balance = "Общий удой должен равняться расходу на ферму плюс реализации";
    // Several rows with a bad value still balance, such as -10 + 110 = 100, so only the value
    // check can refuse them. The hundredth case gives 99.99 against 100, beyond the 0.001
    // tolerance. In the last row the inputs are finite and pass the value check, but their sum is
    // infinite and fails the balance.
    const Case cases[] = {
        {"negative farm use", 100, 5, -10, 110, 0, values},
        {"negative total", -1, 5, 0, 0, 0, values},
        {"negative sold", 100, 5, 110, -10, 0, values},
        {"negative reject", 100, 5, 100, 10, -10, values},
        {"negative cows", 100, -1, 10, 90, 0, values},
        {"NaN total", kNaN, 5, 0, 0, 0, values},
        {"infinite total", kInf, 5, kInf, 0, 0, values},
        {"NaN farm use", 100, 5, kNaN, 100, 0, values},
        {"infinite reject", 100, 5, 0, 0, kInf, values},
        {"short by a hundredth", 100, 5, 10, 89.99, 0, balance},
        {"more than the total", 100, 5, 10, 91, 0, balance},
        {"reject missing from the balance", 100, 5, 10, 80, 0, balance},
        {"sums beyond the largest number", 1e308, 5, 1e308, 1e308, 0, balance},
    };
    // A valid record for the same day exists beforehand, so the snapshots also catch a refused
    // save that overwrites it.
    milk().daily("2024-06-01", 50, 2, 0, 50);
    const std::string before = snapshot();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            milk().daily("2024-06-01", c.total, c.cows, c.farm_use, c.realized, "", c.reject);
            ADD_FAILURE() << "accepted";
        } catch (const DomainError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(snapshot(), before);
    }
    // Zero figures balance, which leaves the thirteenth month as the only reason to throw.
    EXPECT_THROW(milk().daily("2024-13-01", 0, 0), std::invalid_argument);
    EXPECT_EQ(snapshot(), before);
}

TEST_F(MilkTest, DailySavedAgainReplacesFiguresAndKeepsCreationTime) {
    milk().daily("2024-06-01", 100, 4, 10, 90, "первое");
    pin("2024-06-17 18:45:00");
    // The one-digit month must find the existing record. The new figures balance as 0 + 50 + 10 =
    // 60, and 60 / 3 gives the average of 20 expected below.
    milk().daily("2024-6-01", 60, 3, 0, 50, "второе", 10);
    const auto rows = db().fetchall("SELECT * FROM milk_daily");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].text("event_date"), "2024-06-01");
    EXPECT_EQ(rows[0].real("total_milk"), 60);
    EXPECT_EQ(rows[0].integer("milking_cows"), 3);
    EXPECT_EQ(rows[0].real("avg_per_cow"), 20);
    EXPECT_EQ(rows[0].real("farm_use"), 0);
    EXPECT_EQ(rows[0].real("realized"), 50);
    EXPECT_EQ(rows[0].real("sanitary_reject"), 10);
    EXPECT_EQ(rows[0].text("note"), "второе");
    EXPECT_EQ(rows[0].text("created_at"), "2024-06-15 12:00:00");
    EXPECT_EQ(rows[0].text("updated_at"), "2024-06-17 18:45:00");
}

}  // namespace
}  // namespace korvella
