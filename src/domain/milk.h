#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "data/database.h"
#include "domain/animals.h"

namespace korvella {

// Control milkings of single cows and the farm's daily bulk-milk balance. Both are one record per
// key and day: saving again replaces the figures.
class MilkService {
  public:
    explicit MilkService(const Database& db) : db_(db), animals_(db) {}

    // Returns the new record's id, or 0 when the cow's record of that date was replaced.
    std::int64_t control_milking(std::int64_t animal_id, const std::string& event_date, double morning = 0,
                                 double midday = 0, double evening = 0,
                                 std::optional<double> daily_total = std::nullopt,
                                 const std::string& note = {}) const;
    // The same inside the caller's transaction.
    std::int64_t control_milking(Connection& c, std::int64_t animal_id, const std::string& event_date,
                                 double morning, double midday, double evening,
                                 std::optional<double> daily_total, const std::string& note) const;

    void daily(const std::string& event_date, double total_milk, std::int64_t milking_cows,
               double farm_use = 0, double realized = 0, const std::string& note = {},
               double sanitary_reject = 0) const;

  private:
    const Database& db_;
    AnimalService animals_;
};

}  // namespace korvella
