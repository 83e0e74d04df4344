// Backup and restore of a 50 MB database next to the scrypt derivation that both must pay for.
// Target: each operation within the time of its scrypt derivations plus one second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>

#include "core/config.h"
#include "core/paths.h"
#include "data/database.h"
#include "services/services_backup.h"

namespace {
namespace fs = std::filesystem;
using namespace korvella;

const std::string kPassword = "benchmark password 305";
// Decimal megabytes, 50,000,000 bytes, the same unit as the 1e6 divisor in the size printout of
// farm(). The product still fits in 32 unsigned bits.
constexpr std::uintmax_t kDatabaseBytes = 50u * 1000 * 1000;

// Where the benchmark data lives: everything is under root, and backup is the file that the
// restore benchmark opens again and again.
struct Farm {
    fs::path root;
    fs::path db;
    fs::path config;
    fs::path backup;
};

// A herd with years of control milkings and history entries, grown until the file holds 50 MB.
void fill(const fs::path& file) {
    const Database db(file);
    // The fixed seed starts the generator in the same state on every run.
    std::mt19937 rng(305);
    std::uniform_real_distribution<double> litres(4.0, 22.0);
    const char* events[] = {"insemination", "pregnancy_check", "calving",
                            "treatment",    "vaccination",     "milk_control"};
    const char* notes[] = {
        "", "осмотр ветврача", "повторная проверка", "перевод в группу", "отёл лёгкий", "мастит, лечение"};
    int animals = 0;
    // The existence test comes first because file_size throws for a missing file. The size is
    // looked at between transactions, so the file may pass the limit by up to one batch: 500
    // animals with 36 milkings and 36 history entries apiece, 36,500 rows.
    while (!fs::exists(file) || fs::file_size(file) < kDatabaseBytes) {
        db.transaction([&](Connection& c) {
            // The animal counter lives outside the transaction and runs on from batch to batch,
            // which keeps tags distinct: the first batch ends at UZ-100499 and the second starts
            // at UZ-100500.
            for (int i = 0; i < 500; ++i, ++animals) {
                const std::string tag = "UZ-" + std::to_string(100000 + animals);
                // The returned id links the milkings and history below to this animal. Birth dates
                // fall between 2019-01-10 and 2019-09-18, because the month digit is 1 to 9 and
                // the last day digit 0 to 8.
                const std::int64_t id = c.execute(
                    "INSERT INTO animals(tag, animal_type, sex, birth_date, breed, herd_no, group_name, "
                    "note, created_at, "
                    "updated_at) VALUES (?, 'cow', 'female', ?, 'Голштинская', ?, 'дойное', ?, ?, ?)",
                    {tag, "2019-0" + std::to_string(1 + rng() % 9) + "-1" + std::to_string(rng() % 9),
                     std::to_string(1 + rng() % 12), notes[rng() % 6], "2021-01-01 08:00:00",
                     "2024-06-01 08:00:00"});
                for (int month = 0; month < 36; ++month) {
                    // Month 0 gives 2021-01-15 and month 35 gives 2023-12-15. For month 13 the
                    // year is 2021 + 1 and the remainder 1, so the result is 2022-02-15; the zero
                    // is added for remainders 0 to 8.
                    const std::string date = std::to_string(2021 + month / 12) + "-" +
                                             (month % 12 < 9 ? "0" : "") + std::to_string(month % 12 + 1) +
                                             "-15";
                    const double m = litres(rng), d = litres(rng), e = litres(rng);
                    c.execute(
                        "INSERT INTO milk_controls(animal_id, event_date, morning, midday, evening, "
                        "daily_total, note, "
                        "created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                        {id, date, m, d, e, m + d + e, notes[rng() % 6], date + " 19:30:00"});
                    // The JSON is joined by hand without escaping, which holds because no tag or
                    // note in the lists above contains a quote or a backslash.
                    c.execute(
                        "INSERT INTO animal_history(animal_id, event_type, event_date, details_json, "
                        "created_at) "
                        "VALUES (?, ?, ?, ?, ?)",
                        {id, events[rng() % 6], date,
                         "{\"animal_tag\": \"" + tag + "\", \"litres\": " + std::to_string(m + d + e) +
                             ", \"note\": \"" + notes[rng() % 6] + "\", \"by\": \"оператор " +
                             std::to_string(rng() % 40) + "\"}",
                         date + " 19:30:00"});
                }
            }
        });
    }
}

const Farm& farm() {
    // Built by the first caller, before its timing loop, and then shared. The object is never
    // deleted, so nothing of it is torn down at exit.
    static const Farm* f = [] {
        auto* farm = new Farm;
        farm->root = fs::temp_directory_path() / "korvella-bench-backup";
        // Must come before the default paths are asked for, so that they are taken under the
        // benchmark folder.
        override_data_root(farm->root);
        farm->db = default_database_path();
        farm->config = default_config_path();
        // A farm left by an earlier run is used again; generating one takes a while.
        std::error_code ec;
        // On failure file_size returns the largest value of its type, which is not below the
        // limit, so a missing file is caught by the error code alone. The call stands on the left
        // so that the code is set before it is read.
        if (fs::file_size(farm->db, ec) < kDatabaseBytes || ec) {
            fs::remove_all(farm->root);
            ensure_directories();
            fill(farm->db);
        }
        verify_database(farm->db);
        // Written on every run, also when the database is reused, because the backup made next
        // takes this file in.
        save_config(FarmConfig{"ru", "Ферма", "Иванова", "4f0c8f4e-2a7b-4c1d-9e3f-5a6b7c8d9e0f",
                               "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d", true},
                    farm->config);
        farm->backup = create_backup(farm->root / "source.k305backup", kPassword, farm->db, farm->config);
        std::fprintf(stderr, "database %.1f MB, backup %.1f MB\n",
                     static_cast<double>(fs::file_size(farm->db)) / 1e6,
                     static_cast<double>(fs::file_size(farm->backup)) / 1e6);
        return farm;
    }();
    return *f;
}

void BM_Scrypt(benchmark::State& state) {
    const std::string salt(16, 's');
    for (auto _ : state) benchmark::DoNotOptimize(backup_detail::derive_key(kPassword, salt));
}
BENCHMARK(BM_Scrypt)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_VerifyDatabase(benchmark::State& state) {
    const Farm& f = farm();
    for (auto _ : state) verify_database(f.db);
}
BENCHMARK(BM_VerifyDatabase)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// One scrypt derivation.
void BM_CreateBackup(benchmark::State& state) {
    const Farm& f = farm();
    const fs::path out = f.root / "bench.k305backup";
    for (auto _ : state) {
        create_backup(out, kPassword, f.db, f.config);
        state.PauseTiming();
        // Removing the output with the clock stopped lets each iteration write a new file.
        fs::remove(out);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CreateBackup)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Two scrypt derivations: one to open the backup, one for the safety copy of the current data.
void BM_RestoreBackup(benchmark::State& state) {
    const Farm& f = farm();
    const fs::path safety = f.root / "safety";
    for (auto _ : state) {
        // The backup was made from this same database and configuration, so a restore puts equal
        // data back and the next iteration starts from the same contents.
        restore_backup(f.backup, kPassword, f.db, f.config, safety);
        state.PauseTiming();
        fs::remove_all(safety);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RestoreBackup)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
