#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "pg.h"

namespace korvella::server {

inline constexpr const char* COMMAND_UNSUPPORTED = "Команда не поддерживается";
inline constexpr const char* COMMAND_FORBIDDEN = "Недостаточно прав для этой команды";
inline constexpr const char* COMMAND_UUID_REUSED = "Этот идентификатор команды уже использован для другой команды";
inline constexpr const char* COMMAND_BAD = "Неверный формат команды";
inline constexpr std::size_t MAX_PAYLOAD_BYTES = 64 * 1024;

// Whether `role` may enter commands of `command_type`; false for an unknown type.
bool role_may_enter(const std::string& role, const std::string& command_type);
bool known_command_type(const std::string& command_type);

// A command as the phone posts it, checked for form (Refusal 400 / 403 otherwise).
struct NewCommand {
    std::string command_uuid;
    std::string command_type;
    nlohmann::json payload;
};
NewCommand read_new_command(const nlohmann::json& body, const std::string& role);

// Enters the command for the user's farm, or returns the one already entered under the same
// uuid (Refusal 409 when that one differs). Returns the command as the API shows it.
nlohmann::json enter_command(PgConnection& db, std::int64_t farm_id, std::int64_t user_id, const NewCommand& c);

// The user's own commands, or the farm's when `whole_farm`, newest first.
nlohmann::json list_commands(PgConnection& db, std::int64_t farm_id, std::int64_t user_id, bool whole_farm);

// The desktop's reported outcomes (its command_results list) applied to the farm's commands
// they name; a command that already has a final state keeps it.
void apply_command_results(PgConnection& db, std::int64_t farm_id, const nlohmann::json& results);

// JSON text of the farm's commands without a final state, in the order entered, as the desktop
// reads them.
std::string open_commands_json(PgConnection& db, std::int64_t farm_id);

}  // namespace korvella::server
