/*
 * Checks the machine facts read from a Linux host against what uname reports, then checks that an
 * override replaces them until it is removed.
 */
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include "platform/machine_facts.h"

namespace korvella::platform {
namespace {

TEST(MachineFacts, LinuxReportsItsNamesAndAStableHardwareAddress) {
    struct utsname u {};
    ASSERT_EQ(uname(&u), 0);
    const MachineFacts facts = read_machine_facts();
    EXPECT_EQ(facts.os_name, "Linux");
    EXPECT_EQ(facts.architecture, u.machine);
    EXPECT_EQ(facts.computer_name, u.nodename);
    // The address must fit in 48 bits, and the next check rules out the value with all of them
    // set.
    EXPECT_LT(facts.hardware_address, 1ULL << 48);
    EXPECT_NE(facts.hardware_address, 0xFFFFFFFFFFFFULL);
    EXPECT_FALSE(facts.machine_guid.has_value());
    EXPECT_EQ(read_machine_facts().hardware_address, facts.hardware_address);
}

TEST(MachineFacts, OverrideStandsInUntilCleared) {
    MachineFacts other{"Windows", "AMD64", "FARM-PC", 0x0A0B0C0D0E0FULL, "1b2c"};
    set_machine_facts_override(other);
    EXPECT_EQ(machine_facts().computer_name, "FARM-PC");
    EXPECT_EQ(machine_facts().machine_guid, std::optional<std::string>("1b2c"));
    // The override is shared state outside this test, so leaving it set would reach later tests in
    // the same process.
    set_machine_facts_override(std::nullopt);
    EXPECT_EQ(machine_facts().os_name, "Linux");
}

}  // namespace
}  // namespace korvella::platform
