/*
 * Generates a farm database in a temporary folder on first use and shares that one instance with
 * the whole process, so rows a benchmark adds stay for those that run after it. The farm's size
 * comes from an environment variable, and its folder is deleted at normal exit. The Qt application
 * is set up separately, once, for benchmarks that build widgets.
 */
#include "support/bench_farm.h"

#include <QApplication>
#include <QDateTime>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string_view>

#include "core/clock.h"

namespace korvella::bench {

namespace fs = std::filesystem;

GeneratedFarm::GeneratedFarm(const FarmOptions& options) : today_(options.today) {
    // Pinned to 09:00 on the farm's own date before the database is opened, and left pinned by the
    // destructor.
    clock::pin(QDateTime(QDate::fromString(QString::fromStdString(today_), Qt::ISODate), QTime(9, 0)));
    folder_ = fs::temp_directory_path() / ("korvella-bench-" + std::to_string(std::random_device()()));
    fs::create_directories(folder_);
    path_ = folder_ / "korvella305.db";
    db_ = std::make_unique<Database>(path_);
    const auto start = std::chrono::steady_clock::now();
    summary_ = generate_farm(*db_, options);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    std::fprintf(stderr,
                 "farm in %s: %lld animals (%lld active), %lld inseminations, %lld checks, %lld calvings, "
                 "%lld treatments, %lld control milkings, %lld history entries; generated in %lld ms, "
                 "%lld KiB\n",
                 folder_.string().c_str(), static_cast<long long>(summary_.animals),
                 static_cast<long long>(summary_.active), static_cast<long long>(summary_.inseminations),
                 static_cast<long long>(summary_.pregnancy_checks), static_cast<long long>(summary_.calvings),
                 static_cast<long long>(summary_.treatments), static_cast<long long>(summary_.milk_controls),
                 static_cast<long long>(summary_.history), static_cast<long long>(ms),
                 static_cast<long long>(fs::file_size(path_) / 1024));
}

GeneratedFarm::~GeneratedFarm() {
    // The database is closed before its folder goes; the error_code overload keeps a failed
    // removal from throwing out of the destructor.
    db_.reset();
    std::error_code ec;
    fs::remove_all(folder_, ec);
}

namespace {

FarmOptions default_farm_options() {
    // Unset or empty quietly means the default farm; an unknown value does too, after a message.
    const char* farm = std::getenv("KORVELLA_BENCH_FARM");
    if (farm && std::string_view(farm) == "five_years") return five_year_farm();
    if (farm && *farm) std::fprintf(stderr, "KORVELLA_BENCH_FARM=%s is unknown: the default farm\n", farm);
    return {};
}

}  // namespace

GeneratedFarm& default_farm() {
    // The variable is read only on the first call.
    static GeneratedFarm instance(default_farm_options());
    return instance;
}

void ensure_offscreen_application() {
    if (QApplication::instance()) return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Static because QApplication keeps referring to argc and argv after its constructor returns.
    static int argc = 1;
    static char name[] = "korvella-bench";
    static char* argv[] = {name, nullptr};
    // Never destroyed: widgets a benchmark leaves behind must not outlive their application.
    new QApplication(argc, argv);
}

}  // namespace korvella::bench
