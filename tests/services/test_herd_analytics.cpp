#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data/table_changes.h"
#include "domain/common.h"
#include "services/herd_analytics.h"
#include "support/analytics_fixture.h"

namespace korvella {
namespace {

using namespace analytics;
using testing::AnalyticsTest;
using testing::AnimalRow;

// Today is 2024-06-15 (HerdTest::kToday).

// ---- lactations: the hand-computed table ----

struct MilkTest {
    int dim;
    double yield;
};

// How the lactation ends, in days in milk after its calving; none while it runs.
struct Ending {
    LactationEnd how = LactationEnd::running;
    int dim = 0;
};

struct LactationCase {
    const char* what;
    const char* calving;
    std::vector<MilkTest> tests;
    Ending ending;
    // Expected:
    int dim;
    YieldStatus status;
    std::optional<double> yield;
    NotComputed reason;
    std::optional<double> peak;
    std::optional<int> peak_dim;
};

class LactationTableTest : public AnalyticsTest {
  protected:
    // A cow with one calving (or the case's two) and the case's control milkings and ending.
    std::int64_t cow_of(const LactationCase& c, int number) {
        const std::int64_t id = insert_animal(AnimalRow{.tag = "L" + std::to_string(number)});
        calve(id, c.calving);
        for (const MilkTest& t : c.tests) milk(id, add_days(c.calving, t.dim), t.yield);
        const std::string end = add_days(c.calving, c.ending.dim);
        switch (c.ending.how) {
            case LactationEnd::dry_off: dry(id, end); break;
            case LactationEnd::calving: calve(id, end); break;
            case LactationEnd::disposal: dispose(id, end); break;
            case LactationEnd::running: break;
        }
        return id;
    }
};

TEST_F(LactationTableTest, HandComputedLactations) {
    const std::vector<LactationCase> cases = {
        // 25*15 + (25+35)/2*30 + (35+33 ... 21+19)/2*30 each + 19*20 = 8135
        {"monthly tests, dried off after day 305",
         "2022-12-01",
         {{15, 25}, {45, 35}, {75, 33}, {105, 31}, {135, 29}, {165, 27}, {195, 25}, {225, 23}, {255, 21}, {285, 19}},
         {LactationEnd::dry_off, 320},
         320, YieldStatus::complete, 8135.0, NotComputed::none, 35.0, 45},
        // The day-4 test is no test day: 30*20 + (30+26)/2*40 + 26*30 = 2500.
        {"a test on day 4 is ignored",
         "2023-06-01",
         {{4, 50}, {20, 30}, {60, 26}},
         {LactationEnd::dry_off, 90},
         90, YieldStatus::ended_early, 2500.0, NotComputed::none, 30.0, 20},
        {"two tests 71 days apart", "2023-06-01", {{10, 20}, {81, 20}}, {LactationEnd::dry_off, 100},
         100, YieldStatus::not_computed, std::nullopt, NotComputed::test_gap, 20.0, 10},
        {"two tests 70 days apart", "2023-06-01", {{10, 20}, {80, 20}}, {LactationEnd::dry_off, 100},
         100, YieldStatus::ended_early, 2000.0, NotComputed::none, 20.0, 10},
        {"first test on day 71", "2023-06-01", {{71, 20}, {100, 20}}, {LactationEnd::dry_off, 120},
         120, YieldStatus::not_computed, std::nullopt, NotComputed::first_test_late, 20.0, 71},
        {"no test day", "2023-06-01", {}, {LactationEnd::dry_off, 120},
         120, YieldStatus::not_computed, std::nullopt, NotComputed::no_test_day, std::nullopt, std::nullopt},
        // 20*290, then the interval 290..320 cut at 305 where it reads 15: (20+15)/2*15; = 6062.5.
        {"a test after day 305, ended by the next calving",
         "2022-06-01",
         {{10, 20}, {70, 20}, {130, 20}, {190, 20}, {250, 20}, {290, 20}, {320, 10}},
         {LactationEnd::calving, 340},
         340, YieldStatus::complete, 6062.5, NotComputed::none, 20.0, 10},
        // 30*70 + (30+24)/2*60 + (24+18)/2*60 + 18*30 + 18*30 = 6060.
        {"dried off on day 250",
         "2023-06-01",
         {{10, 30}, {70, 30}, {130, 24}, {190, 18}, {220, 18}},
         {LactationEnd::dry_off, 250},
         250, YieldStatus::ended_early, 6060.0, NotComputed::none, 30.0, 10},
        {"disposed on day 40", "2023-06-01", {{10, 30}, {30, 20}, {45, 40}}, {LactationEnd::disposal, 40},
         40, YieldStatus::ended_early, 30.0 * 10 + 25.0 * 20 + 20.0 * 10, NotComputed::none, 30.0, 10},
        // Today is day 90: 30*10 + (30+36)/2*30 + (36+34)/2*30 + 34*20 = 3020.
        {"still running at day 90", "2024-03-17", {{10, 30}, {40, 36}, {70, 34}}, {},
         90, YieldStatus::to_date, 3020.0, NotComputed::none, 36.0, 40},
        // 20*300, then 300..330 cut at 305 where it reads 25: (20+25)/2*5; = 6112.5.
        {"still running past day 305",
         "2023-06-01",
         {{10, 20}, {70, 20}, {130, 20}, {190, 20}, {250, 20}, {300, 20}, {330, 50}},
         {},
         380, YieldStatus::complete, 6112.5, NotComputed::none, 50.0, 330},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) cow_of(cases[i], static_cast<int>(i));

    const std::vector<Lactation> all = HerdAnalytics(db()).lactations();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const LactationCase& c = cases[i];
        SCOPED_TRACE(c.what);
        const std::string tag = "L" + std::to_string(i);
        const auto l = std::find_if(all.begin(), all.end(), [&](const Lactation& x) { return x.tag == tag; });
        ASSERT_NE(l, all.end());
        EXPECT_EQ(l->number, 1);
        EXPECT_EQ(l->calving_date, c.calving);
        EXPECT_EQ(l->end, c.ending.how);
        const std::optional<std::string> end_date =
            c.ending.how == LactationEnd::running ? std::nullopt
                                                  : std::optional(add_days(c.calving, c.ending.dim));
        EXPECT_EQ(l->end_date, end_date);
        EXPECT_EQ(l->dim, c.dim);
        EXPECT_EQ(l->status, c.status);
        EXPECT_EQ(l->reason, c.reason);
        ASSERT_EQ(l->yield.has_value(), c.yield.has_value());
        if (c.yield) {
            EXPECT_NEAR(*l->yield, *c.yield, 1e-9);
        }
        EXPECT_EQ(l->peak_yield, c.peak);
        EXPECT_EQ(l->peak_dim, c.peak_dim);
    }
}

TEST_F(AnalyticsTest, CalvingsNumberTheLactationsAndTwinsAreOne) {
    const std::int64_t cow = insert_animal(AnimalRow{.tag = "T1"});
    calve(cow, "2022-03-01");
    calve(cow, "2023-03-05", 2);  // twins in one record
    calve(cow, "2024-03-10");
    calve(cow, "2024-03-10");  // twins entered as two calvings of one day
    dry(cow, "2023-01-10");
    dry(cow, "2022-02-01");  // before the first calving: ends nothing
    milk(cow, "2023-01-20", 30);  // dry: belongs to no lactation
    milk(cow, "2023-03-20", 25);

    const std::vector<Lactation> all = HerdAnalytics(db()).lactations();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].number, 1);
    EXPECT_EQ(all[0].end, LactationEnd::dry_off);
    EXPECT_EQ(all[0].end_date, "2023-01-10");
    EXPECT_EQ(all[0].reason, NotComputed::no_test_day);
    EXPECT_EQ(all[1].number, 2);
    EXPECT_EQ(all[1].calving_date, "2023-03-05");
    EXPECT_EQ(all[1].end, LactationEnd::calving);
    EXPECT_EQ(all[1].end_date, "2024-03-10");
    EXPECT_EQ(all[1].peak_dim, 15);
    EXPECT_EQ(all[2].number, 3);
    EXPECT_EQ(all[2].group(), 3);
    EXPECT_EQ(all[2].end, LactationEnd::running);
    EXPECT_EQ(all[2].dim, 97);
}

