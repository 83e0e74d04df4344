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

class MilkImport {
  public:
    // tag, event_date, morning, midday, evening, daily_total, note.
    static const std::vector<ImportField>& fields();

    MilkImport(const Database& db, SheetTable table);

    const SheetTable& table() const { return table_; }
    const ColumnMapping& mapping() const { return mapping_; }
    // The tag and the date are required.
    void set_mapping(ColumnMapping mapping);

    // New records are `added`; a record that replaces the cow's record of that date is `updated`.
    MilkImportOutcome preview() const;
    MilkImportOutcome write(const MilkImportOutcome& confirmed) const;

  private:
    MilkImportOutcome plan(Connection& c) const;

    const Database& db_;
    SheetTable table_;
    ColumnMapping mapping_;
};

}  // namespace korvella
