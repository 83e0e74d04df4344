#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "data/database.h"
#include "support/farm_generator.h"

namespace korvella::bench {

// A generated farm in a folder of its own under the system's temporary folder, with the clock
// pinned to the farm's "today"; the folder is removed with the object.
class GeneratedFarm {
  public:
    explicit GeneratedFarm(const FarmOptions& options = {});
    ~GeneratedFarm();
    GeneratedFarm(const GeneratedFarm&) = delete;
    GeneratedFarm& operator=(const GeneratedFarm&) = delete;

    Database& db() { return *db_; }
    const std::filesystem::path& folder() const { return folder_; }
    const std::filesystem::path& path() const { return path_; }
    const FarmSummary& summary() const { return summary_; }
    const std::string& today() const { return today_; }

  private:
    std::filesystem::path folder_;
    std::filesystem::path path_;
    std::string today_;
    std::unique_ptr<Database> db_;
    FarmSummary summary_;
};

// The default 5,000-animal farm, generated once per benchmark program. With the environment
// variable KORVELLA_BENCH_FARM=five_years it is the same herd with five years of records.
GeneratedFarm& default_farm();

// A QApplication on the offscreen platform for page benchmarks, created on first use.
void ensure_offscreen_application();

}  // namespace korvella::bench
