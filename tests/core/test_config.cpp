/*
 * Drives create_config, load_config and save_config against config/farm.json under the test's data
 * root. The tests compare both the returned structure and the raw file text, so the layout is
 * fixed to the byte. They go from a missing file through creation, refused input and invalid files
 * to a save that fails halfway. A refused load or a failed save must leave the existing file
 * unchanged.
 */
#include <gtest/gtest.h>

#include "core/config.h"
#include "core/paths.h"
#include "support/temp_root.h"

namespace korvella {
namespace {
namespace fs = std::filesystem;
using testing::read_text;
using testing::write_text;

class ConfigTest : public testing::DataRootTest {
protected:
    fs::path file() const { return root() / "config" / "farm.json"; }
};

// No file gives an empty optional, while a malformed one throws ConfigError, so a caller can tell
// a first start from a damaged file.
TEST_F(ConfigTest, MissingFileMeansFirstStart) { EXPECT_FALSE(load_config().has_value()); }

TEST_F(ConfigTest, CreateWritesExactLayoutAndRoundTrips) {
    // Blanks and tabs around the names are trimmed, but the space inside the farm name stays.
    const FarmConfig created = create_config("kk", "  Ферма «Ак-Суу»  ", "\tАйгүл ", std::nullopt);
    EXPECT_EQ(created.farm_name, "Ферма «Ак-Суу»");
    EXPECT_EQ(created.responsible_name, "Айгүл");
    // A UUID in text form has 32 hex digits and 4 hyphens, 36 characters. Index 14 (8 + 1 + 4 + 1)
    // is the version digit, 4 for a random one.
    EXPECT_EQ(created.farm_uid.size(), 36u);
    EXPECT_NE(created.farm_uid, created.device_id);
    EXPECT_EQ(created.farm_uid[14], '4');

    // Fixes key order, two-space indents, unescaped UTF-8 and the absence of a final line break;
    // the generated identifiers are spliced in.
    const std::string expected = "{\n"
                                 "  \"language\": \"kk\",\n"
                                 "  \"farm_name\": \"Ферма «Ак-Суу»\",\n"
                                 "  \"responsible_name\": \"Айгүл\",\n"
                                 "  \"farm_uid\": \"" + created.farm_uid + "\",\n"
                                 "  \"device_id\": \"" + created.device_id + "\",\n"
                                 "  \"farm_name_locked\": true\n"
                                 "}";
    EXPECT_EQ(read_text(file()), expected);
    EXPECT_FALSE(fs::exists(root() / "config" / "farm.json.tmp"));

    const auto loaded = load_config();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->language, "kk");
    EXPECT_EQ(loaded->farm_name, created.farm_name);
    EXPECT_EQ(loaded->farm_uid, created.farm_uid);
    EXPECT_EQ(loaded->device_id, created.device_id);
    EXPECT_TRUE(loaded->farm_name_locked);
}

TEST_F(ConfigTest, CreateRejectsBadInputAndWritesNothing) {
    struct Case {
        const char* language;
        const char* farm;
        const char* person;
        const char* message;
    };
    // Each row has one fault, so the message shows which check refused it. U+3000 is a wide space
    // outside ASCII, so trimming has to know Unicode blanks.
    const Case cases[] = {
        {"en", "Ферма", "Иван", "Неизвестный язык интерфейса"},
        {"ru", "   ", "Иван", "Название фермы и ответственный обязательны"},
        {"ru", "Ферма", "\u3000 ", "Название фермы и ответственный обязательны"},
    };
    for (const auto& c : cases) {
        try {
            create_config(c.language, c.farm, c.person);
            ADD_FAILURE() << "accepted " << c.language << "/" << c.farm;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_FALSE(fs::exists(file()));
    }
}

TEST_F(ConfigTest, UnknownLanguageReadsAsDefaultWithoutRewriting) {
    // The language is unknown and farm_name_locked is left out; both are filled in on reading, and
    // the file keeps its text.
    const std::string text = R"({"language": "en", "farm_name": "F", "responsible_name": "R",
        "farm_uid": "u", "device_id": "d"})";
    write_text(file(), text);
    const auto loaded = load_config();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->language, "uz_cyrl");
    EXPECT_TRUE(loaded->farm_name_locked) << "absent flag defaults to true";
    EXPECT_EQ(read_text(file()), text);
}

TEST_F(ConfigTest, InvalidFilesAreRejected) {
    // In order: broken syntax, a root that is not an object, a missing device_id, an unknown key
    // and a number where text belongs.
    const char* cases[] = {
        "{not json",
        "[1, 2]",
        R"({"language": "ru", "farm_name": "F", "responsible_name": "R", "farm_uid": "u"})",
        R"({"language": "ru", "farm_name": "F", "responsible_name": "R", "farm_uid": "u", "device_id": "d", "extra": 1})",
        R"({"language": "ru", "farm_name": 5, "responsible_name": "R", "farm_uid": "u", "device_id": "d"})",
    };
    for (const char* text : cases) {
        write_text(file(), text);
        EXPECT_THROW(load_config(), ConfigError) << text;
        EXPECT_EQ(read_text(file()), text) << "the file is left as it was";
    }
}

TEST_F(ConfigTest, SaveReplacesWholeFileAndLeavesNoTemp) {
    FarmConfig config = create_config("ru", "A", "B");
    config.language = "tg";
    save_config(config);
    EXPECT_EQ(load_config()->language, "tg");
    EXPECT_FALSE(fs::exists(root() / "config" / "farm.json.tmp"));
}

TEST_F(ConfigTest, FailedWriteKeepsOldFile) {
    const FarmConfig config = create_config("ru", "A", "B");
    const std::string before = read_text(file());
    // A folder in the way of the temporary file makes the write fail.
    fs::create_directories(root() / "config" / "farm.json.tmp" / "blocker");
    FarmConfig changed = config;
    changed.farm_name = "C";
    EXPECT_ANY_THROW(save_config(changed));
    // The old text survives because the new one goes to the temporary file first.
    EXPECT_EQ(read_text(file()), before);
}

}  // namespace
}  // namespace korvella
