#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "data/database.h"

namespace korvella {

inline constexpr const char* COMMAND_PROCESSING = "processing_local";
inline constexpr const char* COMMAND_SUCCESS = "success";
inline constexpr const char* COMMAND_ERROR = "error";
inline constexpr const char* COMMAND_MANUAL_REVIEW = "manual_review";
inline constexpr std::size_t COMMAND_RESULT_MAX_CHARACTERS = 2000;

// Executes the commands typed on a phone through the same herd services as the desktop's pages,
// each at most once: its outcome is kept under its identifier in mobile_command_results and
// reported to the server by the next sync.
class MobileCommands {
  public:
    explicit MobileCommands(const Database& db) : db_(db) {}

    // Never throws for a failure of the command itself (that becomes an "error" result); errors
    // of the database while recording a result do propagate.
    void execute(const nlohmann::json& command) const;
    // The commands of one answer, in their order. All are claimed in one commit first; then each
    // command's effect and its result are committed together, so a process killed at any moment
    // leaves every claimed command either with no effect (still "processing_local") or with its
    // effect and its result.
    void execute_all(const nlohmann::json& commands) const;

    // The animal a command refers to: by `animal_id` when it is all digits, else by `tag`.
    Row animal(const nlohmann::json& payload) const;

    // Records (or replaces) the result of a command, marked as not yet reported.
    void record_result(const std::string& command_uuid, const std::string& status,
                       const std::string& result) const;

    // Results not yet reported, in the order they were first recorded, with all their columns.
    nlohmann::ordered_json pending_results() const;

  private:
    struct Claimed {
        std::string uuid;
        const nlohmann::json* command;
    };
    // Claims, in one transaction, the commands that may run; the others are left as they are or
    // marked for manual review.
    std::vector<Claimed> claim(const nlohmann::json& commands) const;
    // Runs one claimed command and records its outcome in the same transaction.
    void run_and_record(const Claimed& claimed) const;
    void run(const std::string& type, const nlohmann::json& payload) const;
    static void record_result(Connection& c, const std::string& command_uuid, const std::string& status,
                              const std::string& result);

    const Database& db_;
};

}  // namespace korvella
