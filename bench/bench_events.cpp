// A year of herd events recorded through the services on a generated farm of 5,000 active
// animals: inseminations, pregnancy checks, dry-offs, calvings with their calves, treatments and
// whole-herd vaccinations, each one transaction as the pages make them. Also the time of one
// whole-herd vaccination on its own.
#include <QDate>
#include <QDateTime>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <queue>
#include <random>
#include <vector>

#include "constants.h"
#include "core/clock.h"
#include "data/database.h"
#include "domain/reproduction.h"
#include "domain/vet.h"
#include "support/farm_generator.h"

namespace korvella::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Day 0 of the simulation. Event days are offsets from it, so day 1 is 2024-06-16.
constexpr const char* kFarmToday = "2024-06-15";

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The values index both kKindNames and the tallies, so a new kind needs a name at the same
// position and a larger tally array.
enum class Kind { inseminate, check, dry_off, calving, treatment, vaccination };
constexpr const char* kKindNames[] = {"insemination", "pregnancy check", "dry-off",
                                      "calving",      "treatment",       "whole-herd vaccination"};

struct Event {
    int day = 0;
    std::int64_t seq = 0;  // keeps events of one day in the order they were planned
    Kind kind = Kind::inseminate;
    std::int64_t animal = 0;
    // With std::greater this turns the priority queue into a smallest-first one: the earliest day
    // comes out on top, and on one day the lower seq.
    bool operator>(const Event& o) const { return day != o.day ? day > o.day : seq > o.seq; }
};

// The time covers refused events as well as recorded ones, so the average is taken over both.
struct Tally {
    int done = 0;
    int refused = 0;
    double ms = 0;
};

// Simulates the year with a queue of dated events. plan() puts in the starting events, run() takes
// them out in date order, and record() carries each one out and may queue its follow-ups. Call
// plan() before run(), which ends at once on an empty queue, and report() last.
class Year {
  public:
    explicit Year(const Database& db) : db_(db), repro_(db), vet_(db), rng_(305) {}

    void plan() {
        const auto females = db_.fetchall(
            "SELECT id FROM animals WHERE is_disposed = 0 AND sex = 'female' "
            "AND animal_type IN ('cow', 'heifer', 'pregnant_heifer') ORDER BY id");
        // One first insemination per female on a random day; her checks, dry-off and calving are
        // queued later from the outcome of each step.
        for (const auto& r : females) push(uniform(1, 365), Kind::inseminate, r.integer("id"));
        const auto all = db_.fetchall("SELECT id FROM animals WHERE is_disposed = 0 ORDER BY id");
        // Animals are drawn with repetition, so one may be treated several times. The upper bound
        // is size - 1, which needs at least one active animal.
        for (int i = 0; i < 2500; ++i)
            push(uniform(1, 365), Kind::treatment,
                 all[static_cast<std::size_t>(uniform(0, static_cast<int>(all.size()) - 1))].integer("id"));
        // The animal id is a filler here, since the vaccination branch of record() does not read
        // it.
        push(60, Kind::vaccination, 0);
        push(240, Kind::vaccination, 0);
    }

    void run() {
        while (!queue_.empty()) {
            const Event e = queue_.top();
            queue_.pop();
            // Follow-ups are queued without a look at the calendar, and the year is cut off here.
            // Events past day 365 are dropped uncounted, and as they are not carried out they add
            // nothing more to the queue.
            if (e.day > 365) continue;
            const std::string date = add_days(kFarmToday, e.day);
            // Each event is entered on its own day, so heifers age as the year goes by.
            clock::pin(QDateTime(QDate::fromString(QString::fromStdString(date), Qt::ISODate), QTime(12, 0)));
            Tally& t = tallies_[static_cast<std::size_t>(e.kind)];
            const auto start = Clock::now();
            try {
                // In record() follow-ups are queued after the service call, so a refused event
                // plans nothing further: a refused insemination leads to no pregnancy check.
                // Exceptions other than DomainError leave the loop and end the run.
                record(e, date);
                ++t.done;
            } catch (const DomainError&) {
                ++t.refused;
            }
            t.ms += ms_since(start);
        }
    }

