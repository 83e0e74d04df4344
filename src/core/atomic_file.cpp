/*
 * Replaces files by writing the new bytes to a temporary file in the same folder, flushing them,
 * and only then switching the name over. Windows and POSIX each supply their own set of helpers
 * with the same names, and the public functions are built on whichever set is compiled in.
 * atomic_write runs the whole sequence, while write_file_synced and rename_over offer its two
 * halves to callers that have work to do in between. Failed writes and renames surface as
 * std::runtime_error carrying the path.
 */
#include "core/atomic_file.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace korvella {
namespace fs = std::filesystem;

namespace {

// The temporary file shares the target's folder because a rename is a single step only within one
// file system. For the target data/a.json and an empty temp_name the result is data/a.json.tmp.
fs::path temp_sibling(const fs::path& target, const std::string& temp_name) {
    return target.parent_path() / (temp_name.empty() ? target.filename().string() + ".tmp" : temp_name);
}

#ifdef _WIN32

[[noreturn]] void fail(const std::string& what, const fs::path& path, DWORD error = GetLastError()) {
    throw std::runtime_error(what + " " + path.string() + ": error " + std::to_string(error));
}

// Windows keeps per-user files private under the profile; owner_only needs no extra step there.
void write_synced(const fs::path& temp, std::string_view bytes, bool /*owner_only*/) {
    HANDLE h =
        CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) fail("Cannot create", temp);
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    bool ok = true;
    while (ok && left > 0) {
        DWORD written = 0;
        // WriteFile takes a 32-bit length, so a large buffer goes out in pieces of at most 1 GiB:
        // 2.5 GiB takes at least three calls.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left, 1u << 30));
        ok = WriteFile(h, p, chunk, &written, nullptr) != 0;
        p += written;
        left -= written;
    }
    ok = ok && FlushFileBuffers(h) != 0;
    const DWORD error = ok ? 0 : GetLastError();  // before CloseHandle overwrites it
    CloseHandle(h);
    if (!ok) fail("Cannot write", temp, error);
}

// MOVEFILE_WRITE_THROUGH already returns only once the rename is on disk.
void flush_directory(const fs::path&) {}

void replace_file(const fs::path& temp, const fs::path& target) {
    if (!MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        fail("Cannot replace", target);
}

#else

[[noreturn]] void fail(const std::string& what, const fs::path& path, int err) {
    throw std::runtime_error(what + " " + path.string() + ": " + std::strerror(err));
}

void write_synced(const fs::path& temp, std::string_view bytes, bool owner_only) {
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, owner_only ? 0600 : 0644);
    if (fd < 0) fail("Cannot create", temp, errno);
    try {
        // The mode given to open counts only when the file is created, so a leftover temporary
        // file would keep its wider permissions. They are tightened here before the first byte is
        // written.
        if (owner_only && ::fchmod(fd, 0600) != 0) fail("Cannot protect", temp, errno);
        const char* p = bytes.data();
        std::size_t left = bytes.size();
        while (left > 0) {
            const ssize_t n = ::write(fd, p, left);
            if (n < 0) {
                // A signal that interrupts the call before any byte was taken is no failure; the
                // same bytes are tried again.
                if (errno == EINTR) continue;
                fail("Cannot write", temp, errno);
            }
            // write may take fewer bytes than it was offered, so both the pointer and the
            // remainder move by the count it returned.
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        if (::fsync(fd) != 0) fail("Cannot flush", temp, errno);
    } catch (...) {
        ::close(fd);
        throw;
    }
    // Some file systems report a late write error only on close. The check stands outside the try
    // block so that the descriptor is not closed a second time.
    if (::close(fd) != 0) fail("Cannot close", temp, errno);
}

void flush_directory(const fs::path& folder) {
    // A bare file name has an empty parent path, which stands for the current directory.
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

void replace_file(const fs::path& temp, const fs::path& target) {
    std::error_code ec;
    fs::rename(temp, target, ec);
    if (ec) throw std::runtime_error("Cannot replace " + target.string() + ": " + ec.message());
    // The rename changes the folder, not the file, so the earlier fsync of the file does not cover
    // it.
    flush_directory(target.parent_path());
}

#endif

}  // namespace

void write_file_synced(const fs::path& file, std::string_view bytes, bool owner_only) {
    write_synced(file, bytes, owner_only);
}

void rename_over(const fs::path& file, const fs::path& target) { replace_file(file, target); }

void sync_directory(const fs::path& folder) { flush_directory(folder); }

void atomic_write(const fs::path& target, std::string_view bytes, const std::string& temp_name,
                  bool owner_only) {
    const fs::path temp = temp_sibling(target, temp_name);
    try {
        write_synced(temp, bytes, owner_only);
        replace_file(temp, target);
    } catch (...) {
        // The non-throwing form of remove keeps the first error as the one that is rethrown, even
        // when the temporary file was never created.
        std::error_code ignored;
        fs::remove(temp, ignored);
        throw;
    }
}

std::string read_file(const fs::path& path) {
    // Opening at the end lets tellg give the size; the position then goes back to the start for
    // the read.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) throw std::runtime_error("Cannot read " + path.string());
    // One sized read: the file may run to tens of megabytes.
    std::string out(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    if (!in.read(out.data(), static_cast<std::streamsize>(out.size())))
        throw std::runtime_error("Cannot read " + path.string());
    return out;
}

}  // namespace korvella
