// Import of a 5,000-animal workbook (read, preview, write in one transaction) against adding the
// same animals one AnimalService call each, and export to XLSX of the herd and of the five-year
// reproduction history (KORVELLA_BENCH_FARM=five_years), against CSV of the same rows.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "core/text.h"
#include "core/uuid.h"
#include "domain/animals.h"
#include "services/herd_import.h"
#include "services/reporting.h"
#include "services/table_export.h"
#include "support/bench_farm.h"

namespace korvella::bench {
namespace {

namespace fs = std::filesystem;

// The report's range starts on this fixed day and ends on the farm's own today(), so moving that
// day changes how many rows the reproduction exports hold.
constexpr const char* kFiveYearsBack = "2019-06-16";

// The file is written on the first call and kept for the process, so the import and its one-by-one
// baseline start from the same rows.
const fs::path& herd_workbook() {
    static const fs::path file = [] {
        const fs::path f = default_farm().folder() / "herd.xlsx";
        write_sheet(herd_sheet(default_farm().db(), "ru"), SheetFormat::xlsx, f);
        return f;
    }();
    return file;
}

// A fresh empty farm beside the generated one, made outside the timing.
std::unique_ptr<Database> empty_farm() {
    // A new identifier in the name keeps an iteration from opening a database filled by an earlier
    // one. The caller deletes the file.
    return std::make_unique<Database>(default_farm().folder() / ("empty-" + new_uuid4() + ".db"));
}

void BM_ImportHerdWorkbook(benchmark::State& state) {
    std::size_t added = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto db = empty_farm();
        state.ResumeTiming();
        HerdImport import(*db, read_sheet(herd_workbook()));
        // write() takes the outcome of preview(), so the preview has to come first, and its cost
        // belongs to the timed import.
        const HerdImportOutcome preview = import.preview();
        added = import.write(preview).added.size();
        state.PauseTiming();
        // The path is copied before reset() destroys the object that gives it, and the file is
        // removed only after that.
        const fs::path file = db->path();
        db.reset();
        fs::remove(file);
        state.ResumeTiming();
    }
    state.counters["rows"] = static_cast<double>(added);
}

// Baseline: the same cards through AnimalService::add, each in its own transaction.
void BM_AddHerdOneByOne(benchmark::State& state) {
    // Read once before the loop, so the baseline's time holds no workbook reading.
    const SheetTable table = read_sheet(herd_workbook());
    std::vector<AnimalInput> cards;
    {
        // This database serves only to turn the sheet into cards: preview() is called and write()
        // is not. The measured additions go into other databases.
        auto db = empty_farm();
        HerdImport import(*db, table);
        for (auto& p : import.preview().added) cards.push_back(std::move(p.input));
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto db = empty_farm();
        state.ResumeTiming();
        const AnimalService animals(*db);
        for (const AnimalInput& card : cards) animals.add(card);
        state.PauseTiming();
        const fs::path file = db->path();
        db.reset();
        fs::remove(file);
        state.ResumeTiming();
    }
    state.counters["rows"] = static_cast<double>(cards.size());
}

// make() runs inside the timing, so a result covers gathering the rows as well as writing them.
// Both formats share that part, and the gap between them comes from write_sheet.
void export_sheet(benchmark::State& state, const std::function<SheetTable()>& make, SheetFormat format) {
    const fs::path target = default_farm().folder() / (format == SheetFormat::xlsx ? "out.xlsx" : "out.csv");
    std::size_t rows = 0;
    for (auto _ : state) {
        const SheetTable t = make();
        rows = t.rows.size();
        write_sheet(t, format, target);
    }
    state.counters["rows"] = static_cast<double>(rows);
    // Each iteration writes to the same target, so this is the size of the last file, in decimal
    // megabytes: 2,500,000 bytes show as 2.5.
    state.counters["MB"] = static_cast<double>(fs::file_size(target)) / 1e6;
}

SheetTable herd() { return herd_sheet(default_farm().db(), "ru"); }

SheetTable reproduction_history() {
    ensure_offscreen_application();  // the report service registers its font
    // Both statics are made once, config first, so it also outlives the service; the rows are
    // still fetched on each call.
    static const FarmConfig config{"kk", "Ферма", "", "", "", true};
    static const ReportService service(default_farm().db(), config);
    return report_sheet("reproduction", service.data("reproduction", kFiveYearsBack, default_farm().today()), "kk");
}

void BM_ExportHerdXlsx(benchmark::State& s) { export_sheet(s, herd, SheetFormat::xlsx); }
void BM_ExportHerdCsv(benchmark::State& s) { export_sheet(s, herd, SheetFormat::csv); }
void BM_ExportReproductionXlsx(benchmark::State& s) { export_sheet(s, reproduction_history, SheetFormat::xlsx); }
void BM_ExportReproductionCsv(benchmark::State& s) { export_sheet(s, reproduction_history, SheetFormat::csv); }

// The count is fixed because the library would otherwise choose it from the timed part alone,
// leaving out the paused creation and removal of databases.
BENCHMARK(BM_ImportHerdWorkbook)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_AddHerdOneByOne)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExportHerdXlsx)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportHerdCsv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportReproductionXlsx)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportReproductionCsv)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvella::bench

BENCHMARK_MAIN();
