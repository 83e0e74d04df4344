#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "platform/process_launch.h"

namespace korvella::platform {
namespace {

[[noreturn]] void fail(const std::string& what, int error) {
    throw std::runtime_error(what + ": " + std::strerror(error));
}

// Reports `error` to the parent through the pipe and ends this child at once.
[[noreturn]] void child_fails(int pipe_out, int error) {
    [[maybe_unused]] const ssize_t written = ::write(pipe_out, &error, sizeof error);
    ::_exit(127);
}

}  // namespace

bool runs_installers() { return false; }

void start_detached(const std::filesystem::path& program, const std::filesystem::path& working_dir) {
    // Everything the children need is prepared before fork: after it only async-signal-safe calls.
    const std::string file = program.string();
    const std::string folder = working_dir.string();
    char* const argv[] = {const_cast<char*>(file.c_str()), nullptr};

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) fail("pipe", errno);

    const pid_t middle = ::fork();
    if (middle < 0) {
        const int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        fail("fork", error);
    }
    if (middle == 0) {
        // The middle child leaves at once, so the started process is adopted by init and never
        // becomes a zombie of this program; the pipe closes on exec or carries the errno.
        ::close(report[0]);
        if (::setsid() < 0) child_fails(report[1], errno);
        const pid_t grandchild = ::fork();
        if (grandchild < 0) child_fails(report[1], errno);
        if (grandchild > 0) ::_exit(0);
        if (::chdir(folder.c_str()) != 0) child_fails(report[1], errno);
        ::execv(file.c_str(), argv);
        child_fails(report[1], errno);
    }

    ::close(report[1]);
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    int child_error = 0;
    ssize_t got = 0;
    do {
        got = ::read(report[0], &child_error, sizeof child_error);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got == static_cast<ssize_t>(sizeof child_error)) fail("start " + file, child_error);
}

}  // namespace korvella::platform
