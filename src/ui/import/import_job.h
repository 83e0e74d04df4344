#pragma once

#include <QStringList>
#include <memory>
#include <vector>

#include "data/database.h"
#include "services/herd_import.h"
#include "services/milk_import.h"

namespace korvella {

// What the import wizard shows of a preview: the counts, each refused row, and the rows that
// would be written (texts ready for a table).
struct ImportSummary {
    std::size_t added = 0;
    std::size_t updated = 0;
    std::size_t skipped = 0;
    std::vector<ImportRefusal> refused;
    QStringList row_headers;
    std::vector<QStringList> rows;  // added and updated rows, in file order
};

// One kind of import behind the wizard: the herd register or control milkings.
class ImportJob {
  public:
    virtual ~ImportJob() = default;
    virtual const std::vector<ImportField>& fields() const = 0;
    // Whether rows of tags already in the register can be skipped or update the card.
    virtual bool offers_existing_choice() const { return false; }
    virtual void set_update_existing(bool) {}

    // Takes a freshly read sheet; the mapping starts from the recognised headers.
    virtual void load(SheetTable table) = 0;
    virtual const SheetTable& table() const = 0;
    virtual const ColumnMapping& mapping() const = 0;
    virtual void set_mapping(ColumnMapping mapping) = 0;  // throws DomainError
    virtual ImportSummary preview() = 0;                   // writes nothing
    // Writes what the last preview showed; returns the number of rows written.
    virtual std::size_t write() = 0;
};

std::unique_ptr<ImportJob> herd_import_job(const Database& db);
std::unique_ptr<ImportJob> milk_import_job(const Database& db);

}  // namespace korvella
