/*
 * Decides where the program keeps its data and derives its folder and file paths from that root.
 * The first data_root() call picks the root from the environment, may copy a legacy installation
 * into it, and caches the result under a mutex. The folder functions ask data_root() on every
 * call, so an override also reaches paths requested later. Assets are found separately, relative
 * to the executable, and do not depend on the data root.
 */
#include "core/paths.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <cstdlib>
#include <mutex>

#include "core/atomic_file.h"
#include "core/folders.h"

namespace korvella {
namespace fs = std::filesystem;

std::optional<std::string> process_env(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    if (!v) return std::nullopt;
    return std::string(v);
}

namespace {

// A variable set to an empty string counts as unset, so the next rule gets its turn.
bool non_empty(const std::optional<std::string>& v) { return v && !v->empty(); }

// Guards g_root. data_root() holds it through the legacy copy as well, so other threads wait until
// the root is ready. It is not recursive: nothing called while resolving the root may call
// data_root().
std::mutex g_root_mutex;
std::optional<fs::path> g_root;

fs::path home_dir() {
    if (auto h = process_env("HOME"); non_empty(h)) return fs::path(*h);
    if (auto h = process_env("USERPROFILE"); non_empty(h)) return fs::path(*h);
    return QStandardPaths::writableLocation(QStandardPaths::HomeLocation).toStdString();
}

constexpr bool kWindows =
#ifdef _WIN32
    true;
#else
    false;
#endif

fs::path resolve_process_root() {
    const DataRootChoice choice = choose_data_root(process_env, home_dir(), kWindows);
    if (choice.legacy_source) copy_legacy_installation(*choice.legacy_source, choice.root);
    return choice.root;
}

// The time is set after the copy because writing the target would otherwise leave it with the
// current time.
void copy_file_keep_times(const fs::path& from, const fs::path& to) {
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    fs::last_write_time(to, fs::last_write_time(from));
}

// Recursive. Files of the same name in the target are overwritten; files found only there stay.
void merge_folder(const fs::path& from, const fs::path& to) {
    fs::create_directories(to);
    for (const auto& entry : fs::directory_iterator(from)) {
        const fs::path target = to / entry.path().filename();
        if (entry.is_directory())
            merge_folder(entry.path(), target);
        else
            copy_file_keep_times(entry.path(), target);
    }
}

}  // namespace

DataRootChoice choose_data_root(const EnvLookup& env, const fs::path& home, bool windows) {
    // An explicit root carries no legacy source, so nothing is ever copied into it.
    if (auto root = env("KORVELLA_DATA_ROOT"); non_empty(root)) return {fs::path(*root), std::nullopt};
    if (windows) {
        if (auto local = env("LOCALAPPDATA"); non_empty(local)) {
            DataRootChoice choice{fs::path(*local) / "Korvella305", std::nullopt};
            const auto test_mode = env("KORVELLA_TEST_MODE");
            const auto program_data = env("PROGRAMDATA");
            // Only the exact value "1" suppresses the legacy source; "0" or an unset variable
            // leaves it on.
            if (!(test_mode && *test_mode == "1") && non_empty(program_data))
                choice.legacy_source = fs::path(*program_data) / "Korvella305";
            return choice;
        }
    }
    return {home / ".korvella305", std::nullopt};
}

LegacyCopyResult copy_legacy_installation(const fs::path& source, const fs::path& destination) {
    const fs::path marker = destination / LEGACY_MARKER;
    if (fs::exists(marker)) return LegacyCopyResult::AlreadyDone;
    // No marker is written here, so a source whose database appears later is still picked up by
    // the next run.
    if (!fs::is_regular_file(source / "database" / "korvella305.db")) return LegacyCopyResult::NothingToCopy;
    fs::create_directories(destination);
    // A database already in the destination wins: nothing is copied, and the marker stops later
    // runs from trying.
    if (fs::exists(destination / "database" / "korvella305.db")) {
        atomic_write(marker, LEGACY_PRESERVED_TEXT);
        return LegacyCopyResult::DestinationInitialized;
    }
    for (const auto& entry : fs::directory_iterator(source)) {
        const fs::path target = destination / entry.path().filename();
        if (entry.is_directory())
            merge_folder(entry.path(), target);
        else if (!fs::exists(target))
            copy_file_keep_times(entry.path(), target);
    }
    atomic_write(marker, source.string());
    return LegacyCopyResult::Copied;
}

// A copy: another thread may override the root meanwhile.
fs::path data_root() {
    std::lock_guard lock(g_root_mutex);
    // If resolving throws, g_root stays empty and the next call starts over. After
    // override_data_root() this branch is skipped, and the legacy copy with it.
    if (!g_root) g_root = resolve_process_root();
    return *g_root;
}

void override_data_root(const fs::path& root) {
    std::lock_guard lock(g_root_mutex);
    g_root = root;
}

fs::path database_dir() { return data_root() / "database"; }
fs::path logs_dir() { return data_root() / "logs"; }
fs::path reports_dir() { return data_root() / "reports"; }
fs::path backups_dir() { return data_root() / "backups"; }
fs::path config_dir() { return data_root() / "config"; }
fs::path identity_dir() { return data_root() / "identity"; }
fs::path sync_dir() { return data_root() / "sync"; }
fs::path updates_dir() { return data_root() / "updates"; }
fs::path photos_dir() { return data_root() / "photos"; }
fs::path default_database_path() { return database_dir() / "korvella305.db"; }
fs::path default_config_path() { return config_dir() / "farm.json"; }

void ensure_directories() {
    for (const fs::path& dir : {database_dir(), logs_dir(), reports_dir(), backups_dir(), config_dir(),
                                identity_dir(), sync_dir(), updates_dir(), photos_dir()})
        ensure_folder(dir);
}

fs::path application_dir() {
    if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath().toStdString();
    std::error_code ec;
    // Without a Qt application object the Linux link to the running executable is read; where that
    // fails, the current folder stands in.
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path() : exe.parent_path();
}

fs::path assets_dir_for(const fs::path& app) {
    for (const fs::path& candidate : {app / "assets", app.parent_path() / "share" / "korvella305" / "assets"})
        if (fs::is_directory(candidate)) return candidate;
    return app / "assets";
}

fs::path assets_dir() { return assets_dir_for(application_dir()); }

}  // namespace korvella
