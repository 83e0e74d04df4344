#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace korvella {

// A release version: numbers separated by dots, then optionally a pre-release mark (a, b or rc
// with a number), a post-release mark (.post with a number) and a development mark (.dev with a
// number), e.g. 1.2.0rc1, 2.0.post1, 1.3.dev2.
struct ReleaseVersion {
    enum class Pre { Alpha, Beta, Candidate };

    std::vector<std::uint64_t> release;
    std::optional<std::pair<Pre, std::uint64_t>> pre;
    std::optional<std::uint64_t> post;
    std::optional<std::uint64_t> dev;
};

// Nothing for a text outside that form (a leading "v" included: callers strip it).
std::optional<ReleaseVersion> parse_release_version(std::string_view text);

// Release numbers compare from the left with missing trailing numbers as 0 (1.1 == 1.1.0,
// 1.10 > 1.9); a development release comes before the pre-releases of its release, a before b
// before rc before the release, and a post-release after it.
std::strong_ordering operator<=>(const ReleaseVersion& left, const ReleaseVersion& right);
bool operator==(const ReleaseVersion& left, const ReleaseVersion& right);

}  // namespace korvella
