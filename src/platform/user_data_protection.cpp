/*
 * Hands out the process-wide protector: an installed override wins, otherwise the system one is
 * built on first use and kept. One mutex guards both pointers, so concurrent first calls build it
 * once.
 */
#include "platform/user_data_protection.h"

#include <mutex>

namespace korvella::platform {
namespace {

std::mutex g_mutex;
std::shared_ptr<UserDataProtector> g_override;
std::shared_ptr<UserDataProtector> g_system;

}  // namespace

std::shared_ptr<UserDataProtector> user_data_protector() {
    std::lock_guard lock(g_mutex);
    if (g_override) return g_override;
    if (!g_system) g_system = make_system_user_data_protector();
    return g_system;
}

void set_user_data_protector(std::shared_ptr<UserDataProtector> protector) {
    std::lock_guard lock(g_mutex);
    g_override = std::move(protector);
}

}  // namespace korvella::platform
