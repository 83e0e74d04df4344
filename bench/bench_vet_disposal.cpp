// The veterinary and disposal pages on the generated farm of 5,000 active animals with two years
// of treatments and vaccinations: the refresh of each page offscreen, and a whole-herd vaccination
// entered through the veterinary page (dialog answered, service call, information box, refresh),
// which blocks the GUI thread for as long as it takes.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include "data/database.h"
#include "domain/vet.h"
#include "support/bench_farm.h"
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

std::int64_t rows_of(const QTableWidget* table) { return table->rowCount(); }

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

BENCHMARK(BM_VetPageRefresh)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_DisposalPageRefresh)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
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
