// Version ordering: up to three versions, one per line; the order must be a total order.
#include <cstdlib>
#include <optional>
#include <vector>

#include "fuzz_support.h"
#include "services/release_version.h"

using namespace korvella;

namespace {

// Comparing 0 with an ordering swaps its sides: less becomes greater, greater becomes less, and
// equal stays equal.
std::strong_ordering reversed(std::strong_ordering o) { return 0 <=> o; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text = fuzz::as_text(data, size);
    std::vector<ReleaseVersion> versions;
    // A line that does not parse is dropped and the next one tried, so the three versions may come
    // from more than three lines. Without a newline, substr takes the rest of the text and the
    // loop ends after it.
    while (versions.size() < 3) {
        const std::size_t end = text.find('\n');
        if (auto v = parse_release_version(text.substr(0, end))) versions.push_back(std::move(*v));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    for (const auto& a : versions) {
        if ((a <=> a) != 0 || !(a == a)) std::abort();
        for (const auto& b : versions) {
            const auto ab = a <=> b;
            // Swapping the operands must mirror the result, and <=> must say equal exactly when ==
            // does.
            if (ab != reversed(b <=> a) || (ab == 0) != (a == b)) std::abort();
            for (const auto& c : versions)
                if (ab < 0 && (b <=> c) < 0 && (a <=> c) >= 0) std::abort();
        }
    }
    return 0;
}
