#include "data/store_version.h"

#include <fstream>

#include "data/cursor.h"

namespace korvella {

std::optional<std::string> store_version(Connection& c, const std::filesystem::path& path) {
    Cursor(c, "SELECT 1 FROM sqlite_schema LIMIT 1").next();  // takes the read lock
    std::ifstream file(path, std::ios::binary);
    char header[28] = {};
    if (!file.read(header, sizeof header)) return std::nullopt;
    std::error_code size_error, time_error;
    const auto size = std::filesystem::file_size(path, size_error);
    const auto time = std::filesystem::last_write_time(path, time_error);
    if (size_error || time_error || std::filesystem::exists(path.string() + "-wal")) return std::nullopt;
    return std::string(header + 24, 4) + "/" + std::to_string(size) + "/" +
           std::to_string(time.time_since_epoch().count());
}

bool ShownVersion::changed(Connection& c, const std::filesystem::path& path, const std::string& also) {
    seen_ = store_version(c, path);
    if (seen_) *seen_ += "/" + also;
    return !seen_ || seen_ != shown_;
}

}  // namespace korvella
