/*
 * Gathers the computer's facts on Linux: the names come from uname, the hardware address from the
 * interface entries under /sys/class/net. Address texts are parsed to numbers, unusable ones
 * dropped and the rest ranked, and the best one goes into the result. The machine GUID stays empty
 * here.
 */
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/machine_facts.h"

namespace korvella::platform {
namespace fs = std::filesystem;

namespace {

// "aa:bb:cc:dd:ee:ff" -> 48-bit value; nullopt for anything else.
std::optional<std::uint64_t> parse_mac(const std::string& text) {
    if (text.size() != 17) return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 17; ++i) {
        const char c = text[i];
        // Positions 2, 5, 8, 11 and 14 must hold colons; the other twelve are hex digits of 4 bits
        // each, which fill exactly 48 bits.
        if (i % 3 == 2) {
            if (c != ':') return std::nullopt;
            continue;
        }
        int digit = 0;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        value = (value << 4) | static_cast<std::uint64_t>(digit);
    }
    return value;
}

// The address of the first interface by name, preferring a physical device with a globally
// unique address; loopback, all-zero and broadcast addresses never count. The choice is stable
// as long as the network hardware stays the same.
std::uint64_t hardware_address() {
    struct Candidate {
        std::string name;
        std::uint64_t address;
        int rank;
    };
    std::vector<Candidate> found;
    std::error_code ec;
    for (fs::directory_iterator it("/sys/class/net", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name == "lo") continue;
        std::ifstream in(it->path() / "address");
        std::string text;
        if (!std::getline(in, text)) continue;
        const auto address = parse_mac(text);
        if (!address || *address == 0 || *address == 0xFFFFFFFFFFFFULL) continue;
        const bool physical = fs::exists(it->path() / "device");
        // Shifting by 40 leaves the first octet, whose 0x02 bit marks a locally assigned address:
        // 02:00:00:00:00:01 is not universal.
        const bool universal = ((*address >> 40) & 0x02) == 0;
        // Being physical outweighs being universal: a physical device with a local address gets 1,
        // a virtual one with a universal address gets 2.
        const int rank = (physical ? 0 : 2) + (universal ? 0 : 1);
        found.push_back({name, *address, rank});
    }
    if (found.empty()) return 0;
    // Directory order is unspecified, so the name settles equal ranks.
    std::sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
        return a.rank != b.rank ? a.rank < b.rank : a.name < b.name;
    });
    return found.front().address;
}

}  // namespace

MachineFacts read_machine_facts() {
    MachineFacts facts;
    struct utsname u {};
    if (uname(&u) == 0) {
        facts.os_name = u.sysname;
        facts.architecture = u.machine;
        facts.computer_name = u.nodename;
    } else {
        facts.os_name = "Linux";
        // Zero-filled and passed one byte short, so the text stays terminated even when the name
        // is cut.
        char host[256] = {};
        if (gethostname(host, sizeof(host) - 1) == 0) facts.computer_name = host;
    }
    facts.hardware_address = hardware_address();
    return facts;
}

}  // namespace korvella::platform
