// The reproduction page on the generated 5,000-animal farm, offscreen: its refresh (animal lists,
// suggestions, the page's own reminders and cards), and the merged history of every reproduction
// event, filled when its tab is shown.
#include <benchmark/benchmark.h>

#include <QTabWidget>
#include <QTableWidget>

#include "support/bench_farm.h"
#include "ui/reproduction/reproduction_page.h"

namespace korvella::bench {
namespace {

// A refresh as the page opens, on a form tab, the history left for when its tab is shown; with
// history_shown:1, a refresh while the history is on screen, which fills it at once.
void BM_ReproductionPageRefresh(benchmark::State& state) {
    ensure_offscreen_application();
    GeneratedFarm& farm = default_farm();
    ReproductionPage page(farm.db());
    page.resize(1280, 800);
    if (state.range(0) != 0) page.tabs()->setCurrentIndex(page.tabs()->count() - 1);
    for (auto _ : state) page.refresh();
    state.counters["reminders"] = page.reminders_table()->rowCount();
    state.counters["history_rows"] = page.history_table()->model()->rowCount();
}

// What the user waits for on opening the "История" tab after a refresh: the history read and filled.
void BM_ReproductionHistoryTabOpened(benchmark::State& state) {
    ensure_offscreen_application();
    GeneratedFarm& farm = default_farm();
    ReproductionPage page(farm.db());
    page.resize(1280, 800);
    QTabWidget* tabs = page.tabs();
    const int history = tabs->count() - 1;
    for (auto _ : state) {
        state.PauseTiming();
        tabs->setCurrentIndex(0);
        page.refresh();
        state.ResumeTiming();
        tabs->setCurrentIndex(history);
    }
    state.counters["history_rows"] = page.history_table()->model()->rowCount();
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

BENCHMARK(BM_ReproductionPageRefresh)
    ->ArgName("history_shown")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReproductionHistoryTabOpened)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReproductionReminders)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvella::bench

BENCHMARK_MAIN();
