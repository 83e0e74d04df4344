// The veterinary and disposal pages on the generated farm of 5,000 active animals with two years
// of treatments and vaccinations (five years with KORVELLA_BENCH_FARM=five_years): the refresh of
// each page offscreen, with the store unchanged and after a write elsewhere in it, beside its
// baseline, the plain SQLite read of the rows the page shows; and a whole-herd vaccination entered
// through the veterinary page (dialog answered, service call, information box, refresh), which
// blocks the GUI thread for as long as it takes.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>

#include "data/database.h"
#include "domain/vet.h"
#include "support/bench_farm.h"
#include "support/plain_read.h"
#include "ui/common/dialogs.h"
#include "ui/disposal/disposal_page.h"
#include "ui/vet/vet_dialogs.h"
#include "ui/vet/vet_page.h"

namespace korvella::bench {
namespace {

Database& farm_db() {
    ensure_offscreen_application();
    return default_farm().db();
}

// The refresh and what it leaves for the event loop (column sizes, the repaint) on a shown page.
void refresh_shown(DataPage& page) {
    page.refresh();
    QApplication::processEvents();
}

std::int64_t rows_of(const QTableView* table) { return table->model()->rowCount(); }

// Commits a write the pages do not show, so that their next refresh must read the store again.
void touch_store(Database& db) {
    db.execute("INSERT OR REPLACE INTO settings (key, value) VALUES ('bench_touch', hex(randomblob(4)))");
}

// The plain read of `sql`, every column fetched as text; the number of its rows.
std::int64_t read_rows(Connection& c, const char* sql) {
    const char* const queries[] = {sql};
    return plain_read(c, queries).rows;
}

// Baseline of the veterinary page: its treatments with their drugs, vaccinations and plans.
void BM_BaselineVetRows(benchmark::State& state) {
    Database& db = farm_db();
    std::int64_t rows = 0;
    for (auto _ : state)
        db.read_transaction([&](Connection& c) {
            rows = read_rows(c,
                             "SELECT t.id, t.visit_date, a.tag, t.disease_system, t.diagnosis, t.milk_until, "
                             "t.meat_until, t.outcome, t.responsible FROM treatments t "
                             "JOIN animals a ON a.id = t.animal_id ORDER BY t.visit_date DESC, t.id DESC");
            read_rows(c,
                      "SELECT treatment_id, name, dose, unit, route, duration FROM treatment_drugs "
                      "ORDER BY treatment_id, position, id");
            read_rows(c,
                      "SELECT v.event_date, v.disease, v.vaccine, v.lot, v.scope, v.herd_no, v.group_name, "
                      "v.next_date, v.responsible, (SELECT COUNT(*) FROM animal_vaccinations av "
                      "WHERE av.vaccination_id = v.id), v.note FROM vaccinations v "
                      "ORDER BY v.event_date DESC, v.id DESC");
            read_rows(c,
                      "SELECT id, planned_date, disease, vaccine, scope, herd_no, group_name, responsible, "
                      "completed, note FROM vaccination_plans ORDER BY completed <> 0, planned_date, id");
        });
    state.counters["treatments"] = static_cast<double>(rows);
}

// Baseline of the disposal page: the active animals it offers and the disposals it lists.
void BM_BaselineDisposalRows(benchmark::State& state) {
    Database& db = farm_db();
    std::int64_t rows = 0;
    for (auto _ : state)
        db.read_transaction([&](Connection& c) {
            read_rows(c, "SELECT id, tag, animal_type FROM animals WHERE is_disposed = 0 ORDER BY tag, id");
            rows = read_rows(c,
                             "SELECT d.event_date, a.tag, a.animal_type, d.disposal_type, d.reason, a.herd_no, "
                             "a.group_name, d.note FROM disposals d JOIN animals a ON a.id = d.animal_id "
                             "ORDER BY d.event_date DESC, d.id DESC");
        });
    state.counters["disposals"] = static_cast<double>(rows);
}

// A page's refresh after `write`, a change the page may have to show.
template <class Page, class Write>
void refresh_after(benchmark::State& state, Write write) {
    Database& db = farm_db();
    Page page(db);
    page.resize(1200, 800);
    page.show();
    refresh_shown(page);
    for (auto _ : state) {
        state.PauseTiming();
        write(db);
        state.ResumeTiming();
        refresh_shown(page);
    }
}

// A real change of one row: writing a value as it stands commits no change.
void toggle_text(Database& db, const char* table, const char* column) {
    db.execute(std::string("UPDATE ") + table + " SET " + column + " = CASE " + column +
               " WHEN 'x' THEN 'y' ELSE 'x' END WHERE id = (SELECT MIN(id) FROM " + table + ")");
}

void BM_VetPageRefreshAfterWrite(benchmark::State& state) { refresh_after<VetPage>(state, touch_store); }
void BM_DisposalPageRefreshAfterWrite(benchmark::State& state) { refresh_after<DisposalPage>(state, touch_store); }
// After a treatment was edited: the treatments are read again.
void BM_VetPageRefreshAfterTreatmentEdit(benchmark::State& state) {
    refresh_after<VetPage>(state, [](Database& db) { toggle_text(db, "treatments", "responsible"); });
}
// After an animal was edited: the disposals with their animals are read again.
void BM_DisposalPageRefreshAfterAnimalEdit(benchmark::State& state) {
    refresh_after<DisposalPage>(state, [](Database& db) { toggle_text(db, "animals", "note"); });
}

void BM_VetPageRefresh(benchmark::State& state) {
    Database& db = farm_db();
    VetPage page(db);
    page.resize(1200, 800);
    page.show();
    for (auto _ : state) refresh_shown(page);
    state.counters["treatments"] = static_cast<double>(rows_of(page.treatment_table()));
    state.counters["vaccinations"] = static_cast<double>(rows_of(page.vaccination_table()));
    state.counters["plans"] = static_cast<double>(rows_of(page.plan_table()));
}

void BM_DisposalPageRefresh(benchmark::State& state) {
    Database& db = farm_db();
    DisposalPage page(db);
    page.resize(1200, 800);
    page.show();
    for (auto _ : state) refresh_shown(page);
    state.counters["animals"] = static_cast<double>(page.animal()->count());
    state.counters["disposals"] = static_cast<double>(rows_of(page.table()));
}

// Opening the treatment form lists every active animal.
void BM_TreatmentDialogOpen(benchmark::State& state) {
    Database& db = farm_db();
    for (auto _ : state) {
        TreatmentDialog dialog(db);
        benchmark::DoNotOptimize(&dialog);
    }
}

// The two vaccination benchmarks run last: every iteration adds a vaccination of the whole herd.
void BM_WholeHerdVaccinationThroughThePage(benchmark::State& state) {
    Database& db = farm_db();
    VetPage page(db);
    page.resize(1200, 800);
    page.show();
    int vaccinated = 0;
    dialogs::Answerer answerer;
    answerer.on_dialog = [](QDialog& dialog) {
        auto& form = dynamic_cast<VaccinationDialog&>(dialog);
        form.scope()->setCurrentIndex(form.scope()->findData(QStringLiteral("all")));
        form.disease()->setText(QStringLiteral("Ящур"));
        form.vaccine()->setText(QStringLiteral("Вакцина"));
        return static_cast<int>(QDialog::Accepted);
    };
    answerer.on_message = [](const dialogs::MessageRequest&) { return QMessageBox::Ok; };
    dialogs::set_answerer(answerer);
    const auto before = db.fetchone("SELECT COUNT(*) AS n FROM animal_vaccinations")->integer("n");
    for (auto _ : state) {
        page.vaccination_button()->click();
        QApplication::processEvents();
    }
    const auto after = db.fetchone("SELECT COUNT(*) AS n FROM animal_vaccinations")->integer("n");
    vaccinated = static_cast<int>((after - before) / std::max<std::int64_t>(state.iterations(), 1));
    dialogs::set_answerer(std::nullopt);
    state.counters["animals_per_vaccination"] = vaccinated;
}

// The service call alone, for comparison with the whole page action above.
void BM_WholeHerdVaccinationService(benchmark::State& state) {
    Database& db = farm_db();
    VetService vet(db);
    for (auto _ : state) vet.vaccination("2024-06-15", "Ящур", "Вакцина", "", "", "all");
}

BENCHMARK(BM_BaselineVetRows)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_VetPageRefresh)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_VetPageRefreshAfterWrite)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_BaselineDisposalRows)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_DisposalPageRefresh)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_DisposalPageRefreshAfterWrite)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_VetPageRefreshAfterTreatmentEdit)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_DisposalPageRefreshAfterAnimalEdit)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_TreatmentDialogOpen)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_WholeHerdVaccinationService)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_WholeHerdVaccinationThroughThePage)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace
}  // namespace korvella::bench

BENCHMARK_MAIN();
