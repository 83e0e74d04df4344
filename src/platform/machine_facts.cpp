/*
 * Hands out the facts of this computer, from an override kept under a mutex or, after the lock is
 * released, from a fresh system read.
 */
#include "platform/machine_facts.h"

#include <mutex>

namespace korvella::platform {
namespace {

std::mutex g_mutex;
std::optional<MachineFacts> g_override;

}  // namespace

MachineFacts machine_facts() {
    {
        std::lock_guard lock(g_mutex);
        if (g_override) return *g_override;
    }
    return read_machine_facts();
}

void set_machine_facts_override(std::optional<MachineFacts> facts) {
    std::lock_guard lock(g_mutex);
    g_override = std::move(facts);
}

}  // namespace korvella::platform