TEST_F(AnalyticsTest, ARunningLactationIgnoresControlMilkingsDatedAfterToday) {
    const std::int64_t cow = insert_animal(AnimalRow{.tag = "F1"});
    calve(cow, "2024-05-16");  // day 30 today
    milk(cow, "2024-05-26", 20);
    milk(cow, "2024-06-20", 99);
    const Lactation l = HerdAnalytics(db()).lactations().at(0);
    EXPECT_DOUBLE_EQ(*l.yield, 20.0 * 30);
    EXPECT_EQ(l.peak_yield, 20.0);
}

// ---- herd curve and projection ----

class ProjectionTest : public AnalyticsTest {
  protected:
    // A first lactation, calved `calving`, dried off on day 310, tested every 60 days on class
    // midpoints from day 65 to 305 on a straight line from `at_65` to `at_305`.
    void curve_cow(const std::string& tag, const std::string& calving, double at_65, double at_305) {
        const std::int64_t id = insert_animal(AnimalRow{.tag = tag});
        calve(id, calving);
        for (int dim = 65; dim <= 305; dim += 60)
            milk(id, add_days(calving, dim), at_65 + (at_305 - at_65) * (dim - 65) / 240);
        dry(id, add_days(calving, 310));
    }
};

TEST_F(ProjectionTest, RunningLactationIsProjectedOnTheHerdCurveOfItsGroup) {
    // The curve is 40 to day 65, then falls by 0.1 a day to 16 on day 305.
    curve_cow("C1", "2022-09-01", 40, 16);
    curve_cow("C2", "2021-01-01", 90, 90);  // calved more than three years ago: not in the curve
    // Second lactations make the curve of group 2 only.
    const std::int64_t older = insert_animal(AnimalRow{.tag = "C3"});
    calve(older, "2021-08-01");
    calve(older, "2022-08-01");
    milk(older, "2022-08-11", 70);
    dry(older, "2023-06-01");

    const std::int64_t cow = insert_animal(AnimalRow{.tag = "R1"});
    calve(cow, "2024-03-17");  // day 90 today
    milk(cow, "2024-03-27", 30);
    milk(cow, "2024-04-26", 36);
    milk(cow, "2024-05-26", 34);

    const CowLactations card = HerdAnalytics(db()).cow_lactations(cow);
    const HerdCurve& first = card.curves[0];
    EXPECT_EQ(first.lactations, 1);
    EXPECT_DOUBLE_EQ(first.at(0), 40.0);
    EXPECT_DOUBLE_EQ(first.at(70), 39.5);
    EXPECT_DOUBLE_EQ(first.at(305), 16.0);
    EXPECT_EQ(card.curves[1].lactations, 1);
    EXPECT_DOUBLE_EQ(card.curves[1].at(100), 70.0);
    EXPECT_TRUE(card.curves[2].empty());

    ASSERT_EQ(card.lactations.size(), 1u);
    const Lactation& l = card.lactations[0];
    EXPECT_DOUBLE_EQ(*l.yield, 3020.0);
    // Her last test (34 on day 70) against the curve there (39.5), times the curve from day 90
    // (37.5) to day 305 (16): 34/39.5 * (37.5+16)/2 * 215.
    ASSERT_TRUE(l.projected_305);
    EXPECT_NEAR(*l.projected_305, 3020.0 + 34.0 / 39.5 * 26.75 * 215, 1e-6);
    ASSERT_EQ(l.test_days.size(), 3u);
    EXPECT_EQ(l.test_days[2].date, "2024-05-26");
    EXPECT_EQ(l.test_days[2].dim, 70);
}

