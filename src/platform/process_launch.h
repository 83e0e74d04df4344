#pragma once

#include <filesystem>

namespace korvella::platform {

// Whether this system can run the program's downloaded installers (Windows setup programs).
bool runs_installers();

// Starts `program` as a process of its own, without arguments, with `working_dir` as its current
// folder, and returns without waiting for it; the process outlives this one. Throws
// std::runtime_error when it cannot be started.
void start_detached(const std::filesystem::path& program, const std::filesystem::path& working_dir);

}  // namespace korvella::platform
