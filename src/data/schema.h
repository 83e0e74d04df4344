#pragma once

#include <string>
#include <vector>

namespace korvella::schema {

// Version 1: every table and index, each created only when missing.
extern const char* const BASE_SCRIPT;

struct Migration {
    int to_version;
    std::vector<std::string> statements;
};
// In order of version.
const std::vector<Migration>& migrations();

}  // namespace korvella::schema