TEST_F(ProjectionTest, TheCardSeesTheHerdCurveOfTheDatabaseAsItIsNow) {
    curve_cow("C1", "2022-09-01", 40, 40);
    const std::int64_t cow = insert_animal(AnimalRow{.tag = "R1"});
    calve(cow, "2024-03-17");
    milk(cow, "2024-05-26", 34);
    const HerdAnalytics analytics(db());
    EXPECT_DOUBLE_EQ(analytics.cow_lactations(cow).curves[0].at(100), 40.0);
    EXPECT_DOUBLE_EQ(analytics.cow_lactations(cow).curves[0].at(100), 40.0);

    // One figure replaced in place: same rows, same size of file.
    db().execute("UPDATE milk_controls SET daily_total = 10 WHERE daily_total = 40");
    EXPECT_DOUBLE_EQ(analytics.cow_lactations(cow).curves[0].at(100), 10.0);
    EXPECT_DOUBLE_EQ(analytics.herd_curves()[0].at(100), 10.0);
    // Tomorrow the three years begin a day later.
    pin("2024-06-16");
    EXPECT_EQ(analytics.cow_lactations(cow).lactations.at(0).dim, 91);
}

TEST_F(ProjectionTest, NoProjectionWithoutAHerdCurveOrAYieldToDate) {
    const std::int64_t cow = insert_animal(AnimalRow{.tag = "R1"});
    calve(cow, "2024-03-17");
    milk(cow, "2024-03-27", 30);
    const std::int64_t late = insert_animal(AnimalRow{.tag = "R2"});
    calve(late, "2024-03-17");
    milk(late, "2024-06-01", 30);  // day 76: first test too late

    const std::vector<Lactation> all = HerdAnalytics(db()).lactations();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].status, YieldStatus::to_date);
    EXPECT_FALSE(all[0].projected_305);
    EXPECT_EQ(all[0].projection_reason, NotComputed::no_herd_curve);
    EXPECT_FALSE(all[1].projected_305);
    EXPECT_EQ(all[1].projection_reason, NotComputed::first_test_late);
}

