#include "domain/animals.h"

namespace korvella {

Row AnimalService::get(std::int64_t animal_id) const {
    Connection c = db_.connect();
    return get(c, animal_id);
}

Row AnimalService::get(Connection& c, std::int64_t animal_id) const {
    auto row = c.fetchone("SELECT * FROM animals WHERE id = ?", {animal_id});
    if (!row) throw DomainError("Животное не найдено");
    return *row;
}

void AnimalService::update_status(std::int64_t animal_id, const StatusUpdate& update) const {
    db_.transaction([&](Connection& c) { update_status(c, animal_id, update); });
}

void AnimalService::update_status(Connection& c, std::int64_t animal_id, const StatusUpdate& update) const {
    std::string sets;
    Params params;
    auto add = [&](const char* column, Value v) {
        sets += std::string(column) + " = ?, ";
        params.push_back(std::move(v));
    };
    if (update.animal_type) add("animal_type", *update.animal_type);
    if (update.milk_status) add("milk_status", *update.milk_status);
    if (update.repro_status) add("repro_status", *update.repro_status);
    if (update.problematic) add("problematic", std::int64_t{*update.problematic ? 1 : 0});
    if (update.group_name) add("group_name", *update.group_name);
    if (update.last_calving_date) add("last_calving_date", *update.last_calving_date);
    if (params.empty()) return;
    params.push_back(Database::now());
    params.push_back(animal_id);
    // Column names come from the fixed list above; every value is bound.
    c.execute("UPDATE animals SET " + sets + "updated_at = ? WHERE id = ?", params);
}

void AnimalService::history(std::int64_t animal_id, const std::string& event_type, const std::string& event_date,
                            const nlohmann::json& details) const {
    db_.transaction([&](Connection& c) { history(c, animal_id, event_type, event_date, details); });
}

void AnimalService::history(Connection& c, std::int64_t animal_id, const std::string& event_type,
                            const std::string& event_date, const nlohmann::json& details) const {
    c.execute(
        "INSERT INTO animal_history(animal_id, event_type, event_date, details_json, created_at) "
        "VALUES (?, ?, ?, ?, ?)",
        {animal_id, event_type, event_date, Database::json(details), Database::now()});
}

}  // namespace korvella
