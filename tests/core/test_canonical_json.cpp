/*
 * Compares the output of canonical_json byte for byte with literal texts. The device proof tests
 * hash and sign this text, so a change of a single byte here changes hashes and signatures too. A
 * table covers key order, escapes and numbers; the other tests cover input that keeps insertion
 * order and input that must be refused.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/canonical_json.h"

namespace korvella {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

struct Case {
    const char* name;
    json value;
    std::string expected;
};

TEST(CanonicalJson, WritesTheOneFormThatIsHashed) {
    const Case cases[] = {
        {"keys sorted, no blanks, non-ASCII as UTF-8", json{{"b", "ё"}, {"a", 1}},
         "{\"a\":1,\"b\":\"\xD1\x91\"}"},
        {"sorted at every level",
         json{{"z", {{"y", json::array({3, {{"b", nullptr}, {"a", true}}})}, {"x", false}}}},
         R"({"z":{"x":false,"y":[3,{"a":true,"b":null}]}})"},
        // Code point order: U+FF5A sorts before U+1F600, unlike UTF-16 order.
        {"code point order",
         json{{"\xF0\x9F\x98\x80", 1},
              {"\xEF\xBD\x9A", 2},
              {"\xE2\x82\xAC", 3},
              {"\xC3\xA9", 4},
              {"z", 5},
              {"a", 6},
              {"Z", 7}},
         "{\"Z\":7,\"a\":6,\"z\":5,\"\xC3\xA9\":4,\"\xE2\x82\xAC\":3,\"\xEF\xBD\x9A\":2,\"\xF0\x9F\x98\x80\":"
         "1}"},
        {"escapes", json(std::string("q\"b\\s\b\t\n\f\r\x01\x1f/\x7f")),
         "\"q\\\"b\\\\s\\b\\t\\n\\f\\r\\u0001\\u001f/\x7f\""},
        {"escaped keys", json{{"a\nb", 1}}, "{\"a\\nb\":1}"},
        {"integers plain",
         json::array({-5, 0, 9007199254740993LL, std::numeric_limits<std::uint64_t>::max()}),
         "[-5,0,9007199254740993,18446744073709551615]"},
        {"fractions", json::array({1.0, 0.5, -0.0, 1e16, 1.5e-7}), "[1.0,0.5,-0.0,1e+16,1.5e-07]"},
        {"empty containers", json{{"o", json::object()}, {"l", json::array()}}, R"({"l":[],"o":{}})"},
        {"scalars", json(nullptr), "null"},
    };
    for (const Case& c : cases) EXPECT_EQ(canonical_json(c.value), c.expected) << c.name;
}

TEST(CanonicalJson, InsertionOrderedInputGivesTheSameBytes) {
    ordered_json ordered;
    ordered["sync_id"] = "x";
    ordered["device_public_key"] = "k";
    ordered["nested"] = ordered_json{{"b", 1}, {"a", 2}};
    // The dump keeps insertion order, and parsing it into json sorts the keys, so both objects
    // hold equal data in different order.
    const json sorted = json::parse(ordered.dump());
    EXPECT_EQ(canonical_json(ordered), canonical_json(sorted));
    EXPECT_EQ(canonical_json(ordered), R"({"device_public_key":"k","nested":{"a":2,"b":1},"sync_id":"x"})");
}

TEST(CanonicalJson, RefusesWhatHasNoCanonicalForm) {
    EXPECT_THROW(canonical_json(json(std::string("\xC3"))), std::invalid_argument);          // truncated
    EXPECT_THROW(canonical_json(json(std::string("\xC0\xAF"))), std::invalid_argument);      // overlong
    EXPECT_THROW(canonical_json(json(std::string("\xED\xA0\x80"))), std::invalid_argument);  // surrogate
    // Here the bad byte sits in a key, so keys need the same UTF-8 check as values.
    EXPECT_THROW(canonical_json(json{{std::string("\xFF"), 1}}), std::invalid_argument);
    // JSON has no notation for NaN or infinity.
    EXPECT_THROW(canonical_json(json(std::nan(""))), std::invalid_argument);
    EXPECT_THROW(canonical_json(json(std::numeric_limits<double>::infinity())), std::invalid_argument);
}

}  // namespace
}  // namespace korvella
