/*
 * Answers process-id queries through Win32, closing the handle it opens for each query before
 * returning.
 */
#include <windows.h>

#include "platform/process_state.h"

namespace korvella::platform {

std::int64_t current_process_id() { return static_cast<std::int64_t>(GetCurrentProcessId()); }

bool process_running(std::int64_t id) {
    if (id <= 0 || id > 0xFFFFFFFFLL) return false;
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
    if (!h) return GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    // A process object can outlive its process while handles to it stay open, so a successful
    // OpenProcess alone proves nothing.
    const bool running = GetExitCodeProcess(h, &code) && code == STILL_ACTIVE;
    CloseHandle(h);
    return running;
}

}  // namespace korvella::platform
