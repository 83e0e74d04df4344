// Start-up of the real program on a big farm against the same window with nothing read for it (the
// "bare" start) and an empty QMainWindow program, each started as its own process: time from the
// start of the process to the first painted frame of its main window, and the process's peak
// resident memory. The same program also opens every page once, for its peak memory then.
//
//   bench_startup farm FOLDER          makes a data root with the five-year farm and a farm.json
//   bench_startup compare FOLDER [N]   N runs of the program, the bare window and the empty window
//                                      (default 7), in turns; medians and the pairwise ratios
//   bench_startup pages FOLDER [N]     N starts of the program that each open every page once after
//                                      the first frame (default 5); medians of the peak memory
//   bench_startup phases FOLDER        one start in this process, timed step by step: where start-up goes
//                                      (one step after the other; the program overlaps the database
//                                      open, the home page's read and the pictures with the window)
//   bench_startup program | empty      one start (used by compare; prints "frame <ms>")
//   bench_startup bare                 one start of the same window given one task and no pictures,
//                                      with nothing read for it: what the window alone costs
//   bench_startup program-pages        one start that opens every page once (used by pages)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QImageReader>
#include <QMainWindow>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/application.h"
#include "core/clock.h"
#include "core/config.h"
#include "core/logging_setup.h"
#include "core/paths.h"
#include "support/farm_generator.h"
#include "ui/common/assets.h"
#include "ui/disposal/disposal_page.h"
#include "ui/herd/herd_page.h"
#include "ui/shell/main_window.h"
#include "ui/milk/milk_page.h"
#include "ui/reports/reports_page.h"
#include "ui/reproduction/reproduction_page.h"
#include "ui/common/runtime_translate.h"
#include "ui/settings/settings_page.h"
#include "ui/vet/vet_page.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Set by the parent: the moment (steady clock, ns) just before it started this process.
long long spawn_time_ns() {
    const char* text = std::getenv("KORVELLA_BENCH_SPAWN_NS");
    return text ? std::atoll(text) : 0;
}

long long now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Set in main before the application object exists: after the first frame, open every page once.
bool open_every_page = false;

// The resident memory of this process now and at its peak, from /proc (MB).
double status_mb(const char* field) {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return 0;
    char line[256];
    double kib = 0;
    const std::size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
            kib = std::atof(line + length + 1);
            break;
        }
    std::fclose(status);
    return kib / 1024.0;
}
double resident_mb() { return status_mb("VmRSS"); }

// Shows each page of the program's window in turn, as a farmer clicking through them would, each
// painted before the next; prints the peak memory and quits.
void walk_pages(korvella::MainWindow* window) {
    const auto began = Clock::now();
    for (int i = 0; i < korvella::NAV_KEYS.size(); ++i) {
        window->show_page(i, korvella::NAV_KEYS[i]);
        window->repaint();
        QCoreApplication::processEvents();
    }
    std::printf("pages %.1f ms, peak %.1f MB, resident %.1f MB\n",
                std::chrono::duration<double, std::milli>(Clock::now() - began).count(), status_mb("VmHWM"),
                resident_mb());
    std::fflush(stdout);
    QCoreApplication::exit(0);
}

korvella::MainWindow* program_window() {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<korvella::MainWindow*>(top)) return window;
    return nullptr;
}

// Watches for the first paint of a main window; once that event has been handled, prints the time
// since the parent started the process and quits, or goes on to open every page.
class FirstFrame : public QObject {
  public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (done_ || event->type() != QEvent::Paint) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || !qobject_cast<QMainWindow*>(widget->window())) return false;
        done_ = true;
        QTimer::singleShot(0, [] {
            std::printf("frame %.1f\n", static_cast<double>(now_ns() - spawn_time_ns()) / 1e6);
            std::fflush(stdout);
            if (korvella::MainWindow* window = program_window(); open_every_page && window)
                walk_pages(window);
            else
                QCoreApplication::exit(0);
        });
        return false;
    }

  private:
    bool done_ = false;
};

void install_first_frame_watch() { qApp->installEventFilter(new FirstFrame); }
Q_COREAPP_STARTUP_FUNCTION(install_first_frame_watch)

int make_farm(const fs::path& root) {
    korvella::override_data_root(root);
    korvella::ensure_directories();
    korvella::create_config("ru", "Ферма 5000", "Бенчмарк");
    auto options = korvella::bench::five_year_farm();
    options.today = korvella::clock::today_iso();
    const auto start = Clock::now();
    korvella::Database db;
    const auto summary = korvella::bench::generate_farm(db, options);
    const auto rows = db.fetchone(
        "SELECT (SELECT COUNT(*) FROM milk_controls) AS controls, "
        "(SELECT COUNT(*) FROM milk_daily) AS days, "
        "(SELECT COUNT(*) FROM treatments) AS treatments, "
        "(SELECT COUNT(*) FROM vaccinations) AS vaccinations");
    std::printf(
        "farm in %s: %lld animals (%lld active), %lld control milkings, %lld daily balances, "
        "%lld treatments, %lld vaccinations, %lld history entries; %lld KiB, made in %.1f s\n",
        root.string().c_str(), static_cast<long long>(summary.animals),
        static_cast<long long>(summary.active), static_cast<long long>(rows->integer("controls")),
        static_cast<long long>(rows->integer("days")), static_cast<long long>(rows->integer("treatments")),
        static_cast<long long>(rows->integer("vaccinations")), static_cast<long long>(summary.history),
        static_cast<long long>(fs::file_size(korvella::default_database_path()) / 1024),
        std::chrono::duration<double>(Clock::now() - start).count());
    return 0;
}

