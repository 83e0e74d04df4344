/*
 * Clears away at start what an interrupted write left in the data folders. The restore is finished
 * or undone first, because the staged and previous database it may still need have names that the
 * cleanup after it deletes.
 */
#include "services/startup_recovery.h"

#include <filesystem>
#include <string>

#include "core/logging_setup.h"
#include "core/paths.h"
#include "services/services_backup.h"

namespace korvella {
namespace fs = std::filesystem;

namespace {

bool is_temp_name(const std::string& name, bool database_folder) {
    if (name.ends_with(".tmp") || name.ends_with(".part")) return true;
    // A restore's staged and previous database: hidden siblings, with SQLite's journal of either.
    // The database's own "korvella305.db-journal" is not hidden and stays for SQLite to roll back.
    return database_folder && name.starts_with(".") && (name.ends_with(".old") || name.ends_with("-journal"));
}

}  // namespace

void remove_leftover_temp_files() {
    const fs::path database = database_dir();
    for (const fs::path& folder : {data_root(), database, config_dir(), identity_dir(), backups_dir(),
                                   reports_dir(), sync_dir(), updates_dir()}) {
        std::error_code ec;
        // A folder that is missing or unreadable sets the error code and is passed over, so one
        // bad folder does not stop the others. Subfolders are not entered.
        for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
             it.increment(ec)) {
            std::error_code type_error;
            if (!it->is_regular_file(type_error)) continue;
            const std::string name = it->path().filename().string();
            // Hidden ".old" and "-journal" files count as leftovers only in the database folder;
            // elsewhere just ".tmp" and ".part" do.
            if (!is_temp_name(name, folder == database)) continue;
            std::error_code removed;
            if (fs::remove(it->path(), removed)) log_info("Removed a leftover temporary file: " + name);
        }
    }
}

std::optional<std::string> recover_interrupted_writes() {
    std::optional<std::string> notice = finish_interrupted_restore();
    remove_leftover_temp_files();
    remove_stale_backup_scratch();
    return notice;
}

}  // namespace korvella
