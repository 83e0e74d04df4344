#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace korvella {

// Reads an environment variable; empty optional when unset.
using EnvLookup = std::function<std::optional<std::string>(const std::string&)>;
std::optional<std::string> process_env(const std::string& name);

struct DataRootChoice {
    std::filesystem::path root;
    // Where an old machine-wide installation may be copied from before the root is used.
    std::optional<std::filesystem::path> legacy_source;
};

// The data root rules, given the environment, the home folder and whether this is Windows.
DataRootChoice choose_data_root(const EnvLookup& env, const std::filesystem::path& home, bool windows);

enum class LegacyCopyResult { NothingToCopy, AlreadyDone, DestinationInitialized, Copied };
inline constexpr const char* LEGACY_MARKER = ".migrated_from_programdata";
inline constexpr const char* LEGACY_PRESERVED_TEXT = "destination already initialized; legacy data preserved";

// Copies an old installation folder into a data root once (marker file). Errors propagate and
// leave no marker, so the copy is tried again next time.
LegacyCopyResult copy_legacy_installation(const std::filesystem::path& source,
                                          const std::filesystem::path& destination);

// The data root of this process, resolved on first use (the legacy copy runs then).
std::filesystem::path data_root();
// Test support: makes every later data_root() return `root`.
void override_data_root(const std::filesystem::path& root);

std::filesystem::path database_dir();
std::filesystem::path logs_dir();
std::filesystem::path reports_dir();
std::filesystem::path backups_dir();
std::filesystem::path config_dir();
std::filesystem::path identity_dir();
std::filesystem::path sync_dir();
std::filesystem::path updates_dir();
std::filesystem::path photos_dir();
std::filesystem::path default_database_path();
std::filesystem::path default_config_path();

// Creates the nine data folders (and parents); existing ones are left alone.
void ensure_directories();

// The folder holding the program itself.
std::filesystem::path application_dir();
// The read-only resources of the program: "assets" beside it (build tree, Windows) or, installed on
// Linux, in its share folder (/usr/bin/korvella305 -> /usr/share/korvella305/assets). When neither
// exists, the folder beside the program.
std::filesystem::path assets_dir_for(const std::filesystem::path& application_dir);
std::filesystem::path assets_dir();

}  // namespace korvella