int run_empty(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.resize(1450, 860);
    window.show();
    return app.exec();
}

template <typename T>
std::future<T> ready(T value) {
    std::promise<T> promise;
    promise.set_value(std::move(value));
    return promise.get_future();
}

// The program's start-up with the home page's reads and the pictures taken away: the database is
// still opened on a thread of its own while the application object is made, and the image plugins
// are still loaded on another (the style's reload icon needs them), as the program does. One task
// keeps the task table on screen (no tasks would read the empty-state picture).
int run_bare(int argc, char** argv) {
    korvella::ensure_directories();
    korvella::configure_logging();
    auto config = korvella::load_config();
    if (!config) return 1;
    std::unique_ptr<korvella::Database> db;
    std::thread opening([&db] { db = std::make_unique<korvella::Database>(); });
    korvella::KorvellaApplication app(argc, argv);
    korvella::install_runtime_translation(app, "uz_cyrl");
    std::thread plugins([folder = korvella::ui_assets_dir()] {
        QImageReader(korvella::asset_file(folder, QStringLiteral("korvella305.png"))).canRead();
    });
    korvella::set_runtime_language(config->language);
    opening.join();
    korvella::DashboardFigures figures;
    figures.tasks.push_back({"vet_control", 1, "0001", korvella::clock::today_iso(), false});
    korvella::MainWindow window(*db, *config, ready(std::move(figures)), ready(korvella::WindowPictures{}));
    plugins.join();
    window.show();
    return app.exec();
}

struct PaintSeen : QObject {
    bool seen = false;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) seen = true;
        return false;
    }
};

// Milliseconds since `start`, restarting it.
double lap(Clock::time_point& start) {
    const auto now = Clock::now();
    const double ms = std::chrono::duration<double, std::milli>(now - start).count();
    start = now;
    return ms;
}

// The program's start-up sequence step by step in this process, then each page built and refreshed
// on its own; a page's refresh is what showing it the first time costs.
int phases(const fs::path& root) {
    korvella::override_data_root(root);
    auto step = Clock::now();
    const auto began = step;
    korvella::ensure_directories();
    korvella::configure_logging();
    int argc = 1;
    char name[] = "bench_startup";
    char* argv[] = {name, nullptr};
    korvella::KorvellaApplication app(argc, argv);
    korvella::install_runtime_translation(app, "uz_cyrl");
    std::printf("application object             %8.1f ms\n", lap(step));
    auto config = korvella::load_config();
    if (!config) return 1;
    korvella::set_runtime_language(config->language);
    std::printf("configuration                  %8.1f ms\n", lap(step));
    korvella::Database db;
    const double open_ms = lap(step);
    db.normalize_automatic_statuses();
    const double normalize_ms = lap(step);
    std::printf(
        "open and check the database    %8.1f ms (of which normalize_automatic_statuses %.1f ms, timed again "
        "after the open)\n",
        open_ms, normalize_ms);
    {
        korvella::MainWindow window(db, *config);
        std::printf("main window with home page     %8.1f ms\n", lap(step));
        PaintSeen painted;
        window.installEventFilter(&painted);
        window.show();
        while (!painted.seen) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        std::printf("show and first paint           %8.1f ms\n", lap(step));
        std::printf("total                          %8.1f ms\n",
                    std::chrono::duration<double, std::milli>(Clock::now() - began).count());
        std::printf("resident memory at first frame %8.1f MB\n", resident_mb());
        window.refresh_dashboard();
        std::printf("dashboard refresh (again)      %8.1f ms\n", lap(step));
        const auto reminders = db.reminders(korvella::clock::today_iso());
        std::printf("all reminders, timed alone     %8.1f ms (%zu)\n", lap(step), reminders.size());
    }
    // Each page is kept until the end, as the window keeps a page once shown; the resident memory
    // after it shows what its rows cost.
    std::vector<std::unique_ptr<QWidget>> pages;
    const auto time_page = [&](const char* label, auto make) {
        auto page_start = Clock::now();
        auto page = make();
        const double build_ms = lap(page_start);
        double refresh_ms = 0;
        if constexpr (requires { page->refresh(); }) {
            page->refresh();
            refresh_ms = lap(page_start);
        }
        std::printf("%-30s build %7.1f ms, refresh %7.1f ms, resident memory after it %6.1f MB\n", label,
                    build_ms, refresh_ms, resident_mb());
        pages.push_back(std::move(page));
    };
    time_page("milk page", [&] { return std::make_unique<korvella::MilkPage>(db); });
    time_page("herd page", [&] { return std::make_unique<korvella::HerdPage>(db); });
    time_page("reproduction page", [&] { return std::make_unique<korvella::ReproductionPage>(db); });
    time_page("vet page", [&] { return std::make_unique<korvella::VetPage>(db); });
    time_page("disposal page", [&] { return std::make_unique<korvella::DisposalPage>(db); });
    time_page("reports page", [&] { return std::make_unique<korvella::ReportsPage>(db, *config); });
    time_page("settings page", [&] { return std::make_unique<korvella::SettingsPage>(db, *config); });
    return 0;
}

