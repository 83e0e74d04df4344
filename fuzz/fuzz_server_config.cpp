// server.json as found on disk: read, its defaults filling what it lacks; never fails.
#include "fuzz_support.h"
#include "services/cloud.h"

using namespace korvella;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::data_root();
    fuzz::write_file(server_config_path(), fuzz::as_text(data, size));
    server_config();
    return 0;
}
