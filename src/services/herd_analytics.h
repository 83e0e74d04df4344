#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "data/database.h"

namespace korvella {

// Herd figures computed from the stored events (calvings, dry-offs, control milkings,
// inseminations, pregnancy checks, treatments, disposals): lactations with their 305-day yields by
// the test interval method, the herd's average lactation curves, fertility figures and culling
// candidates. Every call reads whole tables a few times and groups the rows here; none reads per
// animal. Dates are "YYYY-MM-DD"; "today" is the program's clock.
namespace analytics {

inline constexpr int MAX_TEST_GAP_DAYS = 70;   // first test, and between two tests
inline constexpr int MIN_TEST_DIM = 5;         // earlier control milkings are not test days
inline constexpr int CURVE_CLASS_DAYS = 10;    // herd curve: one mean per 10 days in milk
inline constexpr int CURVE_CLASSES = 31;       // days 0-9 ... 300-309 (test days up to 305 only)
inline constexpr int CURVE_YEARS = 3;          // lactations calved this many years back
inline constexpr int GROUPS = 3;               // lactation groups: 1st, 2nd, 3rd and later
inline constexpr int MANY_SERVICES = 4;        // culling: inseminations since calving, not pregnant
inline constexpr int MANY_TREATMENTS = 3;      // culling: treatments in the current lactation

enum class LactationEnd { running, dry_off, calving, disposal };
enum class YieldStatus { complete, ended_early, to_date, not_computed };
enum class NotComputed { none, no_test_day, first_test_late, test_gap, no_herd_curve };

// 1, 2 or 3 (the third and every later lactation).
int lactation_group(int lactation_number);

struct TestDay {
    std::string date;
    int dim = 0;
    double yield = 0.0;
};

struct Lactation {
    std::int64_t animal_id = 0;
    std::string tag;
    int number = 0;
    std::string calving_date;
    std::optional<std::string> end_date;  // none while running
    LactationEnd end = LactationEnd::running;
    int dim = 0;                          // at the end, or today for a running lactation
    // The 305-day yield (complete / ended early) or, below day 305 of a running one, the yield to
    // date; none when not computed, with `reason`.
    YieldStatus status = YieldStatus::not_computed;
    std::optional<double> yield;
    NotComputed reason = NotComputed::none;
    // Running lactations below day 305 only; none with `projection_reason` otherwise.
    std::optional<double> projected_305;
    NotComputed projection_reason = NotComputed::none;
    std::optional<double> peak_yield;
    std::optional<int> peak_dim;
    std::vector<TestDay> test_days;  // DIM order

    int group() const { return lactation_group(number); }
};

// The herd's average test-day yield per 10-day class of days in milk, over the lactations of one
// group that calved in the last three years and have ended or passed day 305.
struct HerdCurve {
    int group = 1;
    std::array<double, CURVE_CLASSES> mean{};
    std::array<int, CURVE_CLASSES> tests{};
    int lactations = 0;

    bool empty() const;
    // The curve at a day in milk: straight lines between the class midpoints that have tests, flat
    // before the first and after the last; 0 for an empty curve.
    double at(double dim) const;
};

using HerdCurves = std::array<HerdCurve, GROUPS>;

struct CowLactations {
    std::vector<Lactation> lactations;  // by number
    HerdCurves curves;
};

// A mean over a number of animals or events; no value when there are none.
struct Figure {
    std::optional<double> value;
    int count = 0;
};

struct Rate {
    int conceived = 0;
    int known = 0;  // first services whose outcome is known
    std::optional<double> percent() const;
};

struct FertilityFigures {
    std::string start;
    std::string end;
    Figure calving_interval_days;       // by the second calving's date
    Figure days_open;                   // by the conceiving insemination's date
    Figure services_per_conception;     // by the conceiving insemination's date
    Rate first_service_conception;      // by the first insemination's date
    Figure age_at_first_calving_months; // by the first calving's date
};

struct FertilityReport {
    FertilityFigures overall;
    std::vector<FertilityFigures> months;  // each calendar month of the period, clipped to it
};

enum class CullingReason { many_services, low_yield, many_treatments };

struct CullingCause {
    CullingReason reason = CullingReason::many_services;
    double value = 0.0;  // inseminations, the 305-day (or projected) yield, treatments
};

struct CullingCandidate {
    std::int64_t animal_id = 0;
    std::string tag;
    std::string group_name;
    int lactation_number = 0;
    std::vector<CullingCause> causes;
};

struct GroupAverage {
    int group = 1;
    Figure yield_305;  // complete 305-day yields; count = lactations (one per cow in a year)
};

// The last 12 months up to today: start and end, both inclusive.
std::pair<std::string, std::string> last_twelve_months();

// Russian texts shown for the codes above (translated where shown).
const char* end_text(LactationEnd end);
const char* status_text(YieldStatus status);
const char* reason_text(NotComputed reason);
const char* culling_text(CullingReason reason);
// "1-я лактация", "2-я лактация", "3-я и старше".
const char* group_text(int group);

}  // namespace analytics

class HerdAnalytics {
  public:
    explicit HerdAnalytics(const Database& db);

    // Every animal's lactations, by tag and number, archived animals included.
    std::vector<analytics::Lactation> lactations() const;
    // Those that were running at some time in [start, end].
    std::vector<analytics::Lactation> lactations_in(const std::string& start, const std::string& end) const;
    // One animal's lactations with her test days, and the herd curves her projection comes from.
    analytics::CowLactations cow_lactations(std::int64_t animal_id) const;
    analytics::HerdCurves herd_curves() const;
    // Mean complete 305-day yield per lactation group, of lactations whose day 305 fell in the period.
    std::array<analytics::GroupAverage, analytics::GROUPS> group_averages(const std::string& start,
                                                                          const std::string& end) const;
    analytics::FertilityReport fertility(const std::string& start, const std::string& end) const;
    // Active cows with at least one reason, by tag.
    std::vector<analytics::CullingCandidate> culling_candidates() const;

  private:
    const Database& db_;
};

}  // namespace korvella
