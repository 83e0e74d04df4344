#include "core/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace korvella {
namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& what, const fs::path& path, int err) {
    throw std::runtime_error(what + " " + path.string() + ": " + std::strerror(err));
}

void write_all(int fd, std::string_view bytes, const fs::path& path) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("Cannot write", path, errno);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

}  // namespace

void atomic_write(const fs::path& target, std::string_view bytes, const std::string& temp_name,
                  bool owner_only) {
    const fs::path temp = target.parent_path() /
                          (temp_name.empty() ? target.filename().string() + ".tmp" : temp_name);
    const mode_t mode = owner_only ? 0600 : 0644;
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) fail("Cannot create", temp, errno);
    try {
        if (owner_only && ::fchmod(fd, 0600) != 0) fail("Cannot protect", temp, errno);
        write_all(fd, bytes, temp);
        if (::fsync(fd) != 0) fail("Cannot flush", temp, errno);
        if (::close(fd) != 0) {
            fd = -1;
            fail("Cannot close", temp, errno);
        }
        fd = -1;
        std::error_code ec;
        fs::rename(temp, target, ec);
        if (ec) throw std::runtime_error("Cannot replace " + target.string() + ": " + ec.message());
    } catch (...) {
        if (fd >= 0) ::close(fd);
        std::error_code ignored;
        fs::remove(temp, ignored);
        throw;
    }
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("Cannot read " + path.string());
    std::ostringstream out;
    out << in.rdbuf();
    if (in.bad()) throw std::runtime_error("Cannot read " + path.string());
    return out.str();
}

}  // namespace korvella
