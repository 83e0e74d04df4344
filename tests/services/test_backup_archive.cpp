/*
 * Builds zip archives in memory with ZipWriter, opens them with ZipReader and compares the bytes,
 * the remaining budget and the error text. Members go in either as plain content or through
 * add_packed, where the test supplies the deflate stream, size and CRC itself and so can make them
 * disagree. A successful read lowers the caller's budget by the unpacked size, and a refusal
 * arrives as a BackupError carrying kTooLarge or kBadArchive.
 */
#include <gtest/gtest.h>
#include <libdeflate.h>

#include <string>

#include "services/backup_archive.h"
#include "services/services_backup.h"

namespace korvella::backup_detail {
namespace {

constexpr std::time_t kMtime = 1709287200;

// A valid raw deflate stream that is mostly framing: `empty_blocks` empty stored blocks, then one
// final stored block holding `bytes` (at most 65535 of them).
LargeBytes padded_stream(const std::string& bytes, int empty_blocks) {
    LargeBytes out;
    // The explicit length is needed because the block contains NUL bytes, and append would stop at
    // the first of them. Each block adds five bytes to the stream and nothing to the data.
    for (int i = 0; i < empty_blocks; ++i) out.append("\x00\x00\x00\xff\xff", 5);
    const auto n = static_cast<unsigned>(bytes.size());
    out += '\x01';
    // The length goes low byte first, followed by its ones' complement in the same order: 25 bytes
    // of data give 19 00 e6 ff.
    out += static_cast<char>(n & 0xff);
    out += static_cast<char>(n >> 8);
    out += static_cast<char>(~n & 0xff);
    out += static_cast<char>((~n >> 8) & 0xff);
    out.append(bytes);
    return out;
}

std::uint32_t crc_of(const std::string& bytes) {
    return static_cast<std::uint32_t>(libdeflate_crc32(0, bytes.data(), bytes.size()));
}

std::string text(const LargeBytes& bytes) { return {bytes.data(), bytes.size()}; }

TEST(BackupArchive, MembersComeBackAsWrittenAndCountAgainstTheBudget) {
    std::string pattern;
    for (int i = 0; pattern.size() < (3u << 20); ++i) pattern += "корова " + std::to_string(i) + "\n";
    ZipWriter writer;
    writer.add("stored.json", "{\"a\":1}", kMtime);
    writer.add_deflated("empty", "", kMtime);
    writer.add_deflated("database/korvella305.db", pattern, kMtime);
    const LargeBytes zip = writer.finish();

    const auto reader = ZipReader::open_memory(std::string_view(zip));
    ASSERT_EQ(reader->members().size(), 3u);
    std::uint64_t budget = BACKUP_SIZE_LIMIT;
    EXPECT_EQ(text(reader->read(*reader->find("stored.json"), budget)), "{\"a\":1}");
    EXPECT_EQ(text(reader->read(*reader->find("empty"), budget)), "");
    EXPECT_EQ(text(reader->read(*reader->find("database/korvella305.db"), budget)), pattern);
    // The stored JSON costs 7 bytes and the empty member nothing, so the budget counts unpacked
    // bytes, not packed ones.
    EXPECT_EQ(budget, BACKUP_SIZE_LIMIT - 7 - pattern.size());

    // One byte short of the member, the smallest shortfall that must be refused.
    std::uint64_t small = pattern.size() - 1;
    try {
        reader->read(*reader->find("database/korvella305.db"), small);
        ADD_FAILURE() << "a member larger than the budget was read";
    } catch (const BackupError& e) {
        EXPECT_STREQ(e.what(), kTooLarge);
    }
}

// Far more framing than data is unusual but valid deflate; such a member is unpacked as a stream
// rather than refused.
TEST(BackupArchive, AStreamMostlyOfFramingIsStillRead) {
    const std::string data = "farm.json of a small farm";
    ZipWriter writer;
    writer.add_packed("config/farm.json", padded_stream(data, 400), data.size(), crc_of(data), kMtime);
    const LargeBytes zip = writer.finish();

    const auto reader = ZipReader::open_memory(std::string_view(zip));
    const Member& member = reader->members().at(0);
    // 400 empty blocks of 5 bytes, a 5-byte final header and 25 bytes of data make 2030 packed
    // bytes.
    EXPECT_GT(member.compressed_size, 2000u);
    std::uint64_t budget = BACKUP_SIZE_LIMIT;
    EXPECT_EQ(text(reader->read(member, budget)), data);
}

TEST(BackupArchive, PackedDataThatDisagreesWithItsDescriptionIsRefused) {
    const std::string data(1000, 'x');
    struct Case {
        const char* name;
        LargeBytes packed;
        std::uint64_t size;
        std::uint32_t crc;
        const char* message;
    };
    // The stream really unpacks to 1000 bytes, so 999 and 1001 miss by one on either side, and
    // flipping one bit of the CRC is certain to make it wrong.
    const Case cases[] = {
        {"unpacks to more than declared", padded_stream(data, 0), 999, crc_of(data), kTooLarge},
        {"unpacks to less than declared", padded_stream(data, 0), 1001, crc_of(data), kBadArchive},
        {"wrong CRC", padded_stream(data, 0), 1000, crc_of(data) ^ 1, kBadArchive},
        {"not deflate data", LargeBytes("\x07\x07\x07\x07", 4), 1000, crc_of(data), kBadArchive},
        {"stream longer than its data with a wrong CRC", padded_stream(data, 400), 1000, crc_of(data) ^ 1,
         kBadArchive},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZipWriter writer;
        writer.add_packed("database/korvella305.db", c.packed, c.size, c.crc, kMtime);
        const LargeBytes zip = writer.finish();
        // Opening stays outside the try, so the false size or CRC has to surface in read.
        const auto reader = ZipReader::open_memory(std::string_view(zip));
        std::uint64_t budget = BACKUP_SIZE_LIMIT;
        try {
            reader->read(reader->members().at(0), budget);
            ADD_FAILURE() << "read";
        } catch (const BackupError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

}  // namespace
}  // namespace korvella::backup_detail
