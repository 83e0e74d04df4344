// Reminders on a farm of 5,000 active animals, against a plain read of the rows they come from,
// and the cost of opening the database (schema check and automatic statuses included).
#include <benchmark/benchmark.h>

#include <filesystem>

#include "data/database.h"
#include "support/bench_farm.h"
#include "support/plain_read.h"

namespace korvella::bench {
namespace {

namespace fs = std::filesystem;

constexpr const char* kToday = "2024-06-15";

GeneratedFarm& farm() { return default_farm(); }

void BM_Reminders(benchmark::State& state) {
    const Database& db = farm().db();
    std::size_t count = 0;
    for (auto _ : state) {
        auto list = db.reminders(std::string(kToday));
        count = list.size();
        benchmark::DoNotOptimize(list);
    }
    state.counters["reminders"] = static_cast<double>(count);
}

// The rows the reminders are made from, every cell fetched by plain queries (no joins, no grouping):
// with fresh_connection:1 on a new connection, as before; with 0 in a read transaction of the
// database, as the reminders themselves are read.
void BM_RawRead(benchmark::State& state) {
    static const char* const queries[] = {
        "SELECT id, tag, animal_type, sex, birth_date, milk_status, repro_status, vet_control, "
        "last_calving_date "
        "FROM animals WHERE is_disposed = 0",
        "SELECT id, animal_id, event_date FROM inseminations",
        "SELECT id, animal_id, event_date, result, next_check_date FROM pregnancy_checks",
        "SELECT id, animal_id, milk_until, meat_until FROM treatments "
        "WHERE milk_until IS NOT NULL OR meat_until IS NOT NULL",
        "SELECT disease, planned_date FROM vaccination_plans WHERE completed = 0",
    };
    const Database& db = farm().db();
    const bool fresh = state.range(0) != 0;
    PlainReadResult read;
    for (auto _ : state) {
        if (fresh) {
            Connection c = db.connect();
            read = plain_read(c, queries);
        } else {
            read = db.read_transaction([](Connection& c) { return plain_read(c, queries); });
        }
        benchmark::DoNotOptimize(read.bytes);
    }
    state.counters["rows"] = static_cast<double>(read.rows);
}

void BM_OpenDatabase(benchmark::State& state) {
    const fs::path path = farm().path();
    for (auto _ : state) {
        Database db(path);
        benchmark::DoNotOptimize(&db);
    }
}

void BM_NormalizeAutomaticStatuses(benchmark::State& state) {
    const Database& db = farm().db();
    for (auto _ : state) db.normalize_automatic_statuses();
}

BENCHMARK(BM_Reminders)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawRead)->ArgName("fresh_connection")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenDatabase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NormalizeAutomaticStatuses)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvella::bench

BENCHMARK_MAIN();
