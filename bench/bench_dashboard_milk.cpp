// The home page's refresh and the milk page's refresh on the generated 5,000-animal farm (a year of
// monthly control milkings per cow and of daily balances; five years of them with
// KORVELLA_BENCH_FARM=five_years), offscreen. Each iteration also lets the shown window lay out and
// paint what the refresh changed. The process's peak resident memory is reported with the milk page.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QApplication>
#include <QTableWidget>
#include <memory>

#include "core/config.h"
#include "data/cursor.h"
#include "data/database.h"
#include "domain/milk.h"
#include "support/bench_farm.h"
#include "ui/shell/main_window.h"
#include "ui/milk/milk_page.h"
#include "ui/common/runtime_translate.h"

namespace korvella::bench {
namespace {

MainWindow& window() {
    static std::unique_ptr<MainWindow> instance = [] {
        ensure_offscreen_application();
        GeneratedFarm& farm = default_farm();
        qputenv("KORVELLA_DATA_ROOT", QByteArray::fromStdString(farm.folder().string()));
        set_runtime_language("uz_cyrl");
        static FarmConfig config{"uz_cyrl", "Бенчмарк", "", "", "", true};
        auto w = std::make_unique<MainWindow>(farm.db(), config);
        w->show();
        QApplication::processEvents();
        return w;
    }();
    return *instance;
}

void BM_RefreshDashboard(benchmark::State& state) {
    MainWindow& w = window();
    for (auto _ : state) {
        w.refresh_dashboard();
        QApplication::processEvents();
    }
    state.counters["tasks"] = w.dashboard().reminder_table->model()->rowCount();
}

void BM_MilkPageRefresh(benchmark::State& state) {
    MainWindow& w = window();
    auto* page = qobject_cast<MilkPage*>(w.page(QStringLiteral("milk")));
    w.show_page(1, QStringLiteral("milk"));
    QApplication::processEvents();
    for (auto _ : state) {
        page->refresh();
        QApplication::processEvents();
    }
    state.counters["control_rows"] = page->control_form().history->model()->rowCount();
    state.counters["daily_rows"] = page->daily_form().history->model()->rowCount();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The baseline of the milk page: the plain read of the rows its two histories show.
void BM_MilkRowsRead(benchmark::State& state) {
    Database& db = default_farm().db();
    std::int64_t rows = 0;
    for (auto _ : state) {
        rows = 0;
        Connection c = db.connect();
        Cursor control(c,
                       "SELECT m.id, m.event_date, a.tag, a.herd_no, m.morning, m.midday, m.evening, "
                       "m.daily_total, m.note FROM milk_controls m JOIN animals a ON a.id = m.animal_id");
        double sum = 0;
        std::size_t bytes = 0;
        while (control.next()) {
            ++rows;
            bytes += control.text(1).size() + control.text(2).size() + control.text(3).size() +
                     control.text(8).size();
            for (int column = 4; column <= 7; ++column) sum += control.real(column);
        }
        Cursor daily(c,
                     "SELECT event_date, total_milk, milking_cows, avg_per_cow, farm_use, realized, note "
                     "FROM milk_daily ORDER BY event_date DESC");
        while (daily.next()) {
            ++rows;
            bytes += daily.text(0).size() + daily.text(6).size();
            for (int column = 1; column <= 5; ++column) sum += daily.real(column);
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["rows"] = static_cast<double>(rows);
}

// A refresh after a write elsewhere in the store, which every history and figure must show.
void BM_MilkPageRefreshAfterWrite(benchmark::State& state) {
    MainWindow& w = window();
    auto* page = qobject_cast<MilkPage*>(w.page(QStringLiteral("milk")));
    w.show_page(1, QStringLiteral("milk"));
    QApplication::processEvents();
    Database& db = default_farm().db();
    for (auto _ : state) {
        state.PauseTiming();
        db.execute("INSERT OR REPLACE INTO settings (key, value) VALUES ('bench_touch', hex(randomblob(4)))");
        state.ResumeTiming();
        page->refresh();
        QApplication::processEvents();
    }
}

// A refresh after a control milking was saved (on this page or by a phone command): the cow's record
// of the day written again with other figures, so the history, the cards and the 305-day figures
// all have something to show.
void BM_MilkPageRefreshAfterControlMilking(benchmark::State& state) {
    MainWindow& w = window();
    auto* page = qobject_cast<MilkPage*>(w.page(QStringLiteral("milk")));
    w.show_page(1, QStringLiteral("milk"));
    QApplication::processEvents();
    Database& db = default_farm().db();
    const auto cow = db.fetchone(
        "SELECT animal_id FROM milk_controls m JOIN animals a ON a.id = m.animal_id "
        "WHERE a.is_disposed = 0 AND a.animal_type = 'cow' ORDER BY m.event_date DESC LIMIT 1");
    const std::int64_t animal = cow->integer("animal_id");
    const std::string day = default_farm().today();
    const MilkService milk(db);
    int turn = 0;
    for (auto _ : state) {
        state.PauseTiming();
        milk.control_milking(animal, day, 10.0 + (++turn % 7), 8.0, 0.0);
        state.ResumeTiming();
        page->refresh();
        QApplication::processEvents();
    }
}

BENCHMARK(BM_MilkRowsRead)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RefreshDashboard)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_MilkPageRefresh)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_MilkPageRefreshAfterWrite)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_MilkPageRefreshAfterControlMilking)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
}  // namespace korvella::bench

BENCHMARK_MAIN();
