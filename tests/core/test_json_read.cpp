/*
 * Checks the limits on JSON from outside: nesting depth, size, and nothing but white space after
 * the value. The text helpers build inputs on either side of the 64-level limit, and a table maps
 * each input to an outcome that is told apart by the exception type. The last test covers the step
 * before parsing, where read_regular_file() must refuse whatever is not an ordinary file or
 * exceeds its cap.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/json_read.h"
#include "core/regular_file.h"
#include "support/temp_root.h"

namespace korvella {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

// nested(3) gives "[[[]]]": the innermost pair counts as a level.
std::string nested(std::size_t depth, char open = '[', char close = ']') {
    return std::string(depth, open) + std::string(depth, close);
}

// Objects nested `depth` deep: {"a":{"a":...{}}}.
std::string nested_objects(std::size_t depth) {
    std::string text;
    // Starts at 1 because the closing "{}" is itself one level. The depth must be at least 1, or
    // the unsigned depth - 1 below would wrap around.
    for (std::size_t i = 1; i < depth; ++i) text += "{\"a\":";
    return text + "{}" + std::string(depth - 1, '}');
}

// [[[1]],[[1]],...]: three levels, however long.
std::string shallow_siblings(std::size_t count) {
    std::string text = "[";
    // Two siblings give "[[[1]],[[1]]]", so the text grows while the depth stays at 3.
    for (std::size_t i = 0; i < count; ++i) text += i ? ",[[1]]" : "[[1]]";
    return text + "]";
}

enum class Outcome { Accepted, TooDeep, TooLarge, Invalid };

TEST(JsonRead, RefusesHostileTextBeforeBuildingAValue) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t max_bytes;
        Outcome outcome;
    };
    const std::size_t cap = JSON_DOCUMENT_MAX_BYTES;
    // The cases sit right at the limits: 64 levels pass and 65 do not, and 98 letters with their
    // two quotes make exactly 100 bytes. The million-deep texts use the larger cap so that depth,
    // not size, refuses them. Unclosed brackets must count as too deep, not as invalid, so the
    // depth is noticed before the missing ends. Texts with a NUL carry an explicit length, such as
    // 8 + 1 + 4 = 13, or the literal would be cut at the NUL.
    const Case cases[] = {
        {"array 64 deep", nested(64), cap, Outcome::Accepted},
        {"object 64 deep", nested_objects(64), cap, Outcome::Accepted},
        {"array 65 deep", nested(65), cap, Outcome::TooDeep},
        {"object 65 deep", nested_objects(65), cap, Outcome::TooDeep},
        {"array 1,000,000 deep", nested(1'000'000), JSON_DATA_MAX_BYTES, Outcome::TooDeep},
        {"object 1,000,000 deep", std::string(1'000'000, '{'), JSON_DATA_MAX_BYTES, Outcome::TooDeep},
        {"unclosed arrays 65 deep", std::string(65, '['), cap, Outcome::TooDeep},
        {"brackets inside strings do not count", "[\"" + std::string(100, '[') + "\\\"{{{\"]", cap,
         Outcome::Accepted},
        {"many shallow siblings are not depth", shallow_siblings(1000), cap, Outcome::Accepted},
        {"exactly the cap", "\"" + std::string(98, 'x') + "\"", 100, Outcome::Accepted},
        {"one byte over the cap", "\"" + std::string(99, 'x') + "\"", 100, Outcome::TooLarge},
        {"white space around the value", " \t\r\n{\"a\": 1} \n\t ", cap, Outcome::Accepted},
        {"NUL and junk after the value", std::string("{\"a\": 1}\0junk", 13), cap, Outcome::Invalid},
        {"NUL alone after the value", std::string("{}\0", 3), cap, Outcome::Invalid},
        {"NUL inside a string", std::string("[\"a\0b\"]", 7), cap, Outcome::Invalid},
        {"text after the value", "{\"a\": 1} trailing", cap, Outcome::Invalid},
        {"a second value", "{} {}", cap, Outcome::Invalid},
        {"empty text", "", cap, Outcome::Invalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            const ordered_json value = read_json<ordered_json>(c.text, c.max_bytes);
            // Reaching this line means that nothing was thrown, which is right only for the
            // accepted cases.
            EXPECT_EQ(c.outcome, Outcome::Accepted) << "accepted";
        } catch (const JsonLimitError& e) {
            // The size message can name 100 bytes outright because the only case expected to be
            // too large runs with that cap.
            const std::string expected = c.outcome == Outcome::TooDeep
                                             ? "вложенность JSON глубже 64 уровней"
                                             : "размер JSON больше допустимого (100 байт)";
            EXPECT_TRUE(c.outcome == Outcome::TooDeep || c.outcome == Outcome::TooLarge) << e.what();
            EXPECT_EQ(e.what(), expected);
        } catch (const json::parse_error& e) {
            EXPECT_EQ(c.outcome, Outcome::Invalid) << e.what();
        }
    }
}

TEST(JsonRead, BothValueKindsKeepTheirKeyOrder) {
    const std::string text = R"({"b": 1, "a": [true, null, "т"]})";
    // ordered_json keeps the order of the text, b before a, whereas the default json type sorts
    // its keys, so a comes first below.
    EXPECT_EQ(read_json<ordered_json>(text).dump(), R"({"b":1,"a":[true,null,"т"]})");
    EXPECT_EQ(read_json(text).dump(), R"({"a":[true,null,"т"],"b":1})");
}

TEST(JsonRead, ALimitIsCaughtWhereInvalidJsonIs) {
    // Callers refuse invalid JSON with their own message by catching nlohmann's exception.
    EXPECT_THROW(read_json(nested(65)), nlohmann::json::exception);
}

class RegularFileTest : public testing::DataRootTest {};

TEST_F(RegularFileTest, ReadsOnlyARegularFileWithinItsCap) {
    const fs::path file = root() / "settings.json";
    testing::write_text(file, "{\"a\": 1}");
    // The text is exactly 8 bytes long, so the cap is inclusive. The same file is refused with a
    // cap of 7 further down.
    EXPECT_EQ(read_regular_file(file, 8), "{\"a\": 1}");
    EXPECT_EQ(read_json_file(file)["a"], 1);

    const fs::path fifo = root() / "fifo.json";
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so a
    // reader that did not look at the file type would hang the test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const fs::path folder = root() / "folder.json";
    fs::create_directories(folder);
    struct Case {
        fs::path file;
        std::size_t max_bytes;
        std::string message;
    };
    // /dev/zero never reaches an end, so its type has to be what refuses it. For the missing file
    // the message stops after the path and adds no reason.
    const Case cases[] = {
        {fifo, 1024, "Не удалось прочитать файл " + fifo.string() + ": это папка или устройство, а не файл"},
        {folder, 1024,
         "Не удалось прочитать файл " + folder.string() + ": это папка или устройство, а не файл"},
        {"/dev/zero", 1024, "Не удалось прочитать файл /dev/zero: это папка или устройство, а не файл"},
        {file, 7, "Не удалось прочитать файл " + file.string() + ": файл больше допустимого размера"},
        {root() / "missing.json", 1024, "Не удалось прочитать файл " + (root() / "missing.json").string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.string());
        try {
            read_regular_file(c.file, c.max_bytes);
            ADD_FAILURE() << "read";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
}

}  // namespace
}  // namespace korvella
