#pragma once

#include <cstdint>
#include <string>

#include "data/database.h"
#include "domain/animals.h"

namespace korvella {

// Moves an animal into the archive by death, slaughter or sale; there is no way back.
class DisposalService {
  public:
    explicit DisposalService(const Database& db) : db_(db), animals_(db) {}

    // Returns the id of the disposal row. The disposal row, the archive mark and the history
    // entry commit together.
    std::int64_t dispose(std::int64_t animal_id, const std::string& event_date,
                         const std::string& disposal_type, const std::string& reason = {},
                         const std::string& note = {}) const;

  private:
    const Database& db_;
    AnimalService animals_;
};

}  // namespace korvella
