// updates.json as found on disk: the stored manifest address, empty when it has none; never fails.
#include "fuzz_support.h"
#include "services/update.h"

using namespace korvella;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::data_root();
    fuzz::write_file(update_config_path(), fuzz::as_text(data, size));
    update_url();
    return 0;
}
