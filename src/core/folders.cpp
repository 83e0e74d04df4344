#include "core/folders.h"

#include <system_error>

#include "core/logging_setup.h"
#include "core/text.h"

namespace korvella {
namespace fs = std::filesystem;

void ensure_folder(const fs::path& folder) {
    if (folder.empty()) return;
    std::error_code ec;
    fs::create_directories(folder, ec);
    // A file of that name counts as success for some standard libraries: only a folder will do.
    if (!ec && !fs::is_directory(folder, ec) && !ec) ec = std::make_error_code(std::errc::not_a_directory);
    if (!ec) return;
    log_warning("Cannot create the folder " + utf8_path(folder) + ": " + ec.message());
    throw FolderError(std::string(FOLDER_CREATE_FAILED) + ": " + utf8_path(folder));
}

}  // namespace korvella
