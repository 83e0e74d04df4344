#pragma once

#include <cstdint>

namespace korvella::platform {

// The id of this process.
std::int64_t current_process_id();

// Whether a process with this id is running. A process that exists but belongs to someone else
// counts as running: a leftover of it must not be taken for our own.
bool process_running(std::int64_t id);

}  // namespace korvella::platform
