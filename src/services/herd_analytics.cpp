/*
 * Computes lactation yields, herd curves, group averages, fertility figures and culling candidates
 * from the stored events. Rows are loaded into a Herd, with dates as day numbers and sorted event
 * lists per animal. Each calving becomes a Work that points into that Herd; settled lactations
 * form the curves, which then project the running ones to day 305. Curves, averages and fertility
 * keep their last result and otherwise compute from one shared herd, while the full lactation list
 * and the culling list read a herd of their own. The shared parts sit behind mutexes and need the
 * caller's read transaction.
 */
#include "services/herd_analytics.h"

#include <QDate>
#include <algorithm>
#include <array>
#include <climits>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "constants.h"
#include "core/clock.h"
#include "data/cursor.h"
#include "data/table_changes.h"
#include "data/stored_date.h"

namespace korvella {

namespace analytics {

// Arrays here are indexed by group - 1, which relies on the result lying in 1..GROUPS. Later
// lactations share the last group, and a number below 1 falls into the first.
int lactation_group(int lactation_number) { return std::clamp(lactation_number, 1, GROUPS); }

namespace {

// A class mean is taken to hold at the middle of its days. Dividing by 2.0 keeps the half day of
// an odd width: with a width of 5, class 0 would sit at 2.5.
double class_midpoint(int k) { return k * CURVE_CLASS_DAYS + CURVE_CLASS_DAYS / 2.0; }

}  // namespace

bool HerdCurve::empty() const {
    return std::all_of(tests.begin(), tests.end(), [](int n) { return n == 0; });
}

// Joins the class means by straight lines and stays flat before the first and after the last class
// that has tests. Classes without tests are skipped, so the line spans them; an empty curve gives
// 0. Means of 30 at day 45 and 24 at day 75 give 30 + (24 - 30) * 10 / 30 = 28 at day 55.
double HerdCurve::at(double dim) const {
    int before = -1;
    for (int k = 0; k < CURVE_CLASSES; ++k) {
        if (tests[k] == 0) continue;
        if (class_midpoint(k) >= dim) {
            if (before < 0) return mean[k];
            const double x0 = class_midpoint(before), x1 = class_midpoint(k);
            return mean[before] + (mean[k] - mean[before]) * (dim - x0) / (x1 - x0);
        }
        before = k;
    }
    return before < 0 ? 0.0 : mean[before];
}

// With no known outcome there is no rate, which is not the same as 0 %. Three conceptions of eight
// known give 37.5.
std::optional<double> Rate::percent() const {
    if (known == 0) return std::nullopt;
    return 100.0 * conceived / known;
}

// Both ends belong to the period, hence the added day: on 15 March it starts on 16 March of the
// year before. Qt moves a missing day to the end of the month, so 29 February leads back to 28
// February and the period starts on 1 March.
std::pair<std::string, std::string> last_twelve_months() {
    const QDate today = clock::local_now().date();
    return {format_stored_date(today.addMonths(-12).addDays(1)), format_stored_date(today)};
}

// The switches over enums here have no default label, so a compiler that warns about unhandled
// enumerators points at one added later.
const char* end_text(LactationEnd end) {
    switch (end) {
        case LactationEnd::running: return "Идёт";
        case LactationEnd::dry_off: return "Запуск";
        case LactationEnd::calving: return "Отёл";
        case LactationEnd::disposal: return "Выбытие";
    }
    return "";
}

const char* status_text(YieldStatus status) {
    switch (status) {
        case YieldStatus::complete: return "Полная";
        case YieldStatus::ended_early: return "Завершена досрочно";
        case YieldStatus::to_date: return "На сегодня";
        case YieldStatus::not_computed: return "Не рассчитан";
    }
    return "";
}

const char* reason_text(NotComputed reason) {
    switch (reason) {
        case NotComputed::none: return "";
        case NotComputed::no_test_day: return "Нет контрольных доений";
        // The day counts in this text and the next are literal, while tim() tests against
        // MAX_TEST_GAP_DAYS; a change to that constant has to be repeated here.
        case NotComputed::first_test_late: return "Первое контрольное доение позже 70-го дня";
        case NotComputed::test_gap: return "Между контрольными доениями больше 70 дней";
        case NotComputed::no_herd_curve: return "Нет кривой стада для этой группы";
    }
    return "";
}

const char* culling_text(CullingReason reason) {
    switch (reason) {
        case CullingReason::many_services: return "Осеменений после отёла без стельности";
        case CullingReason::low_yield: return "Удой в нижней десятой части группы";
        case CullingReason::many_treatments: return "Лечений в текущей лактации";
    }
    return "";
}

const char* group_text(int group) {
    switch (group) {
        case 1: return "1-я лактация";
        case 2: return "2-я лактация";
        default: return "3-я и старше";
    }
}

}  // namespace analytics

namespace {

using namespace analytics;

// Dates as day numbers, so that differences are days.
using Day = int;
// Bounds for a missing date: kNever compares later and kAlways earlier than a real day. They are
// for comparing only, as a difference with one of them can overflow int.
constexpr Day kNever = INT_MAX;
constexpr Day kAlways = INT_MIN;

std::optional<Day> day_of(std::string_view text) {
    const auto date = read_stored_date(text);
    if (!date) return std::nullopt;
    // Julian day numbers of present-day dates are near 2.46 million, so the narrowing to int loses
    // nothing.
    return static_cast<Day>(date->toJulianDay());
}

std::string date_text(Day day) { return format_stored_date(QDate::fromJulianDay(day)); }

Day today() { return static_cast<Day>(clock::local_now().date().toJulianDay()); }

Day required_day(const std::string& text) { return static_cast<Day>(stored_date(text).toJulianDay()); }

struct Test {
    Day day;
    double yield;
};

// The id orders two services of one day, so that the sorted list, and with it the count of
// services up to conception, comes out the same each time.
struct Service {
    Day day;
    std::int64_t id;
};

// Both flags are false for any other result, so neither can be derived from the other.
struct Check {
    Day day;
    std::int64_t id;
    bool pregnant;
    bool open;
};

// One animal's rows. A row whose stored date cannot be read is left out: it cannot be placed in
// time, and one bad record must not hide the whole herd's figures.
struct Animal {
    // Herd::mend() writes 0 here to mark an animal for removal, so 0 must not be a real id.
    std::int64_t id = 0;
    std::string tag;
    std::string group_name;
    std::string repro_status;
    bool active_cow = false;
    std::optional<Day> birth;
    std::optional<Day> disposed;
    std::vector<Day> calvings;  // distinct dates: twins entered as two calvings are one lactation
    std::vector<Day> dry_offs;
    std::vector<Test> tests;
    std::vector<Service> services;
    std::vector<Check> checks;
    std::vector<Day> treatments;
};

// Which tables a computation reads besides the animals and calvings, and whether for one animal
// only.
struct Reads {
    bool milk = false;  // with the dry-offs: the lactations
    bool services = false;
    bool checks = false;
    bool treatments = false;
    std::optional<std::int64_t> only{};
};

// Holds the animals in a vector and finds them through a map from id to position. Positions
// survive growth of the vector, pointers from find() do not; removing an animal shifts the
// positions, so the map is then rebuilt.
class Herd {
  public:
    std::vector<Animal> animals;

