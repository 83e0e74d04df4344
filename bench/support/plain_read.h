#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "data/database.h"

namespace korvella::bench {

// What a baseline read returned: its rows, and the bytes of every cell fetched as text.
struct PlainReadResult {
    std::int64_t rows = 0;
    std::size_t bytes = 0;
};

// Runs each query by plain SQLite statements on `c`, every cell of every row fetched as text: the
// baseline a page or a computation is measured against.
PlainReadResult plain_read(Connection& c, std::span<const char* const> queries);

}  // namespace korvella::bench
