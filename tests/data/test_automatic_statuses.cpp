/*
 * Checks the switch that ends an animal's fresh period after calving, on stored rows and with a
 * pinned clock. A test inserts animals at one time, moves the clock, then runs the switch directly
 * or by reopening the database, and reads the rows back. Inserting and switching happen at
 * different pinned times, so updated_at shows whether a row was written.
 */
#include <gtest/gtest.h>

#include "support/herd_fixture.h"

namespace korvella {
namespace {

using testing::AnimalRow;
using testing::HerdTest;

class AutomaticStatusesTest : public HerdTest {
  protected:
    // Reads the row anew at each call. The id must belong to a stored animal, as the result is
    // dereferenced without a check.
    Row animal(std::int64_t id) { return *db().fetchone("SELECT * FROM animals WHERE id = ?", {id}); }
};

// The calving day is day 0. From 2024-03-01, 31 days lead to 1 April and 14 more to 15 April,
// which is day 45 and still fresh; the switch comes on day 46. The pairs around February and the
// new year show that real calendar days are counted.
TEST_F(AutomaticStatusesTest, FreshPeriodEndsAfterFortyFiveDays) {
    struct Case {
        const char* calved;
        const char* today;
        bool switched;
    };
    const Case cases[] = {
        {"2024-03-01", "2024-04-15", false},  // day 45 still fresh
        {"2024-03-01", "2024-04-16", true},
        {"2024-01-31", "2024-03-16", false},  // across 29 February
        {"2024-01-31", "2024-03-17", true},
        {"2023-01-31", "2023-03-17", false},
        {"2023-01-31", "2023-03-18", true},
        {"2023-12-01", "2024-01-15", false},  // across the year end
        {"2023-12-01", "2024-01-16", true},
        {"2024-3-1", "2024-04-16", true},  // one-digit month and day are still a date
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.calved) + " on " + c.today);
        // Set again for each case because the previous one moved the clock on. A pin without a
        // time stands at 12:00:00, which the untouched updated_at must show.
        pin("2024-01-01");
        // Rows of earlier cases stay in the table, so the tag joins both dates to remain unique. A
        // later run may switch those older rows too, but only the new id is checked.
        const auto id = insert_animal(AnimalRow{.tag = std::string("F") + c.calved + c.today,
                                                .milk_status = "postpartum",
                                                .repro_status = "postpartum",
                                                .last_calving_date = c.calved});
        pin(std::string(c.today) + " 06:00:00");
        db().normalize_automatic_statuses();
        const Row row = animal(id);
        EXPECT_EQ(row.text("milk_status"), c.switched ? "milking" : "postpartum");
        EXPECT_EQ(row.text("repro_status"), c.switched ? "open" : "postpartum");
        EXPECT_EQ(row.text("updated_at"),
                  c.switched ? std::string(c.today) + " 06:00:00" : "2024-01-01 12:00:00");
    }
}

TEST_F(AutomaticStatusesTest, OnlyActivePostpartumAnimalsWithAReadableCalvingDateChange) {
    pin("2024-01-01");
    struct Case {
        // Also used after the run, to tell whether the milk status was meant to change.
        AnimalRow row;
        const char* milk_after;
        const char* repro_after;
    };
    const Case cases[] = {
        {{.tag = "N1",
          .milk_status = "postpartum",
          .repro_status = "inseminated",
          .last_calving_date = "2024-01-01"},
         "milking",
         "inseminated"},  // inseminated in the fresh period keeps that status
        {{.tag = "N2",
          .milk_status = "postpartum",
          .repro_status = "open",
          .last_calving_date = "2024-01-01"},
         "milking",
         "open"},
        {{.tag = "N3",
          .milk_status = "milking",
          .repro_status = "postpartum",
          .last_calving_date = "2024-01-01"},
         "milking",
         "postpartum"},  // only a postpartum milk status ends the period
        {{.tag = "N4", .milk_status = "postpartum", .repro_status = "postpartum"},
         "postpartum",
         "postpartum"},
        {{.tag = "N5",
          .milk_status = "postpartum",
          .repro_status = "postpartum",
          .last_calving_date = "2024-02-30"},
         "postpartum",
         "postpartum"},
        {{.tag = "N6",
          .milk_status = "postpartum",
          .repro_status = "postpartum",
          .last_calving_date = "1.1.2024"},
         "postpartum",
         "postpartum"},
        {{.tag = "N7", .milk_status = "postpartum", .repro_status = "postpartum", .last_calving_date = ""},
         "postpartum",
         "postpartum"},
        {{.tag = "N8",
          .milk_status = "postpartum",
          .repro_status = "postpartum",
          .last_calving_date = "2024-01-01 08:00:00"},
         "postpartum",
         "postpartum"},
        {{.tag = "N9",
          .milk_status = "postpartum",
          .repro_status = "postpartum",
          .last_calving_date = "2460311"},
         "postpartum",
         "postpartum"},  // a Julian day number is no stored date
        {{.tag = "N10",
          .milk_status = "postpartum",
          .repro_status = "postpartum",
          .last_calving_date = "2024-01-01",
          .is_disposed = true},
         "postpartum",
         "postpartum"},
    };
    // Kept in the order of the cases, so index i pairs a stored row with its expectation. All rows
    // go in before the single run, which must pick out the right ones.
    std::vector<std::int64_t> ids;
    for (const auto& c : cases) ids.push_back(insert_animal(c.row));

    // This is 152 days after 2024-01-01, so a row dated then that stays unchanged is held back by
    // its status or disposal and not by its age.
    pin("2024-06-01");
    db().normalize_automatic_statuses();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(cases[i].row.tag);
        const Row row = animal(ids[i]);
        EXPECT_EQ(row.text("milk_status"), cases[i].milk_after);
        EXPECT_EQ(row.text("repro_status"), cases[i].repro_after);
        // The milk status alone is enough here: in no case does the reproduction status change
        // without it.
        const bool changed = row.text("milk_status") != cases[i].row.milk_status;
        EXPECT_EQ(row.text("updated_at"), changed ? "2024-06-01 12:00:00" : "2024-01-01 12:00:00");
    }
    // The switch leaves no history entry.
    EXPECT_EQ(count("animal_history"), 0);
}

TEST_F(AutomaticStatusesTest, OpeningTheDatabaseAppliesThemAndChangesNothingElse) {
    pin("2024-03-01");
    const auto fresh = insert_animal(AnimalRow{.tag = "C1",
                                               .milk_status = "postpartum",
                                               .repro_status = "postpartum",
                                               .last_calving_date = "2024-03-01"});
    // Calved long ago but already milking, so it is never due.
    insert_animal(AnimalRow{.tag = "C2", .milk_status = "milking", .last_calving_date = "2023-01-01"});

    // Day 45, the last fresh day, so this opening must leave the animal postpartum.
    pin("2024-04-15");
    reopen();
    // Taken after the first reopening, so the comparison below covers only what the second one
    // does.
    const std::string unchanged = snapshot();
    EXPECT_EQ(animal(fresh).text("milk_status"), "postpartum");

    reopen();
    EXPECT_EQ(snapshot(), unchanged);  // nothing due: an opening writes nothing

    // Day 46: the opening alone must make the switch, with no direct call, and stamp the row with
    // the pinned time.
    pin("2024-04-16 08:00:00");
    reopen();
    EXPECT_EQ(animal(fresh).text("milk_status"), "milking");
    EXPECT_EQ(animal(fresh).text("repro_status"), "open");
    EXPECT_EQ(animal(fresh).text("updated_at"), "2024-04-16 08:00:00");
}

}  // namespace
}  // namespace korvella
