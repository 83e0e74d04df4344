#pragma once

// Import of the herd register from a sheet: every row goes through AnimalService, so its rules,
// statuses and the one "animal_created" history entry are those of an animal entered on the herd
// page. A preview rehearses the whole import and rolls it back; the write commits it in one
// transaction, all or nothing.

#include <vector>

#include "data/database.h"
#include "domain/animals.h"
#include "services/import_table.h"
#include "services/spreadsheet.h"

namespace korvella {

// What to do with a row whose tag is already in the register.
enum class ExistingTags { skip, update };

struct PlannedAnimal {
    int line = 0;
    AnimalInput input;
};

using HerdImportOutcome = ImportOutcome<PlannedAnimal>;

inline constexpr const char* MOTHER_NOT_FEMALE_MESSAGE = "Бирка матери принадлежит животному мужского пола";
inline constexpr const char* FATHER_NOT_MALE_MESSAGE = "Бирка отца принадлежит животному женского пола";
inline constexpr const char* OWN_PARENT_MESSAGE = "Животное не может быть своим родителем";

class HerdImport : public SheetImport<PlannedAnimal> {
  public:
    // The card fields, in the order of AnimalInput: tag, animal_type, sex, birth_date, breed,
    // herd_no, group_name, mother_tag, father_tag, arrival_date, source, note.
    static const std::vector<ImportField>& fields();

    // The tag is required.
    HerdImport(const Database& db, SheetTable table);

    void set_existing(ExistingTags existing) { existing_ = existing; }

  private:
    HerdImportOutcome plan(Connection& c) const override;

    ExistingTags existing_ = ExistingTags::skip;
};

}  // namespace korvella
