/*
 * Reads a whole file into memory under a size cap. Type and size are checked before opening, and
 * the cap is enforced again while reading; every failure leaves through refuse().
 */
#include "core/regular_file.h"

#include <fstream>
#include <stdexcept>
#include <system_error>

#include "core/text.h"

namespace korvella {
namespace fs = std::filesystem;

namespace {

[[noreturn]] void refuse(const fs::path& file, const std::string& why = {}) {
    throw std::runtime_error("Не удалось прочитать файл " + utf8_path(file) +
                             (why.empty() ? "" : ": " + why));
}

}  // namespace

std::string read_regular_file(const fs::path& file, std::size_t max_bytes) {
    std::error_code error;
    const fs::file_status status = fs::status(file, error);
    if (error || !fs::exists(status)) refuse(file);
    if (!fs::is_regular_file(status)) refuse(file, "это папка или устройство, а не файл");
    // A failed size query is not fatal here, since the loop below enforces the cap.
    if (const auto size = fs::file_size(file, error); !error && size > max_bytes)
        refuse(file, "файл больше допустимого размера");
    std::ifstream in(file, std::ios::binary);
    if (!in) refuse(file);
    std::string bytes;
    char buffer[64 * 1024];
    // The size read above may be stale: the read itself stops at the cap.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        const auto got = static_cast<std::size_t>(in.gcount());
        // The subtraction cannot wrap, as bytes never exceeds max_bytes. With a cap of 100000, a
        // first chunk of 65536 leaves 34464, so a second of 40000 is refused.
        if (got > max_bytes - bytes.size()) refuse(file, "файл больше допустимого размера");
        bytes.append(buffer, got);
    }
    if (in.bad()) refuse(file);
    return bytes;
}

}  // namespace korvella
