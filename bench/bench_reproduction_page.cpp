// The reproduction page's refresh on the generated 5,000-animal farm, offscreen: animal lists,
// suggestions, the merged history of every reproduction event, the page's own reminders and cards.
#include <benchmark/benchmark.h>

#include <QTableWidget>

#include "support/bench_farm.h"
#include "ui/reproduction_page.h"

namespace korvella::bench {
namespace {

void BM_ReproductionPageRefresh(benchmark::State& state) {
    ensure_offscreen_application();
    GeneratedFarm& farm = default_farm();
    ReproductionPage page(farm.db());
    page.resize(1280, 800);
    for (auto _ : state) page.refresh();
    state.counters["history_rows"] = page.history_table()->rowCount();
    state.counters["reminders"] = page.reminders_table()->rowCount();
}

// The reminder computation alone: one set-based read of the active females and their latest events.
void BM_ReproductionReminders(benchmark::State& state) {
    GeneratedFarm& farm = default_farm();
    const QDate today = QDate::fromString(QString::fromStdString(farm.today()), Qt::ISODate);
    std::size_t count = 0;
    for (auto _ : state) {
        auto reminders = reproduction_reminders(farm.db(), today);
        count = reminders.size();
        benchmark::DoNotOptimize(reminders);
    }
    state.counters["reminders"] = static_cast<double>(count);
}

BENCHMARK(BM_ReproductionPageRefresh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReproductionReminders)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvella::bench

BENCHMARK_MAIN();
