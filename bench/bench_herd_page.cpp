// The herd page on the generated 5,000-animal farm: refresh with each filter that changes what is
// read, and the card of the cow with the longest history.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTableWidget>
#include <memory>

#include "support/bench_farm.h"
#include "ui/common/animal_ui.h"
#include "ui/herd/herd_page.h"
#include "ui/common/runtime_translate.h"

namespace korvella::bench {
namespace {

HerdPage& page() {
    static std::unique_ptr<HerdPage> herd = [] {
        ensure_offscreen_application();
        set_runtime_language("ru");
        auto p = std::make_unique<HerdPage>(default_farm().db());
        p->resize(1400, 860);
        return p;
    }();
    return *herd;
}

// Sets the filters without triggering a refresh, so that only the timed refresh reads.
void set_view(const QString& search, const QString& quick, bool archive) {
    HerdPage& p = page();
    const QSignalBlocker s(p.search()), q(p.quick_filter()), a(p.archive());
    p.search()->setText(search);
    p.quick_filter()->setCurrentIndex(p.quick_filter()->findData(quick));
    p.archive()->setChecked(archive);
}

void time_refresh(benchmark::State& state, const QString& search, const QString& quick, bool archive) {
    set_view(search, quick, archive);
    for (auto _ : state) page().refresh();
    state.counters["rows"] = page().table()->rowCount();
    set_view({}, {}, false);
}

void BM_RefreshAll(benchmark::State& state) { time_refresh(state, {}, {}, false); }
void BM_RefreshSearch(benchmark::State& state) { time_refresh(state, QStringLiteral("голштин"), {}, false); }
void BM_RefreshArchive(benchmark::State& state) { time_refresh(state, {}, {}, true); }

const char* const kQuickCodes[] = {"ready_insemination", "pregnancy_check", "dry_off", "calving",
                                   "problematic",        "vet_control",     "fresh"};

void BM_RefreshQuick(benchmark::State& state) {
    const char* code = kQuickCodes[state.range(0)];
    state.SetLabel(code);
    time_refresh(state, {}, QString::fromUtf8(code), false);
}

// The share of a refresh spent re-sorting the 5,000 rows by the header.
void BM_TableSortOnly(benchmark::State& state) {
    set_view({}, {}, false);
    page().refresh();
    const int rows = page().table()->rowCount();
    for (auto _ : state) {
        page().table()->sortItems(0, Qt::DescendingOrder);
        benchmark::DoNotOptimize(rows);
    }
}

void BM_OpenLongestCard(benchmark::State& state) {
    ensure_offscreen_application();
    Database& db = default_farm().db();
    const auto id = db.fetchone(
                          "SELECT animal_id, COUNT(*) AS n FROM animal_history GROUP BY animal_id "
                          "ORDER BY n DESC LIMIT 1")
                        ->integer("animal_id");
    std::size_t rows = 0;
    for (auto _ : state) {
        AnimalCardDialog card(db, id);
        rows = static_cast<std::size_t>(card.findChildren<QTableWidget*>().size());
        benchmark::DoNotOptimize(rows);
    }
    state.counters["history"] = static_cast<double>(
        db.fetchone("SELECT COUNT(*) AS n FROM animal_history WHERE animal_id = ?", {id})->integer("n"));
}

}  // namespace

BENCHMARK(BM_RefreshAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshSearch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshArchive)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshQuick)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableSortOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenLongestCard)->Unit(benchmark::kMillisecond);

}  // namespace korvella::bench

BENCHMARK_MAIN();
