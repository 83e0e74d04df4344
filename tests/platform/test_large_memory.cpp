#include <gtest/gtest.h>

#include <string>

#include "platform/large_memory.h"

namespace korvella::platform {
namespace {

// Blocks on both sides of the huge-page size, written end to end: the sanitizer reports a block
// shorter than asked for, or one freed the wrong way.
TEST(LargeMemory, BlocksOfEverySizeHoldWhatIsWritten) {
    for (const std::size_t size : {std::size_t{1}, std::size_t{4096}, (std::size_t{2} << 20) - 1, std::size_t{2} << 20,
                                   (std::size_t{5} << 20) + 3}) {
        SCOPED_TRACE(size);
        auto* block = static_cast<unsigned char*>(allocate_large(size));
        for (std::size_t i = 0; i < size; ++i) block[i] = static_cast<unsigned char>(i * 7);
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < size; ++i) wrong += block[i] != static_cast<unsigned char>(i * 7);
        EXPECT_EQ(wrong, 0u);
        free_large(block, size);
    }
}

TEST(LargeMemory, BytesKeepTheirContentAcrossGrowthAndCopies) {
    LargeBytes bytes = "farm";
    std::string expected = "farm";
    // From a few bytes to past the huge-page size, so the string moves between both kinds of block.
    while (bytes.size() < (std::size_t{3} << 20)) {
        bytes += bytes;
        expected += expected;
    }
    const LargeBytes copy = bytes;
    bytes.resize(10);
    bytes.shrink_to_fit();
    EXPECT_EQ(std::string(copy.data(), copy.size()), expected);
    EXPECT_EQ(std::string(bytes.data(), bytes.size()), expected.substr(0, 10));
}

}  // namespace
}  // namespace korvella::platform
