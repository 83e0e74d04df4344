#pragma once

#include <filesystem>
#include <functional>
#include <optional>

namespace korvella::platform {

// Opens a file with the program the desktop associates with its type (the shell on Windows,
// xdg-open on Linux) without waiting for it. False when no viewer could be started; that is not an
// error for the caller, the file is there all the same.
bool open_document(const std::filesystem::path& file);

// The system's own call behind open_document.
bool open_document_with_system(const std::filesystem::path& file);

// Test seam: while set, open_document calls this instead of the system.
using DocumentOpener = std::function<bool(const std::filesystem::path&)>;
void set_document_opener(std::optional<DocumentOpener> opener);

}  // namespace korvella::platform