    Animal* find(std::int64_t id) {
        const auto it = index_.find(id);
        return it == index_.end() ? nullptr : &animals[it->second];
    }

    void load(Connection& c, const Reads& reads) {
        // The animals have to come first, because each() drops rows whose animal is not in the
        // index. Meant for an empty Herd: a second load would add the animals again.
        load_animals(c, reads.only);
        each(c, reads, "SELECT animal_id, event_date FROM calvings",
             "SELECT animal_id, event_date FROM calvings WHERE animal_id = ?1",
             [](Animal& a, Cursor& q) { push_day(a.calvings, q.text(1)); });
        load_rows(c, reads);
    }

    // Reads for every animal the rows `more` names besides the animals and calvings it holds.
    void add_rows(Connection& c, const Reads& more) { load_rows(c, more); }

    // Reads the animals `ids` again with what `reads` names: changed ones in place, new ones
    // added, those gone taken out.
    void mend(Connection& c, Reads reads, const std::vector<std::int64_t>& ids) {
        bool removed = false;
        // Each id is read into a small Herd of its own, which ends up with one animal or none.
        // Compared with what is kept, that tells a changed animal from a new one and from one that
        // is gone.
        for (const std::int64_t id : ids) {
            reads.only = id;
            Herd one;
            one.load(c, reads);
            Animal* kept = find(id);
            if (!one.animals.empty() && kept) {
                *kept = std::move(one.animals.front());
            } else if (!one.animals.empty()) {
                // Recorded before the push, while size() is still the position the new animal will
                // get.
                index_.emplace(id, animals.size());
                animals.push_back(std::move(one.animals.front()));
            } else if (kept) {
                // Only marked for now: erasing at once would shift the positions that the lookups
                // of the remaining ids rely on.
                kept->id = 0;
                removed = true;
            }
        }
        if (!removed) return;
        std::erase_if(animals, [](const Animal& a) { return a.id == 0; });
        index_.clear();
        for (std::size_t i = 0; i < animals.size(); ++i) index_.emplace(animals[i].id, i);
    }

  private:
    std::unordered_map<std::int64_t, std::size_t> index_;

    // The rows of what `reads` names besides the animals and calvings.
    void load_rows(Connection& c, const Reads& reads) {
        if (reads.milk) {
            each(c, reads, "SELECT animal_id, event_date FROM dry_offs",
                 "SELECT animal_id, event_date FROM dry_offs WHERE animal_id = ?1",
                 [](Animal& a, Cursor& q) { push_day(a.dry_offs, q.text(1)); });
            each(c, reads, "SELECT animal_id, event_date, daily_total FROM milk_controls",
                 "SELECT animal_id, event_date, daily_total FROM milk_controls WHERE animal_id = ?1",
                 [](Animal& a, Cursor& q) {
                     if (const auto d = day_of(q.text(1))) a.tests.push_back({*d, q.real(2)});
                 });
        }
        if (reads.services)
            each(c, reads, "SELECT animal_id, event_date, id FROM inseminations",
                 "SELECT animal_id, event_date, id FROM inseminations WHERE animal_id = ?1",
                 [](Animal& a, Cursor& q) {
                     if (const auto d = day_of(q.text(1))) a.services.push_back({*d, q.integer(2)});
                 });
        if (reads.checks)
            each(c, reads, "SELECT animal_id, event_date, id, result FROM pregnancy_checks",
                 "SELECT animal_id, event_date, id, result FROM pregnancy_checks WHERE animal_id = ?1",
                 [](Animal& a, Cursor& q) {
                     const std::string_view result = q.text(3);
                     if (const auto d = day_of(q.text(1)))
                         a.checks.push_back({*d, q.integer(2), result == "pregnant", result == "open"});
                 });
        if (reads.treatments)
            each(c, reads, "SELECT animal_id, visit_date FROM treatments",
                 "SELECT animal_id, visit_date FROM treatments WHERE animal_id = ?1",
                 [](Animal& a, Cursor& q) { push_day(a.treatments, q.text(1)); });
        // The queries give no order, so it is made here, and the binary searches further down
        // depend on it. Lists that were already sorted go through again unchanged when rows of
        // another kind are added.
        for (Animal& a : animals) {
            sort_rows(a);
            fit(a);  // a kept herd holds no room to grow
        }
    }