TEST_F(ProjectionTest, GroupAveragesCountCompleteLactationsWhoseDay305FellInThePeriod) {
    curve_cow("C1", "2022-09-01", 40, 16);  // day 305 on 2023-07-03
    curve_cow("C2", "2023-01-01", 30, 30);  // day 305 on 2023-11-02
    curve_cow("C3", "2022-01-01", 10, 10);  // day 305 before the period
    const auto averages = HerdAnalytics(db()).group_averages("2023-06-16", "2024-06-15");
    EXPECT_EQ(averages[0].yield_305.count, 2);
    // 40*65 + (40+16)/2*240 = 9320; and 30*305 = 9150.
    EXPECT_DOUBLE_EQ(*averages[0].yield_305.value, (9320.0 + 9150.0) / 2);
    EXPECT_EQ(averages[1].yield_305.count, 0);
    EXPECT_FALSE(averages[1].yield_305.value);
}

// The averages are kept between calls: a write, another period or another day must still show.
TEST_F(ProjectionTest, GroupAveragesFollowTheStoreThePeriodAndTheDay) {
    curve_cow("C1", "2022-09-01", 40, 16);  // day 305 on 2023-07-03
    const HerdAnalytics analytics(db());
    EXPECT_DOUBLE_EQ(*analytics.group_averages("2023-06-16", "2024-06-15")[0].yield_305.value, 9320.0);
    EXPECT_EQ(analytics.group_averages("2023-07-04", "2024-06-15")[0].yield_305.count, 0);

    // One figure replaced in place: same rows, same size of file.
    db().execute("UPDATE milk_controls SET daily_total = 16");
    EXPECT_DOUBLE_EQ(*analytics.group_averages("2023-06-16", "2024-06-15")[0].yield_305.value, 16.0 * 305);
    // A running lactation whose day 305 is tomorrow is complete only from tomorrow.
    const std::int64_t c2 = insert_animal(AnimalRow{.tag = "C2"});
    calve(c2, "2023-08-16");
    milk(c2, "2023-10-20", 30);
    milk(c2, "2023-12-19", 30);
    EXPECT_EQ(analytics.group_averages("2023-06-16", "2024-06-16")[0].yield_305.count, 1);
    pin("2024-06-16");
    EXPECT_EQ(analytics.group_averages("2023-06-16", "2024-06-16")[0].yield_305.count, 2);
}

