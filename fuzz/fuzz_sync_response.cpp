// A sync server's response body through the flush's handling: read, and when accepted its
// commands executed against a small farm database put back before each run. The first byte
// picks the HTTP status.
#include <stdexcept>

#include "fuzz_support.h"
#include "services/cloud.h"

using namespace korvella;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const long status = data[0] < 0xF0 ? 200 : 300 + (data[0] - 0xF0) * 20;
    nlohmann::json response;
    try {
        response = read_sync_response(status, std::string(fuzz::as_text(data + 1, size - 1)));
    } catch (const std::runtime_error&) {
        return 0;
    }
    if (auto commands = response.find("commands");
        commands != response.end() && commands->is_array() && commands->size() > fuzz::MAX_COMMANDS)
        commands->erase(commands->begin() + fuzz::MAX_COMMANDS, commands->end());
    const CloudSync sync(fuzz::FarmDatabase::instance().fresh(), FarmConfig{});
    sync._execute_commands(response);
    return 0;
}
