/*
 * Checks that append_rows_json writes a query's rows as exactly the text that a compact JSON dump
 * of them gives. The expected text comes by a plainer route: dumped fetches the rows, builds an
 * ordered_json array and dumps it. Both run the same SQL on the same connection, so their texts
 * can be compared whole.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "data/database.h"
#include "data/json_rows.h"
#include "support/temp_root.h"

namespace korvella {
namespace {

using nlohmann::ordered_json;

class JsonRowsTest : public testing::DataRootTest {};

// What the text must equal: the rows read into JSON values and dumped compactly.
std::string dumped(Connection& c, const std::string& sql) {
    // Starting from array() matters when no row matches: a default value would dump as null, not
    // [].
    ordered_json rows = ordered_json::array();
    for (const Row& r : c.fetchall(sql)) {
        ordered_json row = ordered_json::object();
        for (std::size_t i = 0; i < r.size(); ++i) row[r.columns()[i]] = value_to_json(r[i]);
        rows.push_back(std::move(row));
    }
    return rows.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

TEST_F(JsonRowsTest, TextEqualsTheCompactDumpOfTheSameRows) {
    Database db;
    Connection c = db.connect();
    c.execute("CREATE TABLE t (\"na\"\"me\" TEXT, n INTEGER, r REAL, x)");
    // The smallest int64 is written as a subtraction because 9223372036854775808 does not fit the
    // type.
    const std::vector<Params> rows = {
        {std::string("plain / text"), std::int64_t{-9223372036854775807 - 1}, 2.0, nullptr},
        {std::string("quote \" back \\ tab \t nl \n bell \x07 del \x7f"), std::int64_t{0}, 0.1, std::string("")},
        {std::string("Ферма Ёлки — №5"), std::int64_t{42}, 1e300, std::int64_t{7}},
        // Bytes that are no UTF-8 are replaced, as the dump does.
        {std::string("cut \xD0"), std::int64_t{1}, -3.25, 1.5},
    };
    for (const Params& p : rows) c.execute("INSERT INTO t VALUES (?, ?, ?, ?)", p);

    for (const std::string sql : {"SELECT * FROM t", "SELECT * FROM t WHERE 0", "SELECT n, n AS m FROM t"}) {
        // A filled string shows that the text is appended and nothing before it is lost.
        std::string out = "prefix";
        append_rows_json(out, c, sql);
        EXPECT_EQ(out, "prefix" + dumped(c, sql)) << sql;
    }
}

}  // namespace
}  // namespace korvella
