// Herd analytics on the generated farm (KORVELLA_BENCH_FARM=five_years for the five-year one):
// every cow's lactations with their 305-day yields, the fertility figures of the last 12 months and
// one cow's card tab, each beside a plain read of the rows it is made from, in the same run. A card
// reads the cow's own rows and the herd curves, which are kept while the database is unchanged; the
// first card after a write makes them anew from the whole herd.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <initializer_list>

#include "services/herd_analytics.h"
#include "support/bench_farm.h"

namespace korvella::bench {
namespace {

GeneratedFarm& farm() { return default_farm(); }

constexpr const char* kAnimals =
    "SELECT id, tag, group_name, repro_status, animal_type, is_disposed, birth_date, disposed_at FROM animals";
constexpr const char* kCalvings = "SELECT animal_id, event_date FROM calvings";
constexpr const char* kDryOffs = "SELECT animal_id, event_date FROM dry_offs";
constexpr const char* kMilk = "SELECT animal_id, event_date, daily_total FROM milk_controls";
constexpr const char* kServices = "SELECT animal_id, event_date, id FROM inseminations";
constexpr const char* kChecks = "SELECT animal_id, event_date, id, result FROM pregnancy_checks";

// The rows of the queries, read by plain statements on a fresh connection, every cell fetched.
void plain_read(benchmark::State& state, std::initializer_list<const char*> queries) {
    const Database& db = farm().db();
    std::int64_t rows = 0;
    for (auto _ : state) {
        rows = 0;
        Connection c = db.connect();
        c.use_small_page_cache();
        std::size_t bytes = 0;
        for (const char* sql : queries) {
            sqlite3_stmt* stmt = nullptr;
            sqlite3_prepare_v2(c.handle(), sql, -1, &stmt, nullptr);
            const int columns = sqlite3_column_count(stmt);
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                ++rows;
                for (int i = 0; i < columns; ++i) {
                    sqlite3_column_text(stmt, i);
                    bytes += static_cast<std::size_t>(sqlite3_column_bytes(stmt, i));
                }
            }
            sqlite3_finalize(stmt);
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["rows"] = static_cast<double>(rows);
}

void BM_Lactations(benchmark::State& state) {
    HerdAnalytics analytics(farm().db());
    std::size_t count = 0, computed = 0, projected = 0;
    for (auto _ : state) {
        auto all = analytics.lactations();
        count = all.size();
        computed = projected = 0;
        for (const auto& l : all) {
            computed += l.yield.has_value();
            projected += l.projected_305.has_value();
        }
        benchmark::DoNotOptimize(all);
    }
    state.counters["lactations"] = static_cast<double>(count);
    state.counters["computed"] = static_cast<double>(computed);
    state.counters["projected"] = static_cast<double>(projected);
}

void BM_LactationsPlainRead(benchmark::State& state) { plain_read(state, {kAnimals, kCalvings, kDryOffs, kMilk}); }

void BM_Fertility(benchmark::State& state) {
    HerdAnalytics analytics(farm().db());
    const auto [start, end] = analytics::last_twelve_months();
    analytics::FertilityFigures f;
    for (auto _ : state) {
        auto report = analytics.fertility(start, end);
        f = report.overall;
        benchmark::DoNotOptimize(report);
    }
    // The figures themselves, to see that the generated farm gives sensible ones.
    state.counters["interval"] = f.calving_interval_days.value.value_or(0);
    state.counters["open"] = f.days_open.value.value_or(0);
    state.counters["spc"] = f.services_per_conception.value.value_or(0);
    state.counters["fscr"] = f.first_service_conception.percent().value_or(0);
    state.counters["first_services"] = f.first_service_conception.known;
    state.counters["afc"] = f.age_at_first_calving_months.value.value_or(0);
}

void BM_FertilityPlainRead(benchmark::State& state) { plain_read(state, {kAnimals, kCalvings, kServices, kChecks}); }

// The cow with the most calvings.
std::int64_t busiest_cow() {
    return farm()
        .db()
        .fetchone("SELECT animal_id FROM calvings GROUP BY animal_id ORDER BY COUNT(*) DESC, animal_id LIMIT 1")
        ->integer("animal_id");
}

void BM_CowLactations(benchmark::State& state) {
    HerdAnalytics analytics(farm().db());
    const std::int64_t cow = busiest_cow();
    std::size_t count = 0;
    for (auto _ : state) {
        auto card = analytics.cow_lactations(cow);
        count = card.lactations.size();
        benchmark::DoNotOptimize(card);
    }
    state.counters["lactations"] = static_cast<double>(count);
}

// The first card after a change of the database, which makes the herd curves anew.
void BM_CowLactationsAfterAWrite(benchmark::State& state) {
    HerdAnalytics analytics(farm().db());
    const std::int64_t cow = busiest_cow();
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        farm().db().set_setting("bench_analytics", std::to_string(++n));
        state.ResumeTiming();
        auto card = analytics.cow_lactations(cow);
        benchmark::DoNotOptimize(card);
    }
}

// The cow's own rows only, by the index on (animal_id, event_date) where there is one.
void BM_CowPlainRead(benchmark::State& state) {
    const std::int64_t cow = busiest_cow();
    const Database& db = farm().db();
    std::int64_t rows = 0;
    for (auto _ : state) {
        rows = 0;
        for (const char* sql : {"SELECT id, tag, birth_date, disposed_at FROM animals WHERE id = ?",
                                "SELECT animal_id, event_date FROM calvings WHERE animal_id = ?",
                                "SELECT animal_id, event_date FROM dry_offs WHERE animal_id = ?",
                                "SELECT animal_id, event_date, daily_total FROM milk_controls WHERE animal_id = ?"})
            rows += static_cast<std::int64_t>(db.fetchall(sql, {cow}).size());
    }
    state.counters["rows"] = static_cast<double>(rows);
}

void BM_CullingCandidates(benchmark::State& state) {
    HerdAnalytics analytics(farm().db());
    std::size_t count = 0;
    for (auto _ : state) {
        auto list = analytics.culling_candidates();
        count = list.size();
        benchmark::DoNotOptimize(list);
    }
    state.counters["cows"] = static_cast<double>(count);
}

}  // namespace

BENCHMARK(BM_Lactations)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LactationsPlainRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fertility)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FertilityPlainRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CowLactations)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CowLactationsAfterAWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CowPlainRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CullingCandidates)->Unit(benchmark::kMillisecond);

}  // namespace korvella::bench

BENCHMARK_MAIN();