// After a change of a few animals the kept herd is mended animal by animal; its figures must be
// those of a herd read afresh.
TEST_F(ProjectionTest, FiguresAfterAChangeEqualThoseOfAHerdReadAfresh) {
    curve_cow("C1", "2022-09-01", 40, 16);
    curve_cow("C2", "2023-01-01", 30, 30);
    const std::int64_t c3 = insert_animal(AnimalRow{.tag = "C3"});
    calve(c3, "2022-08-01");
    calve(c3, "2023-08-20");
    milk(c3, "2023-09-01", 25);
    milk(c3, "2023-11-01", 22);
    const std::int64_t c1 = db().fetchone("SELECT id FROM animals WHERE tag = 'C1'")->integer("id");
    const HerdAnalytics analytics(db());
    const auto figures = [&] {
        const auto averages = analytics.group_averages("2023-06-16", "2024-06-15");
        const auto curves = analytics.herd_curves();
        std::vector<double> out;
        for (const auto& a : averages) out.insert(out.end(), {a.yield_305.value.value_or(-1), double(a.yield_305.count)});
        for (const auto& c : curves) {
            out.insert(out.end(), c.mean.begin(), c.mean.end());
            out.insert(out.end(), c.tests.begin(), c.tests.end());
            out.push_back(c.lactations);
        }
        // The same kept herd then holds the services and checks too.
        const FertilityFigures f = analytics.fertility("2023-06-16", "2024-06-15").overall;
        out.insert(out.end(), {f.calving_interval_days.value.value_or(-1), double(f.calving_interval_days.count)});
        return out;
    };
    figures();  // the herd is read and kept
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"a milking added", [&] { milk(c3, "2024-01-02", 20); }},
        {"a milking's figure changed", [&] { db().execute("UPDATE milk_controls SET daily_total = 31 WHERE animal_id = ?", {c1}); }},
        {"a calving added", [&] { calve(c1, "2024-01-10"); }},
        {"a dry-off added", [&] { dry(c3, "2024-03-01"); }},
        {"a cow regrouped by her calving date", [&] { db().execute("UPDATE calvings SET event_date = '2023-02-01' WHERE animal_id = ?", {c1}); }},
        {"a new cow", [&] { curve_cow("C4", "2022-12-01", 35, 20); }},
        {"a cow disposed", [&] { dispose(c3, "2024-02-01"); }},
        {"a milking deleted", [&] { db().execute("DELETE FROM milk_controls WHERE animal_id = ? AND event_date = '2024-01-02'", {c3}); }},
        {"a cow deleted", [&] { db().execute("DELETE FROM animals WHERE id = ?", {c1}); }},
    };
    for (const auto& [name, change] : changes) {
        change();
        const std::vector<double> mended = figures();
        mark_store_replaced(db().path());  // forgets what was kept
        EXPECT_EQ(mended, figures()) << name;
    }
}

// ---- fertility ----

// The small farm of the fertility figures, every figure computed by hand below.
class FertilityTest : public AnalyticsTest {
  protected:
    void SetUp() override {
        AnalyticsTest::SetUp();
        // A: third calving in the period; three services, the third confirmed pregnant.
        const auto a = insert_animal(AnimalRow{.tag = "A", .birth_date = "2020-05-01"});
        calve(a, "2022-08-01");
        insert_insemination(a, "2022-10-20");  // 294 days before the calving that follows
        calve(a, "2023-08-10");
        insert_insemination(a, "2023-10-01");
        insert_insemination(a, "2023-10-22");
        insert_insemination(a, "2023-11-12");
        insert_check(a, "2023-12-20", "pregnant");
        // B: conceived before the period; her first service since the last calving has only a
        // doubtful check, so its outcome is not known.
        const auto b = insert_animal(AnimalRow{.tag = "B"});
        calve(b, "2023-02-01");
        insert_insemination(b, "2023-04-10");
        insert_check(b, "2023-05-15", "open");
        insert_insemination(b, "2023-05-20");  // 271 days before the next calving
        calve(b, "2024-02-15");
        insert_insemination(b, "2024-04-01");
        insert_check(b, "2024-05-01", "doubtful", "2024-05-16");
        // C: a doubtful check, then pregnant: her first service conceived.
        const auto c = insert_animal(AnimalRow{.tag = "C"});
        calve(c, "2022-07-01");
        calve(c, "2023-09-01");
        insert_insemination(c, "2023-11-01");
        insert_check(c, "2023-12-01", "doubtful", "2023-12-16");
        insert_check(c, "2023-12-16", "pregnant");
        // H: a heifer's first service, conceiving (279 days before her first calving).
        const auto h = insert_animal(AnimalRow{.tag = "H", .birth_date = "2022-05-05"});
        insert_insemination(h, "2023-07-01");
        calve(h, "2024-04-05");
        // H2: a heifer whose first service was found open.
        const auto h2 = insert_animal(AnimalRow{.tag = "H2", .animal_type = "pregnant_heifer",
                                                .birth_date = "2022-03-01"});
        insert_insemination(h2, "2023-08-01");
        insert_check(h2, "2023-09-01", "open");
        insert_insemination(h2, "2023-09-05");
        insert_check(h2, "2023-10-10", "pregnant");
    }
};