    void load_animals(Connection& c, const std::optional<std::int64_t>& only) {
        static constexpr std::string_view kAll =
            "SELECT id, tag, group_name, repro_status, animal_type, is_disposed, birth_date, disposed_at "
            "FROM animals";
        static constexpr std::string_view kOne =
            "SELECT id, tag, group_name, repro_status, animal_type, is_disposed, birth_date, disposed_at "
            "FROM animals WHERE id = ?1";
        Cursor q(c, only ? kOne : kAll, only ? Params{*only} : Params{});
        while (q.next()) {
            index_.emplace(q.integer(0), animals.size());
            Animal& a = animals.emplace_back();
            a.id = q.integer(0);
            a.tag = q.text(1);
            a.group_name = q.text(2);
            a.repro_status = q.text(3);
            const bool disposed = q.integer(5) != 0;
            a.active_cow = !disposed && q.text(4) == "cow";
            a.birth = day_of(q.text(6));
            // The date is read only while the animal counts as disposed, so one left in the row of
            // an animal that is not disposed does not end its lactation.
            if (disposed) a.disposed = day_of(q.text(7));
        }
    }

    template <class OnRow>
    void each(Connection& c, const Reads& reads, std::string_view all, std::string_view one, OnRow on_row) {
        // The two query texts must list the same columns in the same order, with the animal's id
        // first, since the callbacks read by position.
        Cursor q(c, reads.only ? one : all, reads.only ? Params{*reads.only} : Params{});
        while (q.next())
            if (Animal* a = find(q.integer(0))) on_row(*a, q);
    }

    static void push_day(std::vector<Day>& days, std::string_view text) {
        if (const auto d = day_of(text)) days.push_back(*d);
    }

    static void fit(Animal& a) {
        a.calvings.shrink_to_fit();
        a.dry_offs.shrink_to_fit();
        a.tests.shrink_to_fit();
        a.services.shrink_to_fit();
        a.checks.shrink_to_fit();
        a.treatments.shrink_to_fit();
    }

    static void sort_rows(Animal& a) {
        std::sort(a.calvings.begin(), a.calvings.end());
        // unique() removes only neighbours, so it needs the sort above it. The other lists keep
        // their repeats: two treatments on one day count as two.
        a.calvings.erase(std::unique(a.calvings.begin(), a.calvings.end()), a.calvings.end());
        std::sort(a.dry_offs.begin(), a.dry_offs.end());
        std::sort(a.tests.begin(), a.tests.end(), [](const Test& x, const Test& y) { return x.day < y.day; });
        const auto by_day_id = [](const auto& x, const auto& y) {
            return x.day != y.day ? x.day < y.day : x.id < y.id;
        };
        std::sort(a.services.begin(), a.services.end(), by_day_id);
        std::sort(a.checks.begin(), a.checks.end(), by_day_id);
        std::sort(a.treatments.begin(), a.treatments.end());
    }
};

// One transaction covers all the queries, so the animals and their events come from the same state
// of the store.
Herd read_herd(const Database& db, const Reads& reads) {
    Herd herd;
    db.read_transaction([&](Connection& c) {
        c.use_small_page_cache();
        herd.load(c, reads);
    });
    return herd;
}

// ---- lactations ----

// A lactation while it is computed: its test days are a range of the animal's tests.
struct Work {
    // Points into Herd::animals. The herd must outlive its Works and must not be mended or
    // extended while they are in use.
    const Animal* animal = nullptr;
    Day calving = 0;
    // The range is [first, last) in the animal's whole test list, and empty when both are equal.
    // dim() and yield() take an index into that list, not one counted from the lactation's own
    // first test.
    std::size_t first = 0;
    std::size_t last = 0;
    int e = 0;  // the day the yield is integrated to
    Lactation out;

