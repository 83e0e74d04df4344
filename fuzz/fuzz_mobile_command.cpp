// A command list from the phone, executed one command after another against a small farm
// database that is put back before each run.
#include "core/json_read.h"
#include "fuzz_support.h"
#include "services/cloud.h"

using namespace korvella;
using nlohmann::json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Read as the program reads the sync answer that carries the list.
    json commands;
    try {
        commands = read_json(fuzz::as_text(data, size), JSON_DATA_MAX_BYTES);
    } catch (const json::exception&) {
        return 0;
    }
    if (!commands.is_array()) return 0;
    const CloudSync sync(fuzz::FarmDatabase::instance().fresh(), FarmConfig{});
    for (std::size_t i = 0; i < commands.size() && i < fuzz::MAX_COMMANDS; ++i)
        sync._execute_command(commands[i]);
    return 0;
}
