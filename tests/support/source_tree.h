#pragma once

#include <filesystem>

namespace korvella::testing {

// The root of the source tree the tests were built from (assets, data files).
std::filesystem::path source_root();

}  // namespace korvella::testing
