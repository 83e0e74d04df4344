#include "services/release_version.h"

#include <limits>
#include <tuple>

namespace korvella {
namespace {

// Reads the digits at the front of `text` as a number and drops them from `text`. Nothing when
// there is no digit or the number does not fit.
std::optional<std::uint64_t> take_number(std::string_view& text) {
    std::size_t used = 0;
    std::uint64_t value = 0;
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    while (used < text.size() && text[used] >= '0' && text[used] <= '9') {
        const auto digit = static_cast<std::uint64_t>(text[used] - '0');
        if (value > (max - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
        ++used;
    }
    if (used == 0) return std::nullopt;
    text.remove_prefix(used);
    return value;
}

bool take_prefix(std::string_view& text, std::string_view prefix) {
    if (!text.starts_with(prefix)) return false;
    text.remove_prefix(prefix.size());
    return true;
}

// The position of each part in the ordering; the extremes stand for an absent mark.
struct SortKey {
    std::vector<std::uint64_t> release;
    int pre_rank;  // -1: development release of the release itself; 3: no pre-release
    std::uint64_t pre_number;
    int post_rank;  // 0: none, 1: present
    std::uint64_t post_number;
    int dev_rank;  // 0: present, 1: none
    std::uint64_t dev_number;
};

SortKey sort_key(const ReleaseVersion& version) {
    SortKey key{version.release, 3, 0, 0, 0, 1, 0};
    while (!key.release.empty() && key.release.back() == 0) key.release.pop_back();
    if (version.pre) {
        key.pre_rank = static_cast<int>(version.pre->first);
        key.pre_number = version.pre->second;
    } else if (version.dev && !version.post) {
        key.pre_rank = -1;
    }
    if (version.post) {
        key.post_rank = 1;
        key.post_number = *version.post;
    }
    if (version.dev) {
        key.dev_rank = 0;
        key.dev_number = *version.dev;
    }
    return key;
}

}  // namespace

std::optional<ReleaseVersion> parse_release_version(std::string_view text) {
    ReleaseVersion version;
    for (;;) {
        const auto number = take_number(text);
        if (!number) return std::nullopt;
        version.release.push_back(*number);
        // A dot followed by a letter starts a .post or .dev mark.
        if (text.size() < 2 || text[0] != '.' || text[1] < '0' || text[1] > '9') break;
        text.remove_prefix(1);
    }

    const struct {
        std::string_view mark;
        ReleaseVersion::Pre kind;
    } pre_marks[] = {{"rc", ReleaseVersion::Pre::Candidate},
                     {"a", ReleaseVersion::Pre::Alpha},
                     {"b", ReleaseVersion::Pre::Beta}};
    for (const auto& mark : pre_marks) {
        if (!take_prefix(text, mark.mark)) continue;
        const auto number = take_number(text);
        if (!number) return std::nullopt;
        version.pre = std::pair{mark.kind, *number};
        break;
    }
    if (take_prefix(text, ".post")) {
        version.post = take_number(text);
        if (!version.post) return std::nullopt;
    }
    if (take_prefix(text, ".dev")) {
        version.dev = take_number(text);
        if (!version.dev) return std::nullopt;
    }
    if (!text.empty()) return std::nullopt;
    return version;
}

std::strong_ordering operator<=>(const ReleaseVersion& left, const ReleaseVersion& right) {
    const SortKey a = sort_key(left);
    const SortKey b = sort_key(right);
    return std::tie(a.release, a.pre_rank, a.pre_number, a.post_rank, a.post_number, a.dev_rank,
                    a.dev_number) <=> std::tie(b.release, b.pre_rank, b.pre_number, b.post_rank,
                                               b.post_number, b.dev_rank, b.dev_number);
}

bool operator==(const ReleaseVersion& left, const ReleaseVersion& right) { return (left <=> right) == 0; }

}  // namespace korvella
