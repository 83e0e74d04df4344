#pragma once

#include <string>
#include <vector>

#include "pg.h"

namespace korvella::server {

struct Migration {
    int version;
    std::string name;
    std::string sql;
};

// server/migrations/NNN_name.sql, built into the program in version order.
const std::vector<Migration>& embedded_migrations();

// Applies the migrations the database lacks, each in its own transaction. Processes starting at
// once take turns under an advisory lock, so each migration runs once. Returns how many ran.
int apply_migrations(PgConnection& db, const std::vector<Migration>& migrations = embedded_migrations());

}  // namespace korvella::server
