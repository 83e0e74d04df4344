/*
 * Answers process-id queries through POSIX calls, probing a process with signal 0, which delivers
 * nothing.
 */
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/process_state.h"

namespace korvella::platform {

std::int64_t current_process_id() { return static_cast<std::int64_t>(::getpid()); }

bool process_running(std::int64_t id) {
    // kill() treats zero and negative ids as process groups, and an id too wide for pid_t would be
    // cut to another one.
    if (id <= 0 || id != static_cast<pid_t>(id)) return false;
    return ::kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM;
}

}  // namespace korvella::platform
