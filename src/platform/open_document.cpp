/*
 * Passes a file to the installed opener, or else to the system.
 */
#include "platform/open_document.h"

#include <mutex>

namespace korvella::platform {
namespace {

std::mutex g_mutex;
std::optional<DocumentOpener> g_opener;

}  // namespace

bool open_document(const std::filesystem::path& file) {
    {
        std::lock_guard lock(g_mutex);
        // Runs with the mutex held, so an opener must not call open_document or
        // set_document_opener.
        if (g_opener) return (*g_opener)(file);
    }
    return open_document_with_system(file);
}

void set_document_opener(std::optional<DocumentOpener> opener) {
    std::lock_guard lock(g_mutex);
    g_opener = std::move(opener);
}

}  // namespace korvella::platform
