/*
 * Archives an animal in one transaction: the active check comes first, then the type and the date,
 * and only then are the disposal row, the archive mark and the history entry written.
 */
#include "domain/disposal.h"

#include "constants.h"

namespace korvella {

std::int64_t DisposalService::dispose(std::int64_t animal_id, const std::string& event_date,
                                      const std::string& disposal_type, const std::string& reason,
                                      const std::string& note) const {
    return db_.transaction([&](Connection& c) {
        // Read inside the transaction, so two disposals of one animal cannot both pass the check.
        animals_.active(c, animal_id, "Животное уже находится в архиве");
        if (!is_one_of(DISPOSAL_TYPES, disposal_type)) throw DomainError("Неизвестная причина выбытия");
        const std::string day = stored_form(event_date);

        // One timestamp serves the disposal row and the animal's updated_at, so the two agree.
        const std::string now = Database::now();
        const std::int64_t id = c.execute(
            "INSERT INTO disposals(animal_id, event_date, disposal_type, reason, note, created_at) "
            "VALUES (?, ?, ?, ?, ?, ?)",
            {animal_id, day, disposal_type, reason, note, now});
        // disposed_at takes the day of the event, not the moment of entry.
        c.execute("UPDATE animals SET is_disposed = 1, disposed_at = ?, updated_at = ? WHERE id = ?",
                  {day, now, animal_id});
        animals_.history(c, animal_id, "disposal", day, {{"reason", reason}, {"type", disposal_type}});
        return id;
    });
}

}  // namespace korvella
