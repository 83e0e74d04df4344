/*
 * Steps SQL queries to their end through the SQLite C API, totalling rows and text bytes into one
 * result.
 */
#include "support/plain_read.h"

#include <sqlite3.h>

namespace korvella::bench {

PlainReadResult plain_read(Connection& c, std::span<const char* const> queries) {
    PlainReadResult out;
    for (const char* sql : queries) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(c.handle(), sql, -1, &stmt, nullptr);
        const int columns = sqlite3_column_count(stmt);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            ++out.rows;
            for (int i = 0; i < columns; ++i) {
                // Fetched before the byte count, so that the count is of the text form; NULL adds
                // 0.
                sqlite3_column_text(stmt, i);
                out.bytes += static_cast<std::size_t>(sqlite3_column_bytes(stmt, i));
            }
        }
        sqlite3_finalize(stmt);
    }
    return out;
}

}  // namespace korvella::bench
