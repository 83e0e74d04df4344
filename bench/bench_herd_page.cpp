// The herd page on the generated 5,000-animal farm: refresh with each filter, a search keystroke and
// a quick filter change (no read), the card of the cow with the longest history, and beside them
// their baselines: the plain SQLite read of the rows the page or the card shows.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTableView>
#include <QTableWidget>
#include <memory>

#include "core/clock.h"
#include "data/cursor.h"
#include "support/bench_farm.h"
#include "ui/common/animal_ui.h"
#include "ui/herd/herd_page.h"
#include "ui/common/runtime_translate.h"

namespace korvella::bench {
namespace {

// Picked by the benchmark argument; the DenseRange(0, 6) at the registration has to match these
// seven entries.
const char* const kQuickCodes[] = {"ready_insemination", "pregnancy_check", "dry_off", "calving",
                                   "problematic",        "vet_control",     "fresh"};

// One page serves every refresh benchmark, so its filters and rows carry over from one to the
// next. The application must exist before the first widget is created.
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
    // The blockers silence the three controls until this function returns, when they are released
    // by their destructors.
    const QSignalBlocker s(p.search()), q(p.quick_filter()), a(p.archive());
    p.search()->setText(search);
    // A code that the box does not hold gives index -1, which leaves nothing selected.
    p.quick_filter()->setCurrentIndex(p.quick_filter()->findData(quick));
    p.archive()->setChecked(archive);
}

void time_refresh(benchmark::State& state, const QString& search, const QString& quick, bool archive) {
    set_view(search, quick, archive);
    for (auto _ : state) page().refresh();
    state.counters["rows"] = page().model()->rowCount();
    set_view({}, {}, false);
}

// Steps through every cell of a query's rows, nothing kept; the count of rows.
std::int64_t step_rows(Connection& c, const char* sql, const Params& params) {
    Cursor cursor(c, sql, params);
    std::int64_t rows = 0;
    while (cursor.next()) {
        for (int column = 0; column < cursor.column_count(); ++column) benchmark::DoNotOptimize(cursor.text(column));
        ++rows;
    }
    return rows;
}

// Baseline of a refresh: the animals and the running withdrawals, read as the page reads them.
void BM_BaselineHerdRows(benchmark::State& state) {
    Database& db = default_farm().db();
    const std::string today = clock::today_iso();
    std::int64_t rows = 0;
    for (auto _ : state)
        db.read_transaction([&](Connection& c) {
            rows = step_rows(c,
                             "SELECT id, tag, animal_type, sex, birth_date, breed, herd_no, group_name, "
                             "mother_tag, father_tag, repro_status, milk_status, problematic, vet_control, "
                             "is_disposed, last_calving_date FROM animals WHERE is_disposed = 0 ORDER BY tag",
                             {});
            step_rows(c,
                      "SELECT DISTINCT animal_id FROM treatments "
                      "WHERE (milk_until IS NOT NULL AND milk_until <> '' AND milk_until >= ?) "
                      "OR (meat_until IS NOT NULL AND meat_until <> '' AND meat_until >= ?)",
                      {today, today});
        });
    state.counters["rows"] = static_cast<double>(rows);
}

// One keystroke each: the search typed letter by letter, then cleared.
void BM_SearchKeystroke(benchmark::State& state) {
    set_view({}, {}, false);
    page().refresh();
    const QString word = QStringLiteral("голштин");
    int typed = 0;
    for (auto _ : state) {
        typed = (typed + 1) % (word.size() + 1);
        page().search()->setText(word.left(typed));
    }
    page().search()->clear();
}

// A quick filter chosen and then "all" again, after its first use has read what it needs.
void BM_QuickFilterChange(benchmark::State& state) {
    const char* code = kQuickCodes[state.range(0)];
    state.SetLabel(code);
    set_view({}, {}, false);
    page().refresh();
    QComboBox* quick = page().quick_filter();
    const int chosen = quick->findData(QString::fromUtf8(code));
    quick->setCurrentIndex(chosen);
    quick->setCurrentIndex(0);
    for (auto _ : state) quick->setCurrentIndex(quick->currentIndex() == 0 ? chosen : 0);
    quick->setCurrentIndex(0);
}

// The first choice of a quick filter after a refresh, which reads what the filter needs.
void BM_QuickFilterFirstUse(benchmark::State& state) {
    const char* code = kQuickCodes[state.range(0)];
    state.SetLabel(code);
    QComboBox* quick = page().quick_filter();
    const int chosen = quick->findData(QString::fromUtf8(code));
    for (auto _ : state) {
        state.PauseTiming();
        set_view({}, {}, false);
        page().refresh();
        state.ResumeTiming();
        quick->setCurrentIndex(chosen);
    }
    quick->setCurrentIndex(0);
}

void BM_RefreshAll(benchmark::State& state) { time_refresh(state, {}, {}, false); }
void BM_RefreshSearch(benchmark::State& state) { time_refresh(state, QStringLiteral("голштин"), {}, false); }
void BM_RefreshArchive(benchmark::State& state) { time_refresh(state, {}, {}, true); }

void BM_RefreshQuick(benchmark::State& state) {
    const char* code = kQuickCodes[state.range(0)];
    state.SetLabel(code);
    time_refresh(state, {}, QString::fromUtf8(code), false);
}

// The share of a refresh spent re-sorting the 5,000 rows by the header.
void BM_TableSortOnly(benchmark::State& state) {
    set_view({}, {}, false);
    page().refresh();
    const int rows = page().model()->rowCount();
    int turn = 0;
    for (auto _ : state) {
        page().table()->sortByColumn(0, ++turn % 2 ? Qt::AscendingOrder : Qt::DescendingOrder);
        benchmark::DoNotOptimize(rows);
    }
}

std::int64_t longest_history(const Database& db) {
    return db.fetchone("SELECT animal_id, COUNT(*) AS n FROM animal_history GROUP BY animal_id "
                       "ORDER BY n DESC LIMIT 1")
        ->integer("animal_id");
}

// Baseline of the card: the rows of its tabs, read by the animal.
void BM_BaselineCardRows(benchmark::State& state) {
    Database& db = default_farm().db();
    const std::int64_t id = longest_history(db);
    const char* const queries[] = {
        "SELECT * FROM animals WHERE id = ?",
        "SELECT event_date, method, inseminator, bull_tag, note FROM inseminations WHERE animal_id = ?",
        "SELECT event_date, result, next_check_date, note FROM pregnancy_checks WHERE animal_id = ?",
        "SELECT event_date, note FROM dry_offs WHERE animal_id = ?",
        "SELECT event_date, event_time, ease, calf_count, note FROM calvings WHERE animal_id = ?",
        "SELECT event_date, morning, midday, evening, daily_total, note FROM milk_controls WHERE animal_id = ?",
        "SELECT visit_date, disease_system, diagnosis, milk_until, meat_until, outcome FROM treatments "
        "WHERE animal_id = ?",
        "SELECT v.event_date, v.disease, v.vaccine, v.lot, v.responsible, v.note FROM vaccinations v "
        "JOIN animal_vaccinations av ON av.vaccination_id = v.id WHERE av.animal_id = ?",
        "SELECT event_date, disposal_type, reason, note FROM disposals WHERE animal_id = ?",
        "SELECT event_date, event_type, details_json FROM animal_history WHERE animal_id = ?",
    };
    std::int64_t rows = 0;
    for (auto _ : state)
        db.read_transaction([&](Connection& c) {
            rows = 0;
            for (const char* sql : queries) rows += step_rows(c, sql, {id});
        });
    state.counters["rows"] = static_cast<double>(rows);
}

void BM_OpenLongestCard(benchmark::State& state) {
    ensure_offscreen_application();
    Database& db = default_farm().db();
    const auto id = longest_history(db);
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

BENCHMARK(BM_BaselineHerdRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshSearch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshArchive)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshQuick)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuickFilterChange)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuickFilterFirstUse)->DenseRange(0, 6)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableSortOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineCardRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenLongestCard)->Unit(benchmark::kMillisecond);

}  // namespace korvella::bench

BENCHMARK_MAIN();
