#pragma once

// Import of control milkings (a milk-recording lab's test-day file, or any sheet of tag, date and
// yields) through MilkService::control_milking, with the herd import's preview and all-or-nothing
// write.

#include <optional>
#include <string>
#include <vector>

#include "data/database.h"
#include "services/import_table.h"
#include "services/spreadsheet.h"

namespace korvella {

struct PlannedMilking {
    int line = 0;
    std::string tag;
    std::string event_date;
    double morning = 0;
    double midday = 0;
    double evening = 0;
    std::optional<double> daily_total;  // a ready total of the file; otherwise the milkings' sum
    std::string note;
};

using MilkImportOutcome = ImportOutcome<PlannedMilking>;

// New records are `added`; a record that replaces the cow's record of that date is `updated`.
class MilkImport : public SheetImport<PlannedMilking> {
  public:
    // tag, event_date, morning, midday, evening, daily_total, note.
    static const std::vector<ImportField>& fields();

    // The tag and the date are required.
    MilkImport(const Database& db, SheetTable table);

  private:
    MilkImportOutcome plan(Connection& c) const override;
};

}  // namespace korvella