TEST_F(FertilityTest, FiguresOfTheLastTwelveMonths) {
    const auto [start, end] = last_twelve_months();
    EXPECT_EQ(start, "2023-06-16");
    EXPECT_EQ(end, "2024-06-15");
    const FertilityFigures f = HerdAnalytics(db()).fertility(start, end).overall;
    // Second calvings in the period: A 374, B 379, C 427 days.
    EXPECT_EQ(f.calving_interval_days.count, 3);
    EXPECT_NEAR(*f.calving_interval_days.value, (374.0 + 379.0 + 427.0) / 3, 1e-9);
    // Conceptions in the period after a calving: A on day 94 with 3 services, C on day 61 with 1.
    EXPECT_EQ(f.days_open.count, 2);
    EXPECT_DOUBLE_EQ(*f.days_open.value, (94.0 + 61.0) / 2);
    EXPECT_EQ(f.services_per_conception.count, 2);
    EXPECT_DOUBLE_EQ(*f.services_per_conception.value, 2.0);
    // First services in the period: A failed, B unknown, C conceived, H conceived, H2 failed.
    EXPECT_EQ(f.first_service_conception.known, 4);
    EXPECT_EQ(f.first_service_conception.conceived, 2);
    EXPECT_DOUBLE_EQ(*f.first_service_conception.percent(), 50.0);
    // H: 2022-05-05 to 2024-04-05; A's first calving lies before the period.
    EXPECT_EQ(f.age_at_first_calving_months.count, 1);
    EXPECT_DOUBLE_EQ(*f.age_at_first_calving_months.value, 23.0);
}

// The figures are kept between calls: a new record and another period must still show.
TEST_F(FertilityTest, FiguresFollowTheStoreAndThePeriod) {
    const HerdAnalytics analytics(db());
    const int before = analytics.fertility("2023-06-16", "2024-06-15").overall.calving_interval_days.count;
    EXPECT_EQ(analytics.fertility("2024-06-01", "2024-06-15").overall.calving_interval_days.count, 0);
    const auto a = insert_animal(AnimalRow{.tag = "N"});
    calve(a, "2023-01-10");
    calve(a, "2024-06-10");
    EXPECT_EQ(analytics.fertility("2023-06-16", "2024-06-15").overall.calving_interval_days.count, before + 1);
    EXPECT_EQ(analytics.fertility("2024-06-01", "2024-06-15").overall.calving_interval_days.count, 1);
}

TEST_F(FertilityTest, FiguresByMonthStandOnTheEventsOfEachMonth) {
    const FertilityReport r = HerdAnalytics(db()).fertility("2023-06-16", "2024-06-15");
    ASSERT_EQ(r.months.size(), 13u);
    EXPECT_EQ(r.months.front().start, "2023-06-16");
    EXPECT_EQ(r.months.front().end, "2023-06-30");
    EXPECT_EQ(r.months.back().start, "2024-06-01");
    EXPECT_EQ(r.months.back().end, "2024-06-15");

    const FertilityFigures& august = r.months[2];
    EXPECT_EQ(august.start, "2023-08-01");
    EXPECT_EQ(august.calving_interval_days.count, 1);  // A
    EXPECT_DOUBLE_EQ(*august.calving_interval_days.value, 374.0);
    EXPECT_EQ(august.first_service_conception.known, 1);  // H2
    EXPECT_EQ(august.first_service_conception.conceived, 0);

    const FertilityFigures& november = r.months[5];
    EXPECT_EQ(november.days_open.count, 2);
    EXPECT_DOUBLE_EQ(*november.days_open.value, 77.5);
    EXPECT_EQ(november.first_service_conception.known, 1);  // C
    EXPECT_EQ(november.first_service_conception.conceived, 1);

    const FertilityFigures& may = r.months[11];
    EXPECT_EQ(may.first_service_conception.known, 0);
    EXPECT_FALSE(may.first_service_conception.percent());
    EXPECT_FALSE(may.calving_interval_days.value);
    EXPECT_EQ(may.calving_interval_days.count, 0);
}