    void report(double total_ms) const {
        int done = 0;
        int refused = 0;
        for (std::size_t k = 0; k < tallies_.size(); ++k) {
            const Tally& t = tallies_[k];
            done += t.done;
            refused += t.refused;
            // The guard avoids a division by zero for a kind that never came up, which then shows
            // 0.0 ms.
            std::printf("  %-24s %6d recorded, %5d refused, %8.3f ms each\n", kKindNames[k], t.done,
                        t.refused, t.done + t.refused ? t.ms / (t.done + t.refused) : 0.0);
        }
        std::printf("  calves created: %d\n", calves_);
        std::printf("year of events: %d recorded + %d refused in %.1f s = %.0f events per second\n", done,
                    refused, total_ms / 1000.0, (done + refused) / (total_ms / 1000.0));
    }

  private:
    // Both bounds are included: uniform(0, 3) yields 0, 1, 2 or 3.
    int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

    // The growing number places a newly planned event after those already queued for the same day.
    void push(int day, Kind kind, std::int64_t animal) { queue_.push(Event{day, ++seq_, kind, animal}); }

    void record(const Event& e, const std::string& date) {
        switch (e.kind) {
            case Kind::inseminate:
                // Zero is one of four equally likely draws, so about three quarters are natural.
                repro_.inseminate(e.animal, date, uniform(0, 3) ? "natural" : "synchronization", "Tech",
                                  "B" + std::to_string(uniform(1, 30)), "L1");
                push(e.day + PREGNANCY_CHECK_DAYS, Kind::check, e.animal);
                break;
            case Kind::check: {
                // Rolls 1 to 7 mean pregnant, 8 and 9 open, and 10 doubtful: 70, 20 and 10
                // percent.
                const int roll = uniform(1, 10);
                const char* result = roll <= 7 ? "pregnant" : roll <= 9 ? "open" : "doubtful";
                repro_.pregnancy_check(e.animal, date, result);
                if (roll <= 7) {
                    push(e.day + 190, Kind::dry_off, e.animal);
                    // Gestation is counted from the insemination, and the first check comes
                    // PREGNANCY_CHECK_DAYS after it. Taking those days off again puts the calving
                    // at insemination day + GESTATION_DAYS.
                    push(e.day + GESTATION_DAYS - PREGNANCY_CHECK_DAYS, Kind::calving, e.animal);
                } else if (roll <= 9) {
                    push(e.day + 21, Kind::inseminate, e.animal);
                } else {
                    // A doubtful result queues another check with a fresh roll, so this can repeat
                    // until the answer is clear or the year ends.
                    push(e.day + DOUBTFUL_RECHECK_DAYS, Kind::check, e.animal);
                }
                break;
            }
            case Kind::dry_off:
                repro_.dry_off(e.animal, date, "Herdsman");
                break;
            case Kind::calving: {
                std::vector<CalfInput> calves;
                // One calving in fifty, on average, has twins.
                const int n = uniform(1, 50) == 1 ? 2 : 1;
                for (int i = 0; i < n; ++i) {
                    // About one calf in thirty is stillborn. It gets an empty tag and uses up no
                    // tag number. The last value runs from 30.0 to 45.0 in steps of 0.1.
                    const bool alive = uniform(1, 30) != 1;
                    calves.emplace_back(alive ? "Y" + std::to_string(++calf_tags_) : "",
                                        uniform(0, 1) ? "female" : "male", alive,
                                        30.0 + uniform(0, 150) / 10.0);
                }
                // Counts the ids that the service returns, not the calves passed in. No event is
                // queued after a calving, so this chain of events ends here.
                calves_ += static_cast<int>(
                    repro_.calving(e.animal, date, "05:30", "normal", calves).calf_ids.size());
                break;
            }
            case Kind::treatment: {
                std::vector<DrugRecord> drugs;
                // The number of drugs, 0 to 3, is drawn once when the loop starts.
                for (int i = uniform(0, 3); i > 0; --i)
                    drugs.push_back({"Drug " + std::to_string(uniform(1, 40)), "10", "ml", "im", "3 days"});
                const int pick = uniform(0, 4);  // 0: no outcome yet
                // Picks 1 to 4 become indexes 0 to 3, so the outcome list must hold at least four
                // entries.
                const std::string outcome(pick == 0 ? std::string_view() : TREATMENT_OUTCOMES[static_cast<std::size_t>(pick - 1)]);
                vet_.treatment(e.animal, date,
                               std::string(DISEASE_SYSTEMS[static_cast<std::size_t>(uniform(0, 6))]),
                               "Diagnosis", drugs, uniform(0, 5), uniform(0, 30), "Vet", outcome);
                break;
            }
            case Kind::vaccination:
                vet_.vaccination(date, "Ящур", "Vac", "L7", "Vet", "all", std::nullopt, "", "",
                                 add_days(date, 180));
                break;
        }
    }

