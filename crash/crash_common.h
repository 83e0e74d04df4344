#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace korvella::crash {

inline constexpr const char* kBackupPassword = "crash-test-password-1";
inline constexpr const char* kApiKey = "crash-test-api-key";
inline constexpr const char* kGenerationSetting = "crash_generation";
inline constexpr const char* kFarmNamePrefix = "Ферма ";
// Phone commands of the sync server: their identifiers begin so, and each carries its identifier
// as the note of what it writes.
inline constexpr const char* kCommandPrefix = "crash-cmd-";
inline constexpr std::size_t kCommandsPerSync = 100;

// What a child run needs to know; passed on its command line.
struct ChildOptions {
    std::filesystem::path root;
    std::filesystem::path reference_backup;  // a backup of generation 0 made by the parent
    std::string server_url;
    std::uint64_t seed = 0;
    std::int64_t run = 0;
    int report_fd = -1;  // the child writes "op <name> ..." lines here as it starts each step
};

// The writing loop of a child; never returns (the parent kills it).
[[noreturn]] void run_child(const ChildOptions& options);

// Stores keys masked, so the harness needs no keyring; the program's own key file code runs as usual.
void install_masking_protector();

// The generation a farm.json or database carries; -1 when it carries none.
std::int64_t farm_json_generation(const std::filesystem::path& farm_json);
std::int64_t database_generation(const std::filesystem::path& db);

}  // namespace korvella::crash
