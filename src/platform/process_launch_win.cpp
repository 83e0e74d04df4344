// windows.h first: shellapi.h builds on its definitions.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <stdexcept>
#include <string>

#include "platform/process_launch.h"

namespace korvella::platform {

bool runs_installers() { return true; }

void start_detached(const std::filesystem::path& program, const std::filesystem::path& working_dir) {
    const std::wstring file = program.wstring();
    const std::wstring folder = working_dir.wstring();
    // The shell, unlike CreateProcess, asks for elevation when a setup program needs it.
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = L"open";
    info.lpFile = file.c_str();
    info.lpParameters = nullptr;
    info.lpDirectory = folder.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!::ShellExecuteExW(&info))
        throw std::runtime_error("ShellExecuteExW failed: error " + std::to_string(::GetLastError()));
    if (info.hProcess) ::CloseHandle(info.hProcess);
}

}  // namespace korvella::platform
