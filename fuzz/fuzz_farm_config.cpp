// farm.json as found on disk: read, or refused with ConfigError.
#include "core/config.h"
#include "fuzz_support.h"

using namespace korvella;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto file = fuzz::data_root() / "config" / "farm.json";
    fuzz::write_file(file, fuzz::as_text(data, size));
    try {
        load_config(file);
    } catch (const ConfigError&) {
    }
    return 0;
}
