// The reproduction page on the generated 5,000-animal farm, offscreen: its refresh (animal lists,
// suggestions, the page's own reminders and cards), and the merged history of every reproduction
// event, filled when its tab is shown.
#include <benchmark/benchmark.h>

#include <QAbstractItemModel>
#include <QTabWidget>
#include <QTableView>

#include "domain/reproduction.h"
#include "support/bench_farm.h"
#include "support/plain_read.h"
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
    state.counters["reminders"] = page.reminders_table()->model()->rowCount();
    state.counters["history_rows"] = page.history_table()->model()->rowCount();
}

// A refresh after a write elsewhere (another page, a phone command): the store changed, so the lists,
// suggestions and reminders are made again; with history_shown:1 the history too.
void BM_ReproductionPageRefreshAfterWrite(benchmark::State& state) {
    ensure_offscreen_application();
    GeneratedFarm& farm = default_farm();
    ReproductionPage page(farm.db());
    page.resize(1280, 800);
    if (state.range(0) != 0) page.tabs()->setCurrentIndex(page.tabs()->count() - 1);
    for (auto _ : state) {
        state.PauseTiming();
        // A real change: rewriting a value as it stands commits no write.
        farm.db().execute(
            "UPDATE animals SET note = CASE note WHEN '' THEN ' ' ELSE '' END "
            "WHERE id = (SELECT MIN(id) FROM animals)");
        state.ResumeTiming();
        page.refresh();
    }
    state.counters["reminders"] = page.reminders_table()->model()->rowCount();
}

// A refresh after an insemination was saved (on this page or by a phone command): one open cow
// served today, so the history, her list entry, the reminders and the fertility figures change.
void BM_ReproductionPageRefreshAfterInsemination(benchmark::State& state) {
    ensure_offscreen_application();
    GeneratedFarm& farm = default_farm();
    ReproductionPage page(farm.db());
    page.resize(1280, 800);
    if (state.range(0) != 0) page.tabs()->setCurrentIndex(page.tabs()->count() - 1);
    const ReproductionService service(farm.db());
    // Cows that may be served, each once in the whole run: a cow is served once a day.
    static const std::vector<std::int64_t> cows = [&] {
        std::vector<std::int64_t> ids;
        for (const Row& r : farm.db().fetchall("SELECT id FROM animals WHERE is_disposed = 0 AND animal_type = 'cow' "
                                               "AND repro_status IN ('open', 'inseminated') ORDER BY id"))
            ids.push_back(r.integer("id"));
        return ids;
    }();
    page.refresh();
    static std::size_t next = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (next == cows.size()) {
            state.SkipWithError("no cow left to serve today");
            break;
        }
        service.inseminate(cows[next++], farm.today(), "natural", "Бенчмарк", "B-1");
        state.ResumeTiming();
        page.refresh();
    }
    state.counters["reminders"] = page.reminders_table()->model()->rowCount();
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

// Baseline: a plain read, on the page's own connection, of the rows the page shows: the active
// females of its lists, the insemination and check dates its reminders come from, the suggestion
// texts, and with history_shown:1 the rows of every reproduction event with their animal.
void BM_PlainRead(benchmark::State& state) {
    static const char* const shown[] = {
        "SELECT id, tag, animal_type, repro_status, milk_status, herd_no, last_calving_date FROM animals "
        "WHERE is_disposed = 0 AND sex = 'female' AND animal_type IN ('cow', 'pregnant_heifer', 'heifer')",
        "SELECT animal_id, event_date FROM inseminations",
        "SELECT animal_id, id, event_date, result, next_check_date FROM pregnancy_checks",
        "SELECT inseminator, bull_tag FROM inseminations",
        "SELECT tag FROM animals WHERE is_disposed = 0 AND sex = 'male' AND animal_type = 'bull'",
    };
    static const char* const history[] = {
        "SELECT i.id, i.event_date, an.tag, an.animal_type, i.method, i.inseminator, i.bull_tag, i.dose_lot, "
        "i.synchronization_scheme, i.note FROM inseminations i JOIN animals an ON an.id = i.animal_id",
        "SELECT p.id, p.event_date, an.tag, an.animal_type, p.result, p.next_check_date, p.note "
        "FROM pregnancy_checks p JOIN animals an ON an.id = p.animal_id",
        "SELECT d.id, d.event_date, an.tag, an.animal_type, d.responsible, d.note "
        "FROM dry_offs d JOIN animals an ON an.id = d.animal_id",
        "SELECT k.id, k.event_date, an.tag, an.animal_type, k.calf_count, k.event_time, k.ease, k.note "
        "FROM calvings k JOIN animals an ON an.id = k.animal_id",
    };
    GeneratedFarm& farm = default_farm();
    const bool with_history = state.range(0) != 0;
    std::int64_t rows = 0;
    for (auto _ : state) {
        const PlainReadResult read = farm.db().read_transaction([&](Connection& c) {
            PlainReadResult r = plain_read(c, shown);
            if (with_history) {
                const PlainReadResult h = plain_read(c, history);
                r.rows += h.rows;
                r.bytes += h.bytes;
            }
            return r;
        });
        rows = read.rows;
        benchmark::DoNotOptimize(read.bytes);
    }
    state.counters["rows"] = static_cast<double>(rows);
}

BENCHMARK(BM_PlainRead)->ArgName("history_shown")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReproductionPageRefresh)
    ->ArgName("history_shown")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReproductionPageRefreshAfterWrite)
    ->ArgName("history_shown")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReproductionPageRefreshAfterInsemination)
    ->ArgName("history_shown")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(100)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReproductionHistoryTabOpened)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReproductionReminders)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvella::bench

BENCHMARK_MAIN();
