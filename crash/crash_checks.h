#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvella::crash {

// The step a child was in when it was killed, as it reported it.
struct KilledStep {
    std::string name = "before start";
    // For a restore: the generation before it and the generation of the backup.
    std::optional<std::pair<std::int64_t, std::int64_t>> restore;
};

struct CheckFailure {
    std::string check;
    std::string detail;
};

// Does what the next start of the program does, then checks the data root (and `temp_dir`, the
// children's temporary folder).
std::vector<CheckFailure> check_after_kill(const KilledStep& step, const std::filesystem::path& temp_dir);

}  // namespace korvella::crash
