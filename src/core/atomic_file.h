#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace korvella {

// Writes `bytes` to a temporary sibling of `target`, flushes it to disk and renames it over the
// target, so readers see either the old or the new content. The temporary file is removed when
// anything fails, and the error is thrown as std::runtime_error. `temp_name` defaults to the
// target's name with ".tmp" appended. `owner_only` restricts the file to its owner (0600).
void atomic_write(const std::filesystem::path& target, std::string_view bytes,
                  const std::string& temp_name = {}, bool owner_only = false);

// Writes `bytes` to `file` and flushes them to disk (no rename); for files checked before they
// are renamed into place.
void write_file_synced(const std::filesystem::path& file, std::string_view bytes, bool owner_only = false);

// Renames `file` over `target` in one step, replacing a file already there. Like atomic_write,
// returns once the rename itself is on disk, so a power loss cannot undo it.
void rename_over(const std::filesystem::path& file, const std::filesystem::path& target);

// Flushes a folder's entries (renames, removals) to disk; best effort, a failure is not reported
// because the change itself has already happened.
void sync_directory(const std::filesystem::path& folder);

// Reads a whole file as bytes; throws std::runtime_error when it cannot be read.
std::string read_file(const std::filesystem::path& path);

}  // namespace korvella
