// windows.h first: shellapi.h builds on its definitions.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include "platform/open_document.h"

namespace korvella::platform {

bool open_document_with_system(const std::filesystem::path& file) {
    const HINSTANCE result =
        ShellExecuteW(nullptr, L"open", file.wstring().c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    // Values above 32 mean the associated program was started.
    return reinterpret_cast<INT_PTR>(result) > 32;
}

}  // namespace korvella::platform
