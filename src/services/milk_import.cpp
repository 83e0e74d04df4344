/*
 * Reads the mapped rows of a sheet into control milkings and passes them to
 * MilkService::control_milking, sorting the rows into added, updated and refused. The base class
 * calls plan() for both the preview and the write inside a transaction, so plan() writes the same
 * way in both and leaves rollback or commit to run_import. A DomainError refuses only its own row,
 * and the loop goes on.
 */
#include "services/milk_import.h"

#include <algorithm>
#include <map>
#include <set>

#include "domain/milk.h"

namespace korvella {

namespace {

// Positions in the list that fields() returns, also used as the indexes of the required fields, so
// the two orders must stay the same.
enum Field : std::size_t { kTag, kDate, kMorning, kMidday, kEvening, kTotal, kNote };

PlannedMilking milking_of(const MappedRow& m) {
    const auto& f = MilkImport::fields();
    const auto cell = [&](Field field) { return m.cell(f[field].key); };
    PlannedMilking p;
    p.line = m.line();
    p.tag = cell_text(cell(kTag));
    if (p.tag.empty()) throw DomainError("Номер бирки обязателен");
    const auto date = cell_date(cell(kDate));
    if (!date) throw DomainError("Дата не указана");
    p.event_date = *date;
    // An empty or unmapped yield counts as 0, while the daily total stays empty, which keeps a
    // missing total apart from a written 0.
    p.morning = cell_number(cell(kMorning)).value_or(0);
    p.midday = cell_number(cell(kMidday)).value_or(0);
    p.evening = cell_number(cell(kEvening)).value_or(0);
    p.daily_total = cell_number(cell(kTotal));
    p.note = cell_text(cell(kNote));
    return p;
}

}  // namespace

const std::vector<ImportField>& MilkImport::fields() {
    static const std::vector<ImportField> list = {
        {"tag", "Бирка", {"Номер бирки", "Инв. №", "Инв №", "Номер коровы", "Корова", "№"}, {"Tag", "Cow", "ID"}},
        {"event_date", "Дата", {"Дата контроля", "Дата доения"}, {"Date", "Test date"}},
        {"morning", "Утро", {"Утренний удой", "Утренняя дойка"}, {"Morning", "AM"}},
        {"midday", "День", {"Дневной удой", "Обед"}, {"Midday", "Noon"}},
        {"evening", "Вечер", {"Вечерний удой", "Вечерняя дойка"}, {"Evening", "PM"}},
        {"daily_total", "Сутки", {"Суточный удой", "Суточная сумма", "Удой за сутки", "Удой"},
         {"Daily total", "Daily", "Total", "Milk"}},
        {"note", "Примечание", {"Заметка", "Комментарий"}, {"Note", "Notes", "Comment"}},
    };
    return list;
}

MilkImport::MilkImport(const Database& db, SheetTable table)
    : SheetImport(db, std::move(table), fields(), {kTag, kDate}) {}

MilkImportOutcome MilkImport::plan(Connection& c) const {
    MilkImportOutcome out;
    std::map<std::string, std::int64_t> id_of;
    for (const Row& r : c.fetchall("SELECT id, tag FROM animals")) id_of.emplace(r.text("tag"), r.integer("id"));
    const MilkService milk(db_);
    std::map<std::pair<std::string, std::string>, int> first_line;
    for (const SheetRow& row : table_.rows) {
        const MappedRow m(row, mapping_, fields());
        if (m.blank()) continue;
        PlannedMilking p;
        try {
            p = milking_of(m);
        } catch (const DomainError& e) {
            // p is still empty when milking_of throws, so the tag is read from the row again.
            out.refused.push_back({m.line(), cell_text(m.cell(fields()[kTag].key)), e.what()});
            continue;
        }
        const auto [first, fresh] = first_line.emplace(std::pair(p.tag, p.event_date), p.line);
        if (!fresh) {
            out.refused.push_back(
                {p.line, p.tag, "Запись на эту дату повторяется в файле: строка " + std::to_string(first->second)});
            continue;
        }
        const auto id = id_of.find(p.tag);
        if (id == id_of.end()) {
            out.refused.push_back({p.line, p.tag, "Животное с такой биркой не найдено"});
            continue;
        }
        // Non-zero from control_milking files the row under added, 0 under updated.
        std::int64_t inserted = 0;
        const auto refusal = refusal_in_savepoint(c, [&] {
            inserted = milk.control_milking(c, id->second, p.event_date, p.morning, p.midday, p.evening,
                                            p.daily_total, p.note);
        });
        if (refusal)
            out.refused.push_back({p.line, p.tag, *refusal});
        else
            (inserted ? out.added : out.updated).push_back(std::move(p));
    }
    return out;
}

}  // namespace korvella
