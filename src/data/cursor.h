#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/value.h"

struct sqlite3;
struct sqlite3_stmt;

namespace korvella {

class Connection;

// One prepared statement with its parameters bound, stepped row by row. Cells are read in place,
// without copying a row, for code that walks many rows once.
class Cursor {
public:
    Cursor(Connection& c, std::string_view sql, const Params& params = {});
    ~Cursor();
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;

    // Moves to the next row; false when there is none. Errors throw DatabaseError.
    bool next();

    enum class Kind { Null, Integer, Real, Text };
    int column_count() const;
    // The stored type of a cell of the current row; a blob counts as text.
    Kind kind(int column) const;
    bool is_null(int column) const;
    std::int64_t integer(int column) const;
    double real(int column) const;
    // Valid until the next call of next().
    std::string_view text(int column) const;

    std::shared_ptr<const std::vector<std::string>> column_names() const;
    std::vector<Value> values() const;

private:
    void bind(int index, const Value& v);

    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace korvella