    std::size_t size() const { return last - first; }
    int dim(std::size_t i) const { return animal->tests[i].day - calving; }
    double yield(std::size_t i) const { return animal->tests[i].yield; }
};

// Holds either a value or the reason why there is none.
struct Integral {
    std::optional<double> value;
    NotComputed reason = NotComputed::none;
};

// The test interval method over days 0..e: flat at the first test from day 0, straight between
// tests, flat after the last; a test interval that runs past e is cut there by interpolation.
Integral tim(const Work& w, int e) {
    // The first obstacle met is the one reported. Past this line there is at least one test, which
    // the reads of w.first below need.
    if (w.size() == 0) return {std::nullopt, NotComputed::no_test_day};
    if (w.dim(w.first) > MAX_TEST_GAP_DAYS) return {std::nullopt, NotComputed::first_test_late};
    // An interval that starts on or after day e cannot change the yield, so its width does not
    // matter. One that runs across e is still judged by its full width.
    for (std::size_t i = w.first; i + 1 < w.last && w.dim(i) < e; ++i)
        if (w.dim(i + 1) - w.dim(i) > MAX_TEST_GAP_DAYS) return {std::nullopt, NotComputed::test_gap};
    // Leaving here when e is not past the first test means that e lies beyond that test in all
    // that follows.
    if (e <= w.dim(w.first)) return {w.yield(w.first) * std::max(e, 0)};
    // Tests of 20 on day 10 and 30 on day 40 with e = 60 give 20 * 10 = 200, then 25 * 30 = 750,
    // then 30 * 20 = 600, in all 1550. With e = 25 the second interval is cut: at_e is 20 + 10 *
    // 15 / 30 = 25, which adds 22.5 * 15 = 337.5 to the 200.
    double sum = w.yield(w.first) * w.dim(w.first);
    for (std::size_t i = w.first; i + 1 < w.last; ++i) {
        const int t0 = w.dim(i), t1 = w.dim(i + 1);
        const double m0 = w.yield(i), m1 = w.yield(i + 1);
        // The division is sound even with two tests on one day: t0 is before e here and t1 is not,
        // so they differ.
        if (t1 >= e) {
            const double at_e = m0 + (m1 - m0) * (e - t0) / (t1 - t0);
            return {sum + (m0 + at_e) / 2.0 * (e - t0)};
        }
        sum += (m0 + m1) / 2.0 * (t1 - t0);
    }
    const std::size_t n = w.last - 1;
    return {sum + w.yield(n) * (e - w.dim(n))};
}

// The first event after `calving` that ends its lactation; ties go to the dry-off, then the calving.
std::pair<Day, LactationEnd> lactation_end(const Animal& a, std::size_t i) {
    const Day calving = a.calvings[i];
    std::pair<Day, LactationEnd> end{kNever, LactationEnd::running};
    // upper_bound() passes over a dry-off on the calving day itself. The one it finds may lie
    // beyond the next calving, in which case the test below replaces it.
    const auto dry = std::upper_bound(a.dry_offs.begin(), a.dry_offs.end(), calving);
    if (dry != a.dry_offs.end()) end = {*dry, LactationEnd::dry_off};
    if (i + 1 < a.calvings.size() && a.calvings[i + 1] < end.first)
        end = {a.calvings[i + 1], LactationEnd::calving};
    // A disposal recorded before the calving still ends the lactation, on its first day.
    if (a.disposed && std::max(*a.disposed, calving) < end.first)
        end = {std::max(*a.disposed, calving), LactationEnd::disposal};
    return end;
}

// Returns the number of tests when none is that late. lactation() uses it for both ends of its
// range, so the day given for the second end is excluded.
std::size_t first_test_from(const Animal& a, Day day) {
    return static_cast<std::size_t>(
        std::lower_bound(a.tests.begin(), a.tests.end(), day, [](const Test& t, Day d) { return t.day < d; }) -
        a.tests.begin());
}

Work lactation(const Animal& a, std::size_t i, Day now) {
    Work w;
    w.animal = &a;
    w.calving = a.calvings[i];
    Lactation& l = w.out;
    l.animal_id = a.id;
    l.tag = a.tag;
    // The number is the position among the distinct calvings on record, so a calving that was not
    // entered is not counted.
    l.number = static_cast<int>(i) + 1;
    l.calving_date = date_text(w.calving);
    const auto [end, why] = lactation_end(a, i);
    l.end = why;
    const bool running = why == LactationEnd::running;
    // A running lactation keeps an empty end date, which lactations_in() takes as open.
    if (!running) l.end_date = date_text(end);
    l.dim = (running ? now : end) - w.calving;
    // Test days: from day 5, before the end; a running lactation's up to today.
    w.first = first_test_from(a, w.calving + MIN_TEST_DIM);
    // The second end is excluded, so now + 1 lets a test of today in. The max() keeps the range
    // from turning round when the lactation ended before its first permitted test day.
    w.last = std::max(w.first, first_test_from(a, running ? now + 1 : end));

    const bool reached_305 = l.dim >= LACTATION_TARGET_DAYS;
    // A calving dated after today makes dim negative; the yield then spans no days.
    w.e = std::min(LACTATION_TARGET_DAYS, std::max(l.dim, 0));
    const Integral integral = tim(w, w.e);
    l.yield = integral.value;
    l.reason = integral.reason;
    // Reaching day 305 counts as complete whether or not the lactation still runs. One that
    // stopped on day 280 is ended_early, and one still running on day 280 is to_date.
    l.status = !integral.value  ? YieldStatus::not_computed
               : reached_305    ? YieldStatus::complete
               : running        ? YieldStatus::to_date
                                : YieldStatus::ended_early;
    // The whole range is searched, also past day 305. Of equal highest tests the earliest gives
    // the peak day.
    for (std::size_t t = w.first; t < w.last; ++t)
        if (!l.peak_yield || w.yield(t) > *l.peak_yield) {
            l.peak_yield = w.yield(t);
            l.peak_dim = w.dim(t);
        }
    return w;
}

// An animal's lactations come out oldest first. culling_candidates() depends on that to find the
// latest.
std::vector<Work> herd_lactations(const Herd& herd, Day now) {
    std::vector<Work> all;
    for (const Animal& a : herd.animals)
        for (std::size_t i = 0; i < a.calvings.size(); ++i) all.push_back(lactation(a, i, now));
    return all;
}

// Takes recent lactations that have ended or passed day 305. A younger running one would lend the
// curve its early days only, and it is itself projected from that curve.
bool curve_source(const Work& w, Day since) {
    return w.calving >= since &&
           (w.out.end != LactationEnd::running || w.out.dim >= LACTATION_TARGET_DAYS);
}

HerdCurves make_curves(const std::vector<Work>& all, Day now) {
    HerdCurves curves;
    std::array<std::array<double, CURVE_CLASSES>, GROUPS> sums{};
    for (int g = 0; g < GROUPS; ++g) curves[g].group = g + 1;
    const Day since = static_cast<Day>(QDate::fromJulianDay(now).addYears(-CURVE_YEARS).toJulianDay());
    for (const Work& w : all) {
        if (!curve_source(w, since)) continue;
        const int g = w.out.group() - 1;
        // Makes a lactation count once however many tests it adds, and not at all when it has none
        // up to day 305.
        bool counted = false;
        for (std::size_t t = w.first; t < w.last && w.dim(t) <= LACTATION_TARGET_DAYS; ++t) {
            // Whole-number division finds the class: with a width of 10, day 37 falls into class
            // 3. The loop stops after day 305, so CURVE_CLASSES has to cover that day for k to
            // stay inside the arrays.
            const int k = w.dim(t) / CURVE_CLASS_DAYS;
            sums[g][k] += w.yield(t);
            ++curves[g].tests[k];
            counted = true;
        }
        curves[g].lactations += counted;
    }
    // A class without tests is passed over, which avoids a division by zero; HerdCurve::at()
    // recognises it by its zero count.
    for (int g = 0; g < GROUPS; ++g)
        for (int k = 0; k < CURVE_CLASSES; ++k)
            if (curves[g].tests[k] > 0) curves[g].mean[k] = sums[g][k] / curves[g].tests[k];
    return curves;
}

// The herd curve's integral from day 0 to each day up to 305, by whole days.
struct CurveTable {
    // Entry d holds the area under the curve from day 0 to day d, summed by trapezoids. The area
    // between two days is then one subtraction: a flat curve of 25 has 2500 at day 100 and 7625 at
    // day 305, so 5125 between them. Both days must lie in 0..305.
    std::array<double, LACTATION_TARGET_DAYS + 1> from_zero{};