TEST_F(FertilityTest, AWiderPeriodTakesInTheEarlierConceptions) {
    const FertilityFigures f = HerdAnalytics(db()).fertility("2022-01-01", "2024-06-15").overall;
    // A's earlier conception (day 80, one service) and B's (day 108 after 2023-02-01, two services).
    EXPECT_EQ(f.days_open.count, 4);
    EXPECT_DOUBLE_EQ(*f.days_open.value, (94.0 + 61.0 + 80.0 + 108.0) / 4);
    EXPECT_DOUBLE_EQ(*f.services_per_conception.value, (3.0 + 1.0 + 1.0 + 2.0) / 4);
    // A's 2022-10-20 conceived, B's 2023-04-10 failed, on top of the five above.
    EXPECT_EQ(f.first_service_conception.known, 6);
    EXPECT_EQ(f.first_service_conception.conceived, 3);
    // A: 2020-05-01 to 2022-08-01 is 27 months.
    EXPECT_EQ(f.age_at_first_calving_months.count, 2);
    EXPECT_DOUBLE_EQ(*f.age_at_first_calving_months.value, (23.0 + 27.0) / 2);
}

// As with the milk figures: after a few changed animals the kept herd is mended, and its figures
// must be those of a herd read afresh.
TEST_F(FertilityTest, FiguresAfterAChangeEqualThoseOfAHerdReadAfresh) {
    const auto id_of = [&](const char* tag) {
        return db().fetchone("SELECT id FROM animals WHERE tag = ?", {std::string(tag)})->integer("id");
    };
    const HerdAnalytics analytics(db());
    const auto figures = [&] {
        const FertilityFigures f = analytics.fertility("2023-06-16", "2024-06-15").overall;
        std::vector<double> out;
        for (const Figure& x : {f.calving_interval_days, f.days_open, f.services_per_conception,
                                f.age_at_first_calving_months})
            out.insert(out.end(), {x.value.value_or(-1), double(x.count)});
        out.insert(out.end(), {double(f.first_service_conception.conceived), double(f.first_service_conception.known)});
        return out;
    };
    figures();  // the herd is read and kept
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"a service added", [&] { insert_insemination(id_of("B"), "2024-05-20"); }},
        {"a check added", [&] { insert_check(id_of("B"), "2024-06-10", "pregnant"); }},
        {"a calving added", [&] { calve(id_of("H2"), "2024-06-01"); }},
        {"a service moved", [&] { db().execute("UPDATE inseminations SET event_date = '2023-10-05' WHERE event_date = '2023-10-01'"); }},
        {"a birth date changed", [&] { db().execute("UPDATE animals SET birth_date = '2021-05-05' WHERE tag = 'H'"); }},
        {"a check deleted", [&] { db().execute("DELETE FROM pregnancy_checks WHERE event_date = '2023-12-20'"); }},
        {"an animal deleted", [&] { db().execute("DELETE FROM animals WHERE tag = 'C'"); }},
    };
    for (const auto& [name, change] : changes) {
        change();
        const std::vector<double> mended = figures();
        mark_store_replaced(db().path());  // forgets what was kept
        EXPECT_EQ(mended, figures()) << name;
    }
}

TEST_F(FertilityTest, AReversedPeriodHasNoFigures) {
    const FertilityReport r = HerdAnalytics(db()).fertility("2024-06-15", "2023-06-16");
    EXPECT_EQ(r.overall.calving_interval_days.count, 0);
    EXPECT_EQ(r.overall.first_service_conception.known, 0);
    EXPECT_TRUE(r.months.empty());
}

