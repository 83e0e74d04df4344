#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "data/database.h"
#include "domain/common.h"

namespace korvella {

inline constexpr const char* TAG_CHARACTER_INVALID = "Номер бирки содержит недопустимый символ";
inline constexpr const char* PHOTO_COPY_FAILED = "Не удалось скопировать фотографию";

// Refuses a tag holding a control character (NUL, a line break, ...) or a bidirectional control
// (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069): such a tag would show on screen
// other than it is stored ("123" reversed), so one animal could pass for another.
void check_tag_characters(const std::string& tag);

// The card fields of an animal handed to add and update.
struct AnimalInput {
    std::string tag;
    std::string animal_type;
    std::string sex;
    std::optional<std::string> birth_date;
    std::string breed;
    std::string herd_no;
    std::string group_name;
    std::string mother_tag;
    std::string father_tag;
    std::string note;
    std::optional<std::string> arrival_date;
    std::string source;
    std::string photo_path;
};

// The status columns other services change; only the fields given are written.
struct StatusUpdate {
    std::optional<std::string> animal_type;
    std::optional<std::string> milk_status;
    std::optional<std::string> repro_status;
    std::optional<bool> problematic;
    std::optional<std::string> group_name;
    std::optional<std::string> last_calving_date;
};

struct AnimalFilter {
    bool active_only = true;
    std::string animal_type;  // empty: any
    std::string herd_no;      // empty: any
};

// The register of animals. Operations that take a Connection run inside the caller's
// transaction, so an event, its status change and its history entry commit together.
class AnimalService {
public:
    explicit AnimalService(const Database& db) : db_(db) {}

    std::int64_t add(const AnimalInput& input) const;
    std::int64_t add(Connection& c, const AnimalInput& input) const;
    void update(std::int64_t animal_id, const AnimalInput& input) const;
    void update(Connection& c, std::int64_t animal_id, const AnimalInput& input) const;

    // Fails with "Животное не найдено"; archived animals are returned too.
    Row get(std::int64_t animal_id) const;
    Row get(Connection& c, std::int64_t animal_id) const;
    // As get, but an archived animal fails with `archived_message`.
    Row active(Connection& c, std::int64_t animal_id, const char* archived_message) const;
    std::optional<Row> by_tag(const std::string& tag) const;
    std::vector<Row> list(const AnimalFilter& filter = {}) const;

    void update_status(std::int64_t animal_id, const StatusUpdate& update) const;
    void update_status(Connection& c, std::int64_t animal_id, const StatusUpdate& update) const;

    // Appends one history entry; details are stored through Database::json.
    void history(std::int64_t animal_id, const std::string& event_type, const std::string& event_date,
                 const nlohmann::json& details) const;
    void history(Connection& c, std::int64_t animal_id, const std::string& event_type,
                 const std::string& event_date, const nlohmann::json& details) const;

private:
    const Database& db_;
};

}  // namespace korvella