    explicit CurveTable(const HerdCurve& curve) {
        double previous = curve.at(0);
        for (int d = 1; d <= LACTATION_TARGET_DAYS; ++d) {
            const double value = curve.at(d);
            from_zero[d] = from_zero[d - 1] + (previous + value) / 2.0;
            previous = value;
        }
    }
    double between(int a, int b) const { return from_zero[b] - from_zero[a]; }
};

// A running lactation below day 305: to date, then the herd curve of its group to day 305, scaled
// to the cow's last test against the curve on that day.
void project(Work& w, const HerdCurves& curves, const std::array<std::optional<CurveTable>, GROUPS>& tables) {
    Lactation& l = w.out;
    // This status implies a computed yield and at least one test, so reading *l.yield and the test
    // at last - 1 below is valid.
    if (l.status != YieldStatus::to_date) return;
    const int g = l.group() - 1;
    const double at_last = curves[g].at(w.dim(w.last - 1));
    // An empty curve gives 0 here as well. The test also keeps the division below from a zero
    // divisor.
    if (!tables[g] || at_last <= 0.0) {
        l.projection_reason = NotComputed::no_herd_curve;
        return;
    }
    // A last test of 24 where the curve stands at 20 gives a level of 1.2. With a yield to date of
    // 5000 and a curve area of 3000 for the remaining days, the projection is 5000 + 1.2 * 3000 =
    // 8600.
    const double level = w.yield(w.last - 1) / at_last;
    l.projected_305 = *l.yield + level * tables[g]->between(w.e, LACTATION_TARGET_DAYS);
}

void project_all(std::vector<Work>& works, const HerdCurves& curves) {
    // Each table takes a pass over 305 days, so it is made once per group and not once per cow. A
    // group with an empty curve has none, which project() reports as no_herd_curve.
    std::array<std::optional<CurveTable>, GROUPS> tables;
    for (int g = 0; g < GROUPS; ++g)
        if (!curves[g].empty()) tables[g].emplace(curves[g]);
    // A running lactation without a yield to date cannot be projected either, and the reason for
    // the one is handed on as the reason for the other.
    for (Work& w : works) {
        if (w.out.status == YieldStatus::to_date) project(w, curves, tables);
        else if (w.out.end == LactationEnd::running && !w.out.yield && w.out.dim < LACTATION_TARGET_DAYS)
            w.out.projection_reason = w.out.reason;
    }
}

// Copies the test days out of the herd, since a Work holds only indexes into it. Must run before
// w.out is moved away.
void keep_tests(Work& w) {
    for (std::size_t t = w.first; t < w.last; ++t)
        w.out.test_days.push_back({date_text(w.animal->tests[t].day), w.dim(t), w.yield(t)});
}

std::vector<Lactation> results(std::vector<Work>&& works) {
    std::vector<Lactation> out;
    out.reserve(works.size());
    for (Work& w : works) out.push_back(std::move(w.out));
    // Tags compare as text, so "10" comes before "9". The stable sort keeps the herd's order for
    // two animals that share a tag and a number.
    std::stable_sort(out.begin(), out.end(), [](const Lactation& x, const Lactation& y) {
        return x.tag != y.tag ? x.tag < y.tag : x.number < y.number;
    });
    return out;
}

std::vector<Work> projected_lactations(const Herd& herd, Day now) {
    std::vector<Work> works = herd_lactations(herd, now);
    project_all(works, make_curves(works, now));
    return works;
}

// The tables whose rows a herd read with `reads` holds, besides the animals.
std::vector<std::string_view> tables_of(const Reads& reads) {
    // Has to name the tables that load_rows() reads for the same flags. If one is missing here,
    // the kept herd does not notice changes to it. The animals table is tested separately.
    std::vector<std::string_view> tables = {"calvings"};
    if (reads.milk) tables.insert(tables.end(), {"dry_offs", "milk_controls"});
    if (reads.services) tables.push_back("inseminations");
    if (reads.checks) tables.push_back("pregnancy_checks");
    if (reads.treatments) tables.push_back("treatments");
    return tables;
}

// A herd kept between calls and mended animal by animal after a change: the milk page, the
// reproduction page and every card want the herd's figures after each save, and reading five years
// of events again each time would cost more than all else they do. One herd serves them all, each
// kind of row read the first time a computation needs it.
class KeptHerd {
  public:
    // `use(herd)` on the herd, with at least the rows `needs` names, as the store seen through `c`
    // holds it; the caller holds a read transaction.
    template <class Use>
    auto with(Connection& c, const std::filesystem::path& path, const Reads& needs, Use use) {
        // Held until `use` returns, because another thread could otherwise mend the herd while it
        // is being read. The mutex is not recursive, so `use` must not come back to with().
        const std::lock_guard lock(mutex_);
        const auto stamp = store_stamp(c, path);
        if (!stamp || !kept_ || kept_->path != path) {
            reload(c, path, stamp, needs);
        } else {
            const StoreChanges changes = changes_between(path, kept_->stamp, *stamp);
            const std::vector<std::string_view> tables = tables_of(kept_->reads);
            // A change to other tables costs nothing here beyond moving the stamp.
            if (changes.touches("animals") || std::any_of(tables.begin(), tables.end(), [&](std::string_view t) {
                    return changes.touches(t);
                })) {
                // A row gone from a table no longer tells whose it was.
                const auto ids = changes.deletes_from_any(tables) ? std::nullopt : changed_animals(c, changes, tables);
                // Without a list of ids the herd is read anew with the kinds of rows it already
                // held, not only those needed now.
                if (ids)
                    kept_->herd.mend(c, kept_->reads, *ids);
                else
                    reload(c, path, stamp, kept_->reads);
            }
            kept_->stamp = *stamp;
            // Runs after the mending, because rows are attached only to animals already in the
            // herd: those of a new cow would be dropped if they were read first.
            add_missing(c, needs);
        }
        return use(kept_->herd);
    }

