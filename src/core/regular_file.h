#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace korvella {

// Reads a settings file, manifest or journal whole. Only a regular file is opened (a folder, a FIFO
// or a device is refused before it can hang or exhaust the read), and no more than `max_bytes` is
// read. Throws std::runtime_error with a Russian message naming the file.
std::string read_regular_file(const std::filesystem::path& file, std::size_t max_bytes);

}  // namespace korvella