struct Run {
    double frame_ms = 0;
    double pages_ms = 0;  // opening every page, when asked
    double peak_mb = 0;
};

// Starts this program in `mode` and reads its "frame" line and its peak resident memory.
Run run_child(const char* self, const char* mode, const fs::path& root) {
    int out[2];
    if (pipe(out) != 0) std::exit(1);
    const long long spawned = now_ns();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        setenv("KORVELLA_BENCH_SPAWN_NS", std::to_string(spawned).c_str(), 1);
        setenv("KORVELLA_DATA_ROOT", root.c_str(), 1);
        execl(self, self, mode, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    Run run;
    if (const auto at = text.find("frame "); at != std::string::npos)
        run.frame_ms = std::atof(text.c_str() + at + 6);
    if (const auto at = text.find("pages "); at != std::string::npos)
        run.pages_ms = std::atof(text.c_str() + at + 6);
    run.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    if (run.frame_ms <= 0)
        std::fprintf(stderr, "%s: no frame reported (status %d): %s\n", mode, status, text.c_str());
    return run;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The three starts in turns within one run, so that the machine's load drifts alike for all of
// them; each ratio is the median of the ratios of the starts of one turn.
int compare(const char* self, const fs::path& root, int runs) {
    const char* modes[] = {"program", "bare", "empty"};
    std::vector<double> ms[3], mb[3], to_bare, bare_to_empty;
    for (const char* mode : modes) run_child(self, mode, root);  // warm-up of each
    for (int i = 0; i < runs; ++i) {
        Run turn[3];
        for (int m = 0; m < 3; ++m) {
            turn[m] = run_child(self, modes[m], root);
            ms[m].push_back(turn[m].frame_ms);
            mb[m].push_back(turn[m].peak_mb);
        }
        if (turn[1].frame_ms > 0) to_bare.push_back(turn[0].frame_ms / turn[1].frame_ms);
        if (turn[2].frame_ms > 0) bare_to_empty.push_back(turn[1].frame_ms / turn[2].frame_ms);
        std::printf("run %d: program %.1f ms %.1f MB, bare %.1f ms %.1f MB, empty window %.1f ms %.1f MB\n",
                    i + 1, turn[0].frame_ms, turn[0].peak_mb, turn[1].frame_ms, turn[1].peak_mb,
                    turn[2].frame_ms, turn[2].peak_mb);
    }
    std::printf(
        "median of %d: program %.1f ms, bare %.1f ms, empty window %.1f ms; program/bare %.2f, bare/empty "
        "%.2f (pairwise medians); peak memory program %.1f MB, bare %.1f MB, empty %.1f MB\n",
        runs, median(ms[0]), median(ms[1]), median(ms[2]), median(to_bare), median(bare_to_empty),
        median(mb[0]), median(mb[1]), median(mb[2]));
    return 0;
}

// The program's peak memory once every page has been opened, over several starts.
int pages(const char* self, const fs::path& root, int runs) {
    std::vector<double> peaks, walks;
    run_child(self, "program-pages", root);  // warm-up
    for (int i = 0; i < runs; ++i) {
        const Run run = run_child(self, "program-pages", root);
        peaks.push_back(run.peak_mb);
        walks.push_back(run.pages_ms);
        std::printf("run %d: every page opened in %.1f ms, peak memory %.1f MB\n", i + 1, run.pages_ms,
                    run.peak_mb);
    }
    std::printf("median of %d: peak memory with every page opened once %.1f MB (every page in %.1f ms)\n", runs,
                median(peaks), median(walks));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("DISPLAY") == nullptr && std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "farm" && argc > 2) return make_farm(argv[2]);
    if (mode == "compare" && argc > 2) return compare("/proc/self/exe", argv[2], argc > 3 ? std::atoi(argv[3]) : 7);
    if (mode == "pages" && argc > 2) return pages("/proc/self/exe", argv[2], argc > 3 ? std::atoi(argv[3]) : 5);
    if (mode == "phases" && argc > 2) return phases(argv[2]);
    if (mode == "program") return korvella::korvella_main(1, argv);
    if (mode == "program-pages") {
        open_every_page = true;
        return korvella::korvella_main(1, argv);
    }
    if (mode == "empty") return run_empty(1, argv);
    if (mode == "bare") return run_bare(1, argv);
    std::fprintf(
        stderr,
        "usage: bench_startup farm FOLDER | compare FOLDER [RUNS] | pages FOLDER [RUNS] | phases FOLDER | "
        "program | program-pages | bare | empty\n");
    return 2;
}