  private:
    struct Kept {
        std::filesystem::path path;
        StoreStamp stamp;
        Reads reads;
        Herd herd;
    };

    void reload(Connection& c, const std::filesystem::path& path, const std::optional<StoreStamp>& stamp,
                const Reads& reads) {
        // The new herd is filled aside and put in place whole, so a read that throws leaves the
        // previous one as it was.
        Herd herd;
        herd.load(c, reads);
        kept_ = Kept{path, stamp.value_or(StoreStamp{}), reads, std::move(herd)};
        // Without a stamp nothing tells when it goes stale: used once, read again next time.
        if (!stamp) kept_->path.clear();
    }

    void add_missing(Connection& c, const Reads& needs) {
        Reads& has = kept_->reads;
        // Asks only for kinds not held yet. Reading a held kind again would append its rows a
        // second time and count each event twice.
        const Reads missing{.milk = needs.milk && !has.milk,
                            .services = needs.services && !has.services,
                            .checks = needs.checks && !has.checks,
                            .treatments = needs.treatments && !has.treatments};
        if (!missing.milk && !missing.services && !missing.checks && !missing.treatments) return;
        kept_->herd.add_rows(c, missing);
        has.milk = has.milk || missing.milk;
        has.services = has.services || missing.services;
        has.checks = has.checks || missing.checks;
        has.treatments = has.treatments || missing.treatments;
    }

