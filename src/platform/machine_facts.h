#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace korvella::platform {

// What identifies this computer, as the operating system reports it.
struct MachineFacts {
    std::string os_name;        // "Windows", "Linux", ...
    std::string architecture;   // "AMD64" on Windows, "x86_64" on Linux, ...
    std::string computer_name;  // the network name
    // 48-bit hardware address of a network interface; 0 when none can be read.
    std::uint64_t hardware_address = 0;
    // Windows only: HKLM\SOFTWARE\Microsoft\Cryptography\MachineGuid, when readable.
    std::optional<std::string> machine_guid;
};

// The facts of this computer, or those a test installed.
MachineFacts machine_facts();
// Read from the operating system each time.
MachineFacts read_machine_facts();
// Test seam: makes machine_facts() return `facts`; nullopt goes back to the real ones.
void set_machine_facts_override(std::optional<MachineFacts> facts);

}  // namespace korvella::platform
