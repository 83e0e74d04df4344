#pragma once

#include <string>
#include <string_view>

#include "data/value.h"

namespace korvella {

class Connection;

// Appends `text` as a JSON string, exactly as nlohmann's compact dump writes it (non-ASCII kept as
// text, invalid UTF-8 replaced).
void append_json_string(std::string& out, std::string_view text);

// Appends the rows of a query as a JSON array of objects, column name to value in column order,
// byte for byte what a compact dump of the same rows read into JSON values gives, without
// building those values: a farm's animals are a hundred thousand cells.
void append_rows_json(std::string& out, Connection& c, std::string_view sql, const Params& params = {});

}  // namespace korvella