    std::mutex mutex_;
    std::optional<Kept> kept_;
};

KeptHerd& kept_herd() {
    static KeptHerd kept;
    return kept;
}

// The herd curves, the group averages and the fertility figures read whole tables, which takes
// longer than all else a card or a page reads. They change only with the tables they are made from,
// so the last one of each kind is kept with the store's stamp and what it was asked for, and made
// again when either differs. The caller holds a read transaction.
template <class Result, class Key, class Compute>
Result remembered(Connection& c, const std::filesystem::path& path, const Key& key, Compute compute) {
    struct Kept {
        std::filesystem::path path;
        StoreStamp stamp;
        Key key;
        Result result;
    };
    // These statics exist once per instantiation. The lambdas passed as `compute` each have a type
    // of their own, so the curves, the averages and the fertility report do not push each other
    // out.
    static std::mutex mutex;
    static std::optional<Kept> kept;

    const auto stamp = store_stamp(c, path);
    {
        const std::lock_guard lock(mutex);
        // One list of tables serves all the kinds of result, so a new treatment also discards
        // curves that do not depend on it. That costs a computation but does not give a stale
        // figure.
        if (stamp && kept && kept->path == path && kept->key == key &&
            !changes_between(path, kept->stamp, *stamp)
                 .touches_any({"animals", "calvings", "dry_offs", "milk_controls", "inseminations",
                               "pregnancy_checks", "treatments"})) {
            kept->stamp = *stamp;
            return kept->result;
        }
    }
    // Computed without the lock, so that a long computation does not block other readers. Two
    // threads may do the same work, and the one that finishes last leaves its result.
    Result result = compute();
    const std::lock_guard lock(mutex);
    if (stamp) kept = Kept{path, *stamp, key, result};
    return result;
}

HerdCurves curves_of(Connection& c, const std::filesystem::path& path, Day now) {
    // The day is the key because curves move with the date even in an unchanged store: old
    // calvings drop out and running lactations pass day 305.
    return remembered<HerdCurves>(c, path, now, [&] {
        return kept_herd().with(c, path, {.milk = true},
                                [&](const Herd& herd) { return make_curves(herd_lactations(herd, now), now); });
    });
}

// ---- fertility ----

struct Observations {
    // The day in each pair decides which period the value falls into: the calving for intervals
    // and age, the conceiving service for days open and services, the service itself for
    // first_service. Gathered once, they serve any number of periods.
    std::vector<std::pair<Day, double>> calving_interval, days_open, services, age;
    std::vector<std::pair<Day, bool>> first_service;
};

using ServiceIt = std::vector<Service>::const_iterator;

// The conceiving insemination of the services [begin, end) after a calving (or, before the first
// calving, of a heifer): the last one 260-300 days before the calving that follows, else the last
// one before the latest "pregnant" check that has one before it.
ServiceIt conceiving(const Animal& a, ServiceIt begin, ServiceIt end, Day from, Day next_calving) {
    // Walking back from the latest service, the distance to the calving only grows, so the search
    // stops beyond 300 days. With services 310, 290 and 100 days before it, the one at 100 is
    // passed over and the one at 290 returned.
    if (next_calving != kNever)
        for (auto s = end; s != begin;) {
            --s;
            const int before = next_calving - s->day;
            if (before >= 260 && before <= 300) return s;
            if (before > 300) break;
        }
    for (auto c = a.checks.rbegin(); c != a.checks.rend(); ++c) {
        // Walks from the latest check back. One on or after the next calving belongs to a later
        // cycle, and at one no later than `from` the cycle's own checks are used up.
        if (!c->pregnant || c->day >= next_calving) continue;
        if (c->day <= from) break;
        // Finds the first service on or after the check day, so the one before it is strictly
        // earlier than the check. If there is none, an earlier check is tried.
        const auto after = std::lower_bound(begin, end, c->day, [](const Service& s, Day d) { return s.day < d; });
        if (after != begin) return std::prev(after);
    }
    return end;
}

// Whether a first service that did not conceive is known to have failed: another service followed
// it, a calving closed the cycle, or an "open" check came after it. A doubtful check tells nothing.
bool failed(const Animal& a, ServiceIt first, ServiceIt end, Day next_calving) {
    // The first service also fails by this test when conceiving() chose a later one, since another
    // then follows it.
    if (std::next(first) != end || next_calving != kNever) return true;
    return std::any_of(a.checks.begin(), a.checks.end(),
                       [&](const Check& c) { return c.open && c.day > first->day; });
}

void observe(const Animal& a, Observations& o) {
    const auto& calvings = a.calvings;
    for (std::size_t j = 1; j < calvings.size(); ++j)
        o.calving_interval.emplace_back(calvings[j], calvings[j] - calvings[j - 1]);
    if (a.birth && !calvings.empty())
        o.age.emplace_back(calvings[0],
                           whole_months(QDate::fromJulianDay(*a.birth), QDate::fromJulianDay(calvings[0])));
    // Cycle k runs from calving k - 1 up to calving k. Cycle 0 is the time before the first
    // calving and the last one is still open, so two calvings make three cycles. A service on a
    // calving day belongs to the cycle that begins there.
    for (std::size_t k = 0; k <= calvings.size(); ++k) {
        const Day from = k == 0 ? kAlways : calvings[k - 1];
        const Day next = k < calvings.size() ? calvings[k] : kNever;
        const auto by_day = [](const Service& s, Day d) { return s.day < d; };
        const auto begin = std::lower_bound(a.services.begin(), a.services.end(), from, by_day);
        const auto end = std::lower_bound(begin, a.services.end(), next, by_day);
        if (begin == end) continue;
        const auto hit = conceiving(a, begin, end, from, next);
        // Cycle 0 has no calving to count from, and its `from` is kAlways, which must not enter a
        // subtraction. A calving on day 1000 with services on days 1060 and 1085, the second
        // conceiving, gives 85 days open and 2 services.
        if (hit != end && k > 0) {
            o.days_open.emplace_back(hit->day, hit->day - from);
            o.services.emplace_back(hit->day, static_cast<double>(hit - begin + 1));
        }
        // When neither branch applies, the outcome is still unknown and the service stays out of
        // the rate altogether, rather than lowering it.
        if (hit == begin) o.first_service.emplace_back(begin->day, true);
        else if (failed(a, begin, end, next)) o.first_service.emplace_back(begin->day, false);
    }
}

// Both ends of the period count. Without a value in it the count stays 0 and nothing is divided.
Figure mean_in(const std::vector<std::pair<Day, double>>& values, Day from, Day to) {
    Figure f;
    double sum = 0.0;
    for (const auto& [day, value] : values)
        if (day >= from && day <= to) {
            sum += value;
            ++f.count;
        }
    if (f.count > 0) f.value = sum / f.count;
    return f;
}

FertilityFigures figures_in(const Observations& o, Day from, Day to) {
    FertilityFigures f;
    f.start = date_text(from);
    f.end = date_text(to);
    f.calving_interval_days = mean_in(o.calving_interval, from, to);
    f.days_open = mean_in(o.days_open, from, to);
    f.services_per_conception = mean_in(o.services, from, to);
    f.age_at_first_calving_months = mean_in(o.age, from, to);
    for (const auto& [day, conceived] : o.first_service)
        if (day >= from && day <= to) {
            ++f.first_service_conception.known;
            f.first_service_conception.conceived += conceived;
        }
    return f;
}

// ---- culling ----

std::size_t count_from(const std::vector<Day>& days, Day from) {
    // Needs the days in ascending order, as sort_rows() leaves them.
    return static_cast<std::size_t>(days.end() - std::lower_bound(days.begin(), days.end(), from));
}

// A yield to date covers fewer days than the others, so its projection is used instead, which may
// be missing. A lactation that ended early enters with what it gave.
std::optional<double> yield_305(const Lactation& l) {
    return l.status == YieldStatus::to_date ? l.projected_305 : l.yield;
}

std::array<GroupAverage, GROUPS> averages_of(const std::vector<Work>& works, Day from, Day to) {
    std::array<GroupAverage, GROUPS> averages;
    std::array<double, GROUPS> sums{};
    for (int g = 0; g < GROUPS; ++g) averages[g].group = g + 1;
    for (const Work& w : works) {
        // A lactation belongs to the period in which its day 305 falls, not to that of its
        // calving. The complete status also ensures that the yield read below exists.
        const Day day_305 = w.calving + LACTATION_TARGET_DAYS;
        if (w.out.status != YieldStatus::complete || day_305 < from || day_305 > to) continue;
        const int g = w.out.group() - 1;
        sums[g] += *w.out.yield;
        ++averages[g].yield_305.count;
    }
    for (int g = 0; g < GROUPS; ++g)
        if (averages[g].yield_305.count > 0) averages[g].yield_305.value = sums[g] / averages[g].yield_305.count;
    return averages;
}

FertilityReport fertility_of(const Herd& herd, Day from, Day to) {
    Observations o;
    for (const Animal& a : herd.animals) observe(a, o);
    FertilityReport report;
    // Taken from the observations themselves, not from the monthly means, where a month with one
    // value would weigh as much as a month with fifty.
    report.overall = figures_in(o, from, to);
    if (from > to) return report;
    QDate month = QDate::fromJulianDay(from);
    month.setDate(month.year(), month.month(), 1);
    for (; month.toJulianDay() <= to; month = month.addMonths(1)) {
        // The outer months are cut to the period: 10 January to 5 March gives 10-31 January, the
        // whole of February and 1-5 March.
        const Day first = std::max(from, static_cast<Day>(month.toJulianDay()));
        const Day last = std::min(to, static_cast<Day>(month.addMonths(1).toJulianDay()) - 1);
        report.months.push_back(figures_in(o, first, last));
    }
    return report;
}

}  // namespace

HerdAnalytics::HerdAnalytics(const Database& db) : db_(db) {}

std::vector<Lactation> HerdAnalytics::lactations() const {
    const Herd herd = read_herd(db_, {.milk = true});
    return results(projected_lactations(herd, today()));
}

std::vector<Lactation> HerdAnalytics::lactations_in(const std::string& start, const std::string& end) const {
    // All lactations are computed before any is dropped, because the curves need the whole herd.
    // The dates are compared as text, so both bounds must be written in the stored form.
    std::vector<Lactation> all = lactations();
    std::erase_if(all, [&](const Lactation& l) {
        return l.calving_date > end || (l.end_date && *l.end_date < start);
    });
    return all;
}

CowLactations HerdAnalytics::cow_lactations(std::int64_t animal_id) const {
    const Day now = today();
    CowLactations cow;
    Herd herd;
    // The cow's rows and the curves are read in one transaction and so match each other. Only this
    // animal is loaded here; the curves come from the shared herd. An id that is not found gives
    // the curves and no lactations.
    db_.read_transaction([&](Connection& c) {
        c.use_small_page_cache();
        herd.load(c, {.milk = true, .only = animal_id});
        cow.curves = curves_of(c, db_.path(), now);
    });
    std::vector<Work> works = herd_lactations(herd, now);
    project_all(works, cow.curves);
    for (Work& w : works) {
        keep_tests(w);
        cow.lactations.push_back(std::move(w.out));
    }
    return cow;
}

HerdCurves HerdAnalytics::herd_curves() const {
    return db_.read_transaction([&](Connection& c) {
        c.use_small_page_cache();
        return curves_of(c, db_.path(), today());
    });
}

std::array<GroupAverage, GROUPS> HerdAnalytics::group_averages(const std::string& start,
                                                               const std::string& end) const {
    const Day from = required_day(start), to = required_day(end), now = today();
    // The milk page shows these at every refresh; they change only with the store.
    return db_.read_transaction([&](Connection& c) {
        c.use_small_page_cache();
        // Today is part of the key because a running lactation becomes complete by reaching day
        // 305, without any change in the store.
        return remembered<std::array<GroupAverage, GROUPS>>(c, db_.path(), std::array{from, to, now}, [&] {
            return kept_herd().with(c, db_.path(), {.milk = true}, [&](const Herd& herd) {
                return averages_of(herd_lactations(herd, now), from, to);
            });
        });
    });
}

FertilityReport HerdAnalytics::fertility(const std::string& start, const std::string& end) const {
    const Day from = required_day(start), to = required_day(end);
    // The reproduction page shows these at every refresh; they change only with the store.
    return db_.read_transaction([&](Connection& c) {
        c.use_small_page_cache();
        // fertility_of() does not look at today's date, so the period alone is the key.
        return remembered<FertilityReport>(c, db_.path(), std::array{from, to}, [&] {
            return kept_herd().with(c, db_.path(), {.services = true, .checks = true},
                                    [&](const Herd& herd) { return fertility_of(herd, from, to); });
        });
    });
}

std::vector<CullingCandidate> HerdAnalytics::culling_candidates() const {
    const Day now = today();
    // The checks are not read, since pregnancy is judged by the stored status here.
    Herd herd = read_herd(db_, {.milk = true, .services = true, .treatments = true});
    std::vector<Work> works = projected_lactations(herd, now);
    // Each active cow's latest lactation, the only one that counts here.
    std::unordered_map<std::int64_t, const Lactation*> latest;
    // A later lactation overwrites an earlier one of the same cow. The pointers lead into `works`,
    // which must not grow from here on.
    for (const Work& w : works)
        if (w.animal->active_cow) latest[w.out.animal_id] = &w.out;

    std::unordered_map<std::int64_t, CullingCandidate> found;
    // Called once for each reason that applies: the first call creates the entry and later ones
    // add their cause to it. A cow without a calving gets lactation number 0.
    const auto add = [&](const Animal& a, CullingReason reason, double value) {
        CullingCandidate& c = found[a.id];
        c.animal_id = a.id;
        c.tag = a.tag;
        c.group_name = a.group_name;
        const auto l = latest.find(a.id);
        c.lactation_number = l == latest.end() ? 0 : l->second->number;
        c.causes.push_back({reason, value});
    };

    std::array<std::vector<double>, GROUPS> by_group;
    for (const auto& [id, l] : latest)
        if (const auto y = yield_305(*l)) by_group[l->group() - 1].push_back(*y);
    std::array<std::optional<double>, GROUPS> lowest_tenth;
    for (int g = 0; g < GROUPS; ++g) {
        auto& values = by_group[g];
        // A group with fewer than ten yields has no threshold. With 25 yields `tenth` is 2, so the
        // second lowest is the limit, at index 1; equal yields can put more than two cows at or
        // below it.
        const std::size_t tenth = values.size() / 10;
        if (tenth == 0) continue;
        std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(tenth - 1), values.end());
        lowest_tenth[g] = values[tenth - 1];
    }

