#pragma once

#include <functional>

namespace korvella::testing {

// Runs the event loop until `done` holds or `timeout_ms` has passed; returns whether it holds.
bool wait_until(const std::function<bool()>& done, int timeout_ms = 30000);

}  // namespace korvella::testing
