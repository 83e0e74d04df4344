// The sync server's readers of outside requests: the JSON body with its depth cap, the desktop
// sync's snapshot text, the device proof of a desktop sync and a phone's command. The first byte
// picks the reader and, for a command, the role it is entered with.
#include "commands.h"
#include "core/device_proof.h"
#include "fuzz_support.h"
#include "json_input.h"
#include "settings.h"

using namespace korvella;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string_view text = fuzz::as_text(data + 1, size - 1);
    try {
        const nlohmann::json body = server::parse_request_json(text, 64);
        // The snapshot's text is the member the parser keeps, found whenever there is one.
        const std::string_view data_text = server::object_member_text(text, "data");
        const bool has_data = body.is_object() && body.contains("data");
        if (has_data == data_text.empty()) __builtin_trap();
        if (has_data && nlohmann::json::parse(data_text) != body["data"]) __builtin_trap();
        switch (data[0] % 4) {
            case 0:
                check_device_proof(body, "desktop-sync");
                break;
            case 1:
            case 2: {
                static const char* roles[] = {"worker", "vet", "owner"};
                const auto command = server::read_new_command(body, roles[data[0] / 4 % 3]);
                if (!server::role_may_enter(roles[data[0] / 4 % 3], command.command_type)) __builtin_trap();
                break;
            }
            case 3:
                server::settings_from_json(std::string(text));
                break;
        }
    } catch (const server::Refusal&) {
    } catch (const nlohmann::json::exception&) {
    } catch (const std::runtime_error&) {
    }
    return 0;
}