    for (const Animal& a : herd.animals) {
        if (!a.active_cow) continue;
        // For a cow without a recorded calving all services on record count.
        const Day since = a.calvings.empty() ? kAlways : a.calvings.back();
        std::size_t services = 0;
        for (const Service& s : a.services) services += s.day >= since;
        // A dry cow is treated as pregnant, so many services do not single her out.
        const bool pregnant = a.repro_status == "pregnant" || a.repro_status == "dry";
        if (services >= MANY_SERVICES && !pregnant)
            add(a, CullingReason::many_services, static_cast<double>(services));
        const auto l = latest.find(a.id);
        if (l != latest.end()) {
            const auto y = yield_305(*l->second);
            const auto& threshold = lowest_tenth[l->second->group() - 1];
            if (y && threshold && *y <= *threshold) add(a, CullingReason::low_yield, *y);
        }
        // Without a calving there is no current lactation, so treatments are then not counted,
        // although services are.
        if (!a.calvings.empty()) {
            const std::size_t treatments = count_from(a.treatments, since);
            if (treatments >= MANY_TREATMENTS)
                add(a, CullingReason::many_treatments, static_cast<double>(treatments));
        }
    }
    std::vector<CullingCandidate> out;
    out.reserve(found.size());
    for (auto& [id, c] : found) out.push_back(std::move(c));
    // The map has no order of its own; the sort by tag, again as text, gives the list one.
    std::sort(out.begin(), out.end(), [](const auto& x, const auto& y) { return x.tag < y.tag; });
    return out;
}

}  // namespace korvella