// ---- culling ----

class CullingTest : public AnalyticsTest {
  protected:
    // A cow in her first lactation, past day 305 today, whose 305-day yield is 305 * `level`.
    std::int64_t yielding_cow(const std::string& tag, double level, const std::string& repro = "pregnant") {
        const std::int64_t id = insert_animal(AnimalRow{.tag = tag, .repro_status = repro});
        calve(id, "2023-01-01");
        for (int dim : {10, 70, 130, 190, 250, 300}) milk(id, add_days("2023-01-01", dim), level);
        return id;
    }
    static std::vector<std::string> reasons(const CullingCandidate& c) {
        std::vector<std::string> out;
        for (const auto& cause : c.causes) out.push_back(culling_text(cause.reason));
        return out;
    }
};

TEST_F(CullingTest, CandidatesWithTheirReasons) {
    for (int i = 0; i < 10; ++i) yielding_cow("Y" + std::to_string(i), 20 + i);
    // Y0 has the lowest yield of ten cows of her group: the lowest tenth.
    const auto serviced = yielding_cow("S4", 25, "inseminated");
    for (const char* d : {"2023-03-01", "2023-04-01", "2023-05-01", "2023-06-01"}) insert_insemination(serviced, d);
    const auto three = yielding_cow("S3", 25, "inseminated");
    for (const char* d : {"2023-03-01", "2023-04-01", "2023-05-01"}) insert_insemination(three, d);
    insert_insemination(three, "2022-12-01");  // before her calving
    const auto pregnant = yielding_cow("P4", 25, "pregnant");
    for (const char* d : {"2023-03-01", "2023-04-01", "2023-05-01", "2023-06-01"}) insert_insemination(pregnant, d);
    const auto sick = yielding_cow("V3", 25);
    for (const char* d : {"2023-02-01", "2023-07-01", "2024-01-01"}) insert_treatment(sick, d, {}, {});
    const auto twice = yielding_cow("V2", 25);
    for (const char* d : {"2022-12-01", "2023-07-01", "2024-01-01"}) insert_treatment(twice, d, {}, {});
    const auto gone = yielding_cow("G", 1);
    dispose(gone, "2024-01-01");

    const auto candidates = HerdAnalytics(db()).culling_candidates();
    std::vector<std::string> tags;
    for (const auto& c : candidates) tags.push_back(c.tag);
    EXPECT_EQ(tags, (std::vector<std::string>{"S4", "V3", "Y0"}));
    ASSERT_EQ(candidates.size(), 3u);
    EXPECT_EQ(reasons(candidates[0]), (std::vector<std::string>{"Осеменений после отёла без стельности"}));
    EXPECT_DOUBLE_EQ(candidates[0].causes[0].value, 4.0);
    EXPECT_EQ(reasons(candidates[1]), (std::vector<std::string>{"Лечений в текущей лактации"}));
    EXPECT_DOUBLE_EQ(candidates[1].causes[0].value, 3.0);
    EXPECT_EQ(reasons(candidates[2]), (std::vector<std::string>{"Удой в нижней десятой части группы"}));
    EXPECT_DOUBLE_EQ(candidates[2].causes[0].value, 20.0 * 305);
    EXPECT_EQ(candidates[2].lactation_number, 1);
}

TEST_F(CullingTest, FewerThanTenCowsInAGroupHaveNoLowestTenth) {
    for (int i = 0; i < 9; ++i) yielding_cow("Y" + std::to_string(i), 20 + i);
    EXPECT_TRUE(HerdAnalytics(db()).culling_candidates().empty());
}

TEST_F(AnalyticsTest, AnUnreadableStoredDateLeavesOnlyItsRowOut) {
    const std::int64_t cow = insert_animal(AnimalRow{.tag = "D1"});
    calve(cow, "2024-05-16");
    milk(cow, "2024-05-26", 20);
    milk(cow, "2024-13-40", 99);
    const Lactation l = HerdAnalytics(db()).lactations().at(0);
    EXPECT_DOUBLE_EQ(*l.yield, 20.0 * 30);
}

}  // namespace
}  // namespace korvella
