// The cloud exchange on the generated farm of 5,000 animals: building a sync payload (status
// summary and farm snapshot, as queued in the outbox) with its size, executing an answer's phone
// commands of mixed kinds, as a sync that received them does, and the size of the database after
// 100 syncs that could not reach the server.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include <filesystem>
#include <memory>
#include <stdexcept>

#include "core/config.h"
#include "core/paths.h"
#include "data/cursor.h"
#include "domain/common.h"
#include "platform/user_data_protection.h"
#include "services/cloud.h"
#include "support/bench_farm.h"

namespace korvella::bench {
namespace {

using nlohmann::json;

FarmConfig farm_config() {
    FarmConfig config;
    config.farm_uid = "bench-farm";
    config.farm_name = "Ферма";
    config.device_id = "bench-device";
    return config;
}

void BM_StatusAndSnapshot(benchmark::State& state) {
    CloudSync cloud(default_farm().db(), farm_config());
    std::size_t bytes = 0;
    for (auto _ : state) bytes = cloud.payload_text().size();
    state.counters["payload_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_StatusAndSnapshot)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// Baseline: stepping through the rows the payload holds, each cell read once, nothing built.
void BM_PayloadRowsRead(benchmark::State& state) {
    const Database& db = default_farm().db();
    static const char* const kQueries[] = {
        "SELECT * FROM animals ORDER BY tag",
        "SELECT t.*, a.tag AS tag FROM treatments t JOIN animals a ON a.id = t.animal_id"
        " ORDER BY t.visit_date DESC, t.id DESC LIMIT 500",
        "SELECT * FROM vaccinations ORDER BY event_date DESC, id DESC LIMIT 500",
        "SELECT * FROM milk_daily ORDER BY event_date DESC LIMIT 30",
    };
    std::size_t bytes = 0;
    for (auto _ : state) {
        db.read_transaction([&](Connection& c) {
            for (const char* sql : kQueries) {
                Cursor cursor(c, sql);
                while (cursor.next())
                    for (int i = 0; i < cursor.column_count(); ++i) bytes += cursor.text(i).size();
            }
        });
    }
    benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_PayloadRowsRead)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

constexpr int kCommands = 1000;

// Six kinds in turn: control milking, treatment, vaccination, insemination, daily milk and a new
// animal. Refusals by the herd rules (an insemination of a pregnant cow) count as executed too.
json mixed_commands(const Database& db, int batch) {
    const auto cows = db.fetchall(
        "SELECT id, tag FROM animals WHERE is_disposed = 0 AND animal_type = 'cow' ORDER BY id LIMIT 1000");
    const std::string today = today_iso();
    json commands = json::array();
    for (int i = 0; i < kCommands; ++i) {
        const Row& cow = cows[static_cast<std::size_t>(i) % cows.size()];
        const std::string uuid = "bench-" + std::to_string(batch) + "-" + std::to_string(i);
        json payload;
        std::string type;
        switch (i % 6) {
            case 0:
                type = "milk_control";
                payload = {{"animal_id", cow.integer("id")},
                           {"date", add_days(today, -batch)},
                           {"morning", 9.5},
                           {"evening", 8}};
                break;
            case 1:
                type = "treatment";
                payload = {{"tag", cow.text("tag")},
                           {"date", today},
                           {"system", "mastitis"},
                           {"diagnosis", "Мастит"},
                           {"medicines", json::array({{{"name", "Пенстреп"}, {"dose", "10"}}})},
                           {"withdrawal_milk_days", 3}};
                break;
            case 2:
                type = "vaccination";
                payload = {{"tag", cow.text("tag")}, {"date", today}, {"disease", "Ящур"}, {"vaccine", "V"}};
                break;
            case 3:
                type = "insemination";
                payload = {
                    {"animal_id", std::to_string(cow.integer("id"))}, {"date", today}, {"bull", "B-1"}};
                break;
            case 4:
                type = "milk_daily";
                payload = {{"date", add_days(today, -(batch * kCommands + i))},
                           {"total_milk", 400},
                           {"realized", 400},
                           {"milking_cows", 40}};
                break;
            default:
                type = "animal_add";
                payload = {{"tag", "PH-" + uuid}, {"birth_date", today}};
                break;
        }
        commands.push_back({{"command_uuid", uuid}, {"command_type", type}, {"payload", payload}});
    }
    return commands;
}

void BM_MobileCommands(benchmark::State& state) {
    const Database& db = default_farm().db();
    CloudSync cloud(db, farm_config());
    static int batch = 0;  // new identifiers in every repetition
    for (auto _ : state) {
        state.PauseTiming();
        const json response = {{"commands", mixed_commands(db, batch++)}};
        state.ResumeTiming();
        cloud._execute_commands(response);
    }
    state.counters["commands_per_s"] =
        benchmark::Counter(static_cast<double>(kCommands) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
    state.counters["errors"] = static_cast<double>(
        db.fetchone("SELECT COUNT(*) AS n FROM mobile_command_results WHERE status = 'error'")->integer("n"));
}
BENCHMARK(BM_MobileCommands)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// One committed write on the same file, for scale: the answer's claims take one commit, then each
// command commits once (its effect with its result).
void BM_OneCommit(benchmark::State& state) {
    const Database& db = default_farm().db();
    int n = 0;
    for (auto _ : state) db.set_setting("bench_commit", std::to_string(++n));
}
BENCHMARK(BM_OneCommit)->Unit(benchmark::kMillisecond)->Iterations(50)->UseRealTime();

// The device key kept in the clear, so that signing needs no keyring.
class PlainProtector : public platform::UserDataProtector {
  public:
    std::string_view file_prefix() const override { return "BENCH1"; }
    std::string protect(std::string_view plain) override { return std::string(plain); }
    SecretBytes unprotect(std::string_view blob) override { return SecretBytes(blob); }
};

double database_bytes(const Database& db) {
    const Row pages = *db.fetchone(
        "SELECT (SELECT page_count FROM pragma_page_count()) AS pages,"
        " (SELECT page_size FROM pragma_page_size()) AS size,"
        " (SELECT freelist_count FROM pragma_freelist_count()) AS free");
    return static_cast<double>(pages.integer("pages") - pages.integer("free")) *
           static_cast<double>(pages.integer("size"));
}

// A week without the server is about 700 syncs; 100 show the growth. Each one queues the farm's
// picture and fails after its three attempts (a closed port on this computer: refused at once).
void BM_HundredFailedSyncs(benchmark::State& state) {
    GeneratedFarm& farm = default_farm();
    const Database& db = farm.db();
    override_data_root(farm.folder());
    platform::set_user_data_protector(std::make_shared<PlainProtector>());
    save_server_config("http://127.0.0.1:9", "bench-key");
    const double before = database_bytes(db);
    int failed = 0;
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i) {
            try {
                CloudSync(db, farm_config()).sync();
            } catch (const std::runtime_error&) {
                ++failed;
            }
        }
    }
    state.counters["failed_syncs"] = failed;
    state.counters["db_bytes_before"] = before;
    state.counters["db_bytes_after"] = database_bytes(db);
    state.counters["db_file_bytes_after"] = static_cast<double>(std::filesystem::file_size(farm.path()));
    state.counters["pending_rows"] = static_cast<double>(
        db.fetchone("SELECT COUNT(*) AS n FROM sync_outbox WHERE sent_at IS NULL")->integer("n"));
    db.execute("DELETE FROM sync_outbox");
}
BENCHMARK(BM_HundredFailedSyncs)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace korvella::bench

BENCHMARK_MAIN();
