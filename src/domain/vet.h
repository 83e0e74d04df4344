#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/database.h"
#include "domain/animals.h"

namespace korvella {

inline constexpr std::array<std::string_view, 7> DISEASE_SYSTEMS = {
    "mastitis", "obgyn", "orthopedics", "respiratory", "digestive", "acidosis", "other"};
inline constexpr std::array<std::string_view, 3> VACCINATION_SCOPES = {"individual", "group", "all"};
inline constexpr int MAX_TREATMENT_DRUGS = 10;
inline constexpr std::string_view VACCINATION_PLAN_NOTE = "Создано из вакцинации";

// One drug of a treatment; a record whose name is blank is skipped but keeps its position.
struct DrugRecord {
    std::string name;
    std::string dose;
    std::string unit;
    std::string route;
    std::string duration;
};

// A vaccination plan as the user enters it; the texts are stored as typed.
struct PlanInput {
    std::string planned_date;
    std::string disease;
    std::string vaccine;
    std::string scope = "all";
    std::string herd_no;
    std::string group_name;
    std::string responsible;
    std::string note;
};

struct VaccinationResult {
    std::int64_t vaccination_id = 0;
    int animals = 0;
};

// Treatments, vaccinations and vaccination plans. Each operation is one transaction; a refusal writes
// nothing.
class VetService {
  public:
    explicit VetService(const Database& db) : db_(db), animals_(db) {}

    std::int64_t treatment(std::int64_t animal_id, const std::string& visit_date,
                           const std::string& disease_system, const std::string& diagnosis,
                           const std::vector<DrugRecord>& drugs, int withdrawal_milk_days = 0,
                           int withdrawal_meat_days = 0, const std::string& responsible = {},
                           const std::string& outcome = {}, const std::string& note = {}) const;

    // Vaccinates one animal list, a herd number and/or group, or the whole active herd; a next
    // date becomes an open vaccination plan.
    VaccinationResult vaccination(const std::string& event_date, const std::string& disease,
                                  const std::string& vaccine, const std::string& lot,
                                  const std::string& responsible, const std::string& scope,
                                  const std::optional<std::vector<std::int64_t>>& animal_ids = std::nullopt,
                                  const std::string& herd_no = {}, const std::string& group_name = {},
                                  const std::optional<std::string>& next_date = std::nullopt,
                                  const std::string& note = {}) const;

    // Stores an open plan; returns its id. Only the date and the scope code are checked.
    std::int64_t add_plan(const PlanInput& plan) const;
    // Marks a plan done with the current time; completing it again renews the time.
    void complete_plan(std::int64_t plan_id) const;

  private:
    const Database& db_;
    AnimalService animals_;
};

}  // namespace korvella
