#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "data/database.h"
#include "domain/animals.h"

namespace korvella {

// One calf of a calving. The tag and sex are trimmed; a dead calf's tag is not used.
struct CalfInput {
    CalfInput() = default;
    CalfInput(std::string tag_, std::string sex_, bool born_alive_ = true,
              std::optional<double> birth_weight_ = std::nullopt)
        : tag(std::move(tag_)), sex(std::move(sex_)), born_alive(born_alive_), birth_weight(birth_weight_) {}

    std::string tag;
    std::string sex;
    bool born_alive = true;
    std::optional<double> birth_weight;
};

struct DryOffResult {
    std::int64_t id = 0;
    std::vector<std::string> warnings;
};

struct CalvingResult {
    std::int64_t calving_id = 0;
    std::vector<std::int64_t> calf_ids;  // in calf order, live calves only
    std::vector<std::string> warnings;
};

// Months completed from `birth_iso` to `today_iso`, never below 0.
int age_in_months(const std::string& birth_iso, const std::string& today_iso);

// Insemination, pregnancy check, dry-off and calving of the active females. Each operation is
// one transaction: the event row, the status change and the history entries commit together,
// and a refusal leaves nothing behind.
class ReproductionService {
  public:
    explicit ReproductionService(const Database& db) : db_(db), animals_(db) {}

    // Related-mating warnings for a planned insemination; writes nothing.
    std::vector<std::string> inbreeding_warnings(std::int64_t animal_id, const std::string& bull_tag) const;

    std::int64_t inseminate(std::int64_t animal_id, const std::string& date, const std::string& method,
                            const std::string& inseminator = {}, const std::string& bull_tag = {},
                            const std::string& dose_lot = {}, const std::string& synchronization_scheme = {},
                            const std::string& note = {}) const;

    std::int64_t pregnancy_check(std::int64_t animal_id, const std::string& date, const std::string& result,
                                 const std::string& note = {}) const;

    DryOffResult dry_off(std::int64_t animal_id, const std::string& date, const std::string& responsible = {},
                         const std::string& note = {}) const;

    CalvingResult calving(std::int64_t animal_id, const std::string& date, const std::string& time,
                          const std::string& ease, const std::vector<CalfInput>& calves,
                          const std::string& note = {}) const;

  private:
    // Fetches the animal and refuses anything but an active female cow, heifer or pregnant heifer.
    Row active_female(Connection& c, std::int64_t animal_id) const;

    const Database& db_;
    AnimalService animals_;
};

}  // namespace korvella