    // Held by reference, so the database must outlive this object; run() declares it first.
    const Database& db_;
    ReproductionService repro_;
    VetService vet_;
    std::mt19937 rng_;
    std::priority_queue<Event, std::vector<Event>, std::greater<>> queue_;
    std::int64_t seq_ = 0;
    std::array<Tally, 6> tallies_{};
    int calf_tags_ = 0;
    int calves_ = 0;
};

// Times the same vaccination several times and reports the spread. At least one round is needed,
// because the median, front and back are read from the list without a check.
void whole_herd_vaccinations(const Database& db, int rounds) {
    const VetService vet(db);
    std::vector<double> times;
    int animals = 0;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        animals = vet.vaccination(kFarmToday, "Бруцеллёз", "Vac", "L1", "Vet", "all", std::nullopt, "", "",
                                  "2024-12-15")
                      .animals;
        times.push_back(ms_since(start));
    }
    // Sorting makes the middle element the median: with 5 runs that is index 2.
    std::sort(times.begin(), times.end());
    std::printf(
        "whole-herd vaccination of %d animals: median %.1f ms, best %.1f ms, worst %.1f ms (%d runs)\n",
        animals, times[times.size() / 2], times.front(), times.back(), rounds);
}

// Works in a folder with a random suffix, so runs side by side do not share a database, and
// removes it after success and failure alike. The return value is the exit status of the process.
int run(const fs::path& base) {
    const fs::path folder = base / ("korvella-bench-events-" + std::to_string(std::random_device()()));
    fs::create_directories(folder);
    int status = 0;
    try {
        // The clock is pinned before the database is opened and filled, so that both steps see the
        // farm's own day instead of the real date.
        clock::pin(QDateTime(QDate::fromString(kFarmToday, Qt::ISODate), QTime(9, 0)));
        // Local to the try block, so the database object is gone before its folder is deleted
        // below.
        const Database db(folder / "korvella305.db");
        FarmOptions options;
        options.today = kFarmToday;
        const FarmSummary farm = generate_farm(db, options);
        std::printf("farm: %lld animals, %lld active, %lld history entries\n",
                    static_cast<long long>(farm.animals), static_cast<long long>(farm.active),
                    static_cast<long long>(farm.history));

        // Runs ahead of the year, while the clock still stands at the farm's day; year.run() moves
        // it forward with each event.
        whole_herd_vaccinations(db, 5);

        Year year(db);
        year.plan();
        // Started after plan(), which keeps the planning queries out of the total.
        const auto start = Clock::now();
        year.run();
        year.report(ms_since(start));
        const auto history = db.fetchone("SELECT COUNT(*) AS n FROM animal_history");
        std::printf("history entries at the end: %lld\n", static_cast<long long>(history->integer("n")));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_events failed: %s\n", e.what());
        status = 1;
    }
    std::error_code ec;
    // The error-code form does not throw, so a failed cleanup leaves the status as it is.
    fs::remove_all(folder, ec);
    return status;
}

}  // namespace
}  // namespace korvella::bench

// The optional argument is the folder for the database (default: the temporary folder), so that
// a run on a memory file system shows the services' own cost apart from the disk's commits.
int main(int argc, char** argv) {
    return korvella::bench::run(argc > 1 ? std::filesystem::path(argv[1])
                                         : std::filesystem::temp_directory_path());
}
