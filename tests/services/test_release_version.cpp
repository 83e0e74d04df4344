/*
 * Checks how version texts are parsed into ReleaseVersion and compared: order, equality, refused
 * texts and the fields of a version with every mark. Texts go through parse_release_version, which
 * gives an empty optional for a text outside the form.
 */
#include <gtest/gtest.h>

#include <string>

#include "services/release_version.h"

namespace korvella {
namespace {

// A text that does not parse is reported and replaced by an empty version, so the remaining cases
// still run.
ReleaseVersion version(const std::string& text) {
    const auto parsed = parse_release_version(text);
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(ReleaseVersion{});
}

TEST(ReleaseVersionTest, OrdersVersionsAsReleasesDo) {
    struct Case {
        const char* lower;
        const char* higher;
    };
    // Numbers compare as numbers, so 1.1.10 is above 1.1.9. For the same release the order is dev,
    // a, b, rc, final, post, and a dev mark puts a version just below the one it belongs to: 2.0 <
    // 2.0.post1.dev1 < 2.0.post1. The release numbers decide first, so 1.9.post5 stays below
    // 1.10.dev0.
    const Case cases[] = {
        {"1.1.9", "1.1.10"},
        {"1.9", "1.10"},
        {"1.1.2", "1.2.0rc1"},
        {"1.1.2", "1.1.3"},
        {"1.1.2", "2"},
        {"1.0", "1.0.1"},
        {"2.0a1", "2.0a2"},
        {"2.0a9", "2.0b1"},
        {"2.0b2", "2.0rc1"},
        {"2.0rc1", "2.0rc2"},
        {"2.0rc9", "2.0"},
        {"2.0", "2.0.post1"},
        {"2.0.post1", "2.0.post2"},
        {"2.0.dev1", "2.0a1"},
        {"2.0.dev1", "2.0.dev2"},
        {"2.0a1.dev1", "2.0a1"},
        {"2.0a1", "2.0a1.post1"},
        {"2.0.post1.dev1", "2.0.post1"},
        {"2.0", "2.0.post1.dev1"},
        {"1.9.post5", "1.10.dev0"},
        {"1.1.2", "1.1.2.0.1"},
        {"18446744073709551614", "18446744073709551615"},
    };
    for (const Case& c : cases) {
        const ReleaseVersion lower = version(c.lower);
        const ReleaseVersion higher = version(c.higher);
        EXPECT_TRUE(lower < higher) << c.lower << " < " << c.higher;
        EXPECT_TRUE(higher > lower) << c.higher << " > " << c.lower;
        EXPECT_FALSE(lower == higher) << c.lower << " != " << c.higher;
    }
}

TEST(ReleaseVersionTest, MissingTrailingNumbersCountAsZero) {
    // Leading zeros do not count either: 01.1 and 1.01 are both 1.1.
    const std::pair<const char*, const char*> equal[] = {
        {"1.1", "1.1.0"}, {"1", "1.0.0.0"}, {"1.1.2", "1.1.2"}, {"01.1", "1.01"}, {"2.0rc1", "2rc1"}};
    for (const auto& [a, b] : equal) EXPECT_TRUE(version(a) == version(b)) << a << " == " << b;
}

TEST(ReleaseVersionTest, RefusesTextsOutsideTheForm) {
    // Marks need their number, stand in a fixed order and allow no blanks around them. The last
    // text is 2 to the power 64, one more than a 64-bit number holds, and must be refused rather
    // than wrap to 0.
    const char* invalid[] = {"",
                             "v1.2",
                             "1.",
                             ".1",
                             "1..2",
                             "1.2-beta",
                             "1.2rc",
                             "1.2c1",
                             "1.2.post",
                             "1.2.dev",
                             "1.2 ",
                             " 1.2",
                             "abc",
                             "1.2/..",
                             "1.2a1b1",
                             "1.2.dev1.post1",
                             "18446744073709551616"};
    for (const char* text : invalid) EXPECT_FALSE(parse_release_version(text)) << '"' << text << '"';
}

TEST(ReleaseVersionTest, ReadsEveryMark) {
    const ReleaseVersion full = version("3.4.5rc2.post3.dev4");
    EXPECT_EQ(full.release, (std::vector<std::uint64_t>{3, 4, 5}));
    // The optional is asserted before it is read, since going through an empty one is undefined.
    ASSERT_TRUE(full.pre);
    EXPECT_EQ(full.pre->first, ReleaseVersion::Pre::Candidate);
    EXPECT_EQ(full.pre->second, 2u);
    EXPECT_EQ(full.post, 3u);
    EXPECT_EQ(full.dev, 4u);
}

}  // namespace
}  // namespace korvella
