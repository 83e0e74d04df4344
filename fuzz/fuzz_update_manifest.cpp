// A fetched update manifest through the signature check and the version rules. The first byte
// chooses: as it stands (the signature as given), or with its payload signed by the publisher of
// the seeds, so that the fuzzer reaches what lies behind the signature check.
#include <stdexcept>

#include "core/json_read.h"
#include "fuzz_support.h"
#include "services/update.h"

using namespace korvella;
using nlohmann::json;

namespace {

// The body with "signed"."signature" replaced by the publisher's; unchanged when it has no payload
// or is a body the program refuses to read.
std::string resigned(std::string_view body) {
    json manifest;
    try {
        manifest = read_json(body);
    } catch (const json::exception&) {
        return std::string(body);
    }
    if (!manifest.is_object()) return std::string(body);
    const auto part = manifest.find("signed");
    if (part == manifest.end() || !part->is_object()) return std::string(body);
    const auto payload = part->find("payload");
    if (payload == part->end()) return std::string(body);
    try {
        (*part)["signature"] = fuzz::publisher_signature(*payload);
    } catch (const std::exception&) {
        return std::string(body);  // no canonical form (bad UTF-8, a non-finite number)
    }
    return manifest.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    static const std::string public_key = fuzz::publisher_public_key_b64();
    const std::string_view body = fuzz::as_text(data + 1, size - 1);
    try {
        if (data[0] & 1)
            read_update_manifest(resigned(body), public_key);
        else
            read_update_manifest(body, public_key);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
