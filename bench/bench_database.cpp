// Cost of the store's connection-per-operation rule against one reused connection.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "core/paths.h"
#include "data/database.h"

namespace {
namespace fs = std::filesystem;
using korvella::Connection;
using korvella::Database;

// Starts from an empty folder, so the 5,000 inserted animals get ids 1 to 5000, the range the
// lookups below walk through. A single transaction covers all the inserts.
const Database& bench_db() {
    static const fs::path root = fs::temp_directory_path() / "korvella-bench-database";
    static const Database* db = [] {
        fs::remove_all(root);
        korvella::override_data_root(root);
        auto* d = new Database();
        d->transaction([](Connection& c) {
            for (int i = 0; i < 5000; ++i)
                c.execute("INSERT INTO animals(tag, animal_type, sex, created_at, updated_at) VALUES (?, 'cow', 'female', 'x', 'x')",
                          {std::to_string(i)});
        });
        return d;
    }();
    return *db;
}

void BM_FetchOneNewConnection(benchmark::State& state) {
    const Database& db = bench_db();
    std::int64_t id = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(db.fetchone("SELECT tag FROM animals WHERE id = ?", {id}));
        // Steps through the ids and wraps: 4999 gives 5000, and 5000 gives 1, so no lookup misses.
        id = id % 5000 + 1;
    }
}
BENCHMARK(BM_FetchOneNewConnection);

void BM_FetchOneReusedConnection(benchmark::State& state) {
    // Opened once before the loop; the gap to the benchmark above is therefore the price of a
    // connection per query.
    Connection c = bench_db().connect();
    std::int64_t id = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(c.fetchone("SELECT tag FROM animals WHERE id = ?", {id}));
        id = id % 5000 + 1;
    }
}
BENCHMARK(BM_FetchOneReusedConnection);

void BM_OpenExistingDatabase(benchmark::State& state) {
    // Calling bench_db() first makes sure that the file exists and is filled before the timed
    // openings.
    const fs::path path = bench_db().path();
    for (auto _ : state) benchmark::DoNotOptimize(Database(path));
}
BENCHMARK(BM_OpenExistingDatabase)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
