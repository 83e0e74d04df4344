/*
 * Turns a report key and a period into a table of stored values, and that table into a PDF.
 * ReportService::generate checks the period and calls data, which finds the title, opens a
 * connection and runs the builder registered for the key. Builders leave cells mostly raw, with
 * dates and code words as stored. The raw table then takes one of two routes: Russian cells are
 * worded while the PDF rows are filled, while other languages go through translated_report first.
 * Both routes share display_value and the code label table, so a cell is formatted by the same
 * rules in either case.
 */
#include "services/reporting.h"

#include <QDate>
#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <unordered_map>

#include "core/clock.h"
#include "core/folders.h"
#include "core/paths.h"
#include "core/phrase_table.h"
#include "core/text.h"
#include "data/cursor.h"
#include "data/stored_date.h"
#include "services/analytics_reports.h"
#include "services/report_pdf.h"

namespace korvella {

// Each key here also needs an entry in builder_of: ReportService::data checks only the title
// before it calls the builder.
const std::vector<std::pair<std::string, std::string>> REPORT_TYPES = {
    {"milk", "Молоко"},
    {"milk_control", "Контрольное доение"},
    {"reproduction", "Воспроизводство"},
    {"inseminations", "Осеменения"},
    {"pregnancy", "Диагностика стельности"},
    {"calvings", "Отёлы"},
    {"dry_offs", "Запуск"},
    {"treatments", "Лечение"},
    {"vaccinations", "Вакцинация"},
    {"disposals", "Выбытие"},
    {"archive", "Архив"},
    {"problematic", "Проблемные животные"},
    {"reminders", "Напоминания"},
    {"lactations", "Лактации"},
    {"fertility", "Показатели воспроизводства"},
    {"culling", "Кандидаты на выбраковку"},
};

namespace reporting {
// Labels are matched against whole cell texts whatever the column, so a note consisting of just
// "other" prints as "Прочее". A new code therefore affects every report that can hold that word.
// Lookups go through the index in code_label, so the order of entries carries no meaning.
const std::vector<std::pair<std::string, std::string>> CODE_LABELS = {
    {"cow", "Корова"},
    {"heifer", "Тёлка"},
    {"pregnant_heifer", "Нетель"},
    {"bull", "Бык"},
    {"fattening", "Откорм"},
    {"calf", "Телёнок"},
    {"female", "Самка"},
    {"male", "Самец"},
    {"open", "Открытая"},
    {"inseminated", "Осеменена"},
    {"pregnant", "Стельная"},
    {"dry", "Сухостой"},
    {"postpartum", "После отёла"},
    {"milking", "Дойная"},
    {"vet_control", "Под ветконтролем"},
    {"death", "Падёж"},
    {"slaughter", "Убой"},
    {"sale", "Реализация"},
    {"natural", "Естественная охота"},
    {"synchronization", "Схема синхронизации"},
    {"doubtful", "Сомнительная"},
    {"individual", "Индивидуальная"},
    {"group", "Групповая"},
    {"all", "Всё стадо"},
    {"normal", "Обычный"},
    {"easy", "Лёгкий"},
    {"assisted", "С помощью"},
    {"difficult", "Трудный"},
    {"surgery", "Кесарево сечение"},
    {"pregnancy_check", "Диагностика стельности"},
    {"dry_off", "Запуск"},
    {"calving", "Ожидаемый отёл"},
    {"milk_withdrawal", "Окончание ожидания молока"},
    {"meat_withdrawal", "Окончание ожидания мяса"},
    {"vaccination", "Вакцинация"},
    {"ready_insemination", "Готова к осеменению"},
    {"group_transfer", "Перевести в группу"},
    {"repeat_pregnancy_check", "Повторная диагностика"},
    {"mastitis", "Мастит и вымя"},
    {"obgyn", "Акушерство и гинекология"},
    {"orthopedics", "Ортопедия и хромота"},
    {"respiratory", "Дыхательная система"},
    {"digestive", "Пищеварительная система"},
    {"acidosis", "Ацидоз"},
    {"other", "Прочее"},
    {"recovered", "Выздоровление"},
    {"disposed", "Выбытие"},
    {"chronic", "Хроническая форма"},
    {"guarded", "Осторожный прогноз"},
};
// 12.34 gives "12.3" and 20 gives "20.0". The decimal separator follows the C locale of the
// process.
std::string one_decimal(double value) {
    char buffer[64];
    // The size argument makes snprintf cut a very long number to 63 characters and a terminator
    // instead of running past the buffer.
    std::snprintf(buffer, sizeof buffer, "%.1f", value);
    return buffer;
}
}  // namespace reporting

// The pointer refers into REPORT_TYPES, so the caller does not own it and it stays valid as long
// as that table is unchanged.
const std::string* report_title(std::string_view report_type) {
    for (const auto& [key, title] : REPORT_TYPES)
        if (key == report_type) return &title;
    return nullptr;
}

const std::string* reporting::code_label(std::string_view code) {
    // Built once, on the first call. The keys are views and the values are pointers into
    // CODE_LABELS, so that table must not change afterwards. For a repeated code, emplace keeps
    // the first label.
    static const std::unordered_map<std::string_view, const std::string*> index = [] {
        std::unordered_map<std::string_view, const std::string*> map;
        for (const auto& [key, label] : reporting::CODE_LABELS) map.emplace(key, &label);
        return map;
    }();
    const auto it = index.find(code);
    return it == index.end() ? nullptr : it->second;
}

std::string reporting::label_or_text(const std::string& text) {
    const std::string* label = code_label(text);
    return label ? *label : text;
}

namespace {

// Ten characters (code points, not bytes) with "-" as the 5th and 8th are split at the hyphens; when
// that gives exactly three parts they are joined in reverse order with full stops (07.03.2024).
// Otherwise the text stays as it is.
std::string day_first_when_date_shaped(const std::string& text) {
    // Ten characters take 10 to 40 bytes in UTF-8.
    if (text.size() < 10 || text.size() > 40 || std::count(text.begin(), text.end(), '-') != 2) return text;
    // Zero-filled, so the reads of starts[4] and starts[7] below are defined even when the text
    // has fewer than ten characters; the count is checked before those offsets are used.
    std::array<std::size_t, 10> starts{};  // byte offset of each character
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character, so only the first byte of each
        // character is recorded.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        // An eleventh character settles the matter and would also not fit the array.
        if (characters == starts.size()) return text;
        starts[characters++] = i;
    }
    const std::size_t first = starts[4], second = starts[7];
    // Only the places of the hyphens are tested, not that the rest are digits: "abcd-ef-gh" would
    // come out as "gh.ef.abcd". With exactly two hyphens in the text, both in place, there are
    // exactly three parts.
    if (characters != 10 || text[first] != '-' || text[second] != '-') return text;
    // For "2024-03-07" first is 4 and second is 7, so the pieces are "07", "03" and "2024".
    return text.substr(second + 1) + "." + text.substr(first + 1, second - first - 1) + "." +
           text.substr(0, first);
}

using reporting::one_decimal;

// Null and text count as 0, so a day without a figure adds nothing to a total.
double real_of(const Value& v) {
    if (const auto* d = std::get_if<double>(&v)) return *d;
    if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    return 0.0;
}

// A number cell printed with one decimal; anything that is not a number is left as stored.
Value one_decimal_cell(const Value& v) {
    // Null must stay null here so that display_value later prints it as "-" and not as "0.0". A
    // converted cell becomes text, which real_of would read as 0, so sums have to be taken before
    // this call.
    if (std::holds_alternative<double>(v) || std::holds_alternative<std::int64_t>(v))
        return one_decimal(real_of(v));
    return v;
}

// Holds references only: the connection and both dates belong to ReportService::data and must
// outlive the builder call. Builders must not keep a Query.
struct Query {
    Connection& c;
    const Database& db;
    const std::string& start;
    const std::string& end;

    // Rows of a query whose two parameters are the period's ends.
    std::vector<std::vector<Value>> rows(std::string_view sql) const {
        std::vector<std::vector<Value>> result;
        // The period's ends are bound as text, so SQL compares strings. That matches calendar
        // order for YYYY-MM-DD, which generate requires of its callers.
        Cursor cursor(c, sql, {start, end});
        while (cursor.next()) result.push_back(cursor.values());
        return result;
    }
};

std::string count_line(const char* label, std::size_t count) { return label + std::to_string(count); }

// A report whose summary is one line with its number of rows.
ReportData counted(std::vector<std::string> headers, std::vector<std::vector<Value>> rows,
                   const char* label) {
    ReportData d;
    d.headers = std::move(headers);
    d.rows = std::move(rows);
    // Counts d.rows and not the parameter, which has just been moved from.
    d.summary = {count_line(label, d.rows.size())};
    return d;
}

ReportData milk(const Query& q) {
    ReportData d;
    d.headers = {"Дата", "Удой", "Дойных", "На голову", "На ферму", "Реализация", "Примечание"};
    d.rows = q.rows(
        "SELECT event_date, total_milk, milking_cows, avg_per_cow, farm_use, realized, note FROM milk_daily "
        "WHERE event_date >= ?1 AND event_date <= ?2 ORDER BY event_date");
    // The total is summed from the stored figures, so the rounding of the cells does not add up in
    // it.
    double total = 0.0;
    for (auto& row : d.rows) {
        // Must come before the loop below, which replaces the number in row[1] with text.
        total += real_of(row[1]);
        // Indexes follow the SELECT list. Index 2, the number of milking cows, is left as a whole
        // count.
        for (std::size_t i : {1, 3, 4, 5}) row[i] = one_decimal_cell(row[i]);
    }
    d.summary = {"Общий удой за период: " + one_decimal(total) + " л"};
    return d;
}

ReportData milk_control(const Query& q) {
    ReportData d;
    d.headers = {"Дата", "Бирка", "Утро", "День", "Вечер", "Сутки", "Примечание"};
    d.rows = q.rows(
        "SELECT m.event_date, a.tag, m.morning, m.midday, m.evening, m.daily_total, m.note "
        "FROM milk_controls m JOIN animals a ON a.id = m.animal_id "
        "WHERE m.event_date >= ?1 AND m.event_date <= ?2 ORDER BY m.event_date, a.tag, m.id");
    // Covers the morning, midday, evening and daily columns; a milking with a null figure stays
    // null and prints as "-".
    for (auto& row : d.rows)
        for (std::size_t i : {2, 3, 4, 5}) row[i] = one_decimal_cell(row[i]);
    d.summary = {count_line("Записей: ", d.rows.size())};
    return d;
}

// Also feeds the reproduction report, which copies these cells by position. Its six columns plus
// the block title exactly fill that table, so a further column would be dropped there.
ReportData inseminations(const Query& q) {
    return counted(
        {"Дата", "Бирка", "Метод", "Осеменатор", "Бык", "Схема"},
        q.rows("SELECT i.event_date, a.tag, i.method, i.inseminator, i.bull_tag, i.synchronization_scheme "
               "FROM inseminations i JOIN animals a ON a.id = i.animal_id "
               "WHERE i.event_date >= ?1 AND i.event_date <= ?2 ORDER BY i.event_date, a.tag, i.id"),
        "Записей: ");
}

// Reused by the reproduction report, where the result, repeat date and note become data 1 to 3.
ReportData pregnancy(const Query& q) {
    return counted(
        {"Дата", "Бирка", "Результат", "Повтор", "Примечание"},
        q.rows("SELECT p.event_date, a.tag, p.result, COALESCE(p.next_check_date, ''), p.note "
               "FROM pregnancy_checks p JOIN animals a ON a.id = p.animal_id "
               "WHERE p.event_date >= ?1 AND p.event_date <= ?2 ORDER BY p.event_date, a.tag, p.id"),
        "Записей: ");
}

// Reused by the reproduction report: time, ease, number of calves and note fill data 1 to 4, so
// reordering the columns changes that table too.
ReportData calvings(const Query& q) {
    return counted(
        {"Дата", "Бирка", "Время", "Лёгкость", "Телят", "Примечание"},
        q.rows("SELECT c.event_date, a.tag, c.event_time, c.ease, c.calf_count, c.note "
               "FROM calvings c JOIN animals a ON a.id = c.animal_id "
               "WHERE c.event_date >= ?1 AND c.event_date <= ?2 ORDER BY c.event_date, a.tag, c.id"),
        "Записей: ");
}

ReportData dry_offs(const Query& q) {
    return counted(
        {"Дата", "Бирка", "Ответственный", "Примечание"},
        q.rows("SELECT d.event_date, a.tag, d.responsible, d.note "
               "FROM dry_offs d JOIN animals a ON a.id = d.animal_id "
               "WHERE d.event_date >= ?1 AND d.event_date <= ?2 ORDER BY d.event_date, a.tag, d.id"),
        "Записей: ");
}

// Stacks four other reports into one table, block after block, so rows are in date order only
// within a block. Date and tag must stay the first two columns of each of these builders to land
// under their headers.
ReportData reproduction(const Query& q) {
    constexpr std::size_t kWidth = 7;
    ReportData d;
    d.headers = {"Событие", "Дата", "Бирка", "Данные 1", "Данные 2", "Данные 3", "Данные 4"};
    using Block = ReportData (*)(const Query&);
    const std::pair<const char*, Block> blocks[] = {{"Осеменения", inseminations},
                                                    {"Диагностика стельности", pregnancy},
                                                    {"Запуск", dry_offs},
                                                    {"Отёлы", calvings}};
    for (const auto& [title, build] : blocks) {
        // The loop binds to a member of the temporary ReportData, which keeps the whole temporary
        // alive until the loop ends. Cells may therefore be moved out of it.
        for (auto& cells : build(q).rows) {
            std::vector<Value> row;
            row.reserve(kWidth);
            row.emplace_back(std::string(title));
            for (auto& cell : cells) {
                // One place is already taken by the block title, so at most six cells are copied
                // and later ones are dropped.
                if (row.size() == kWidth) break;
                row.push_back(std::move(cell));
            }
            // Pads short blocks with empty text, printed as "-": a dry-off has four cells, five
            // with the title, and gets two more.
            row.resize(kWidth, std::string());
            d.rows.push_back(std::move(row));
        }
    }
    // Marks the block titles as the program's own words, so report_word translates them although
    // they are not code words.
    d.word_columns = {0};
    d.summary = {count_line("Всего событий: ", d.rows.size())};
    return d;
}

// The drugs of the period's treatments: treatment id -> "name dose unit route duration; ...".
std::unordered_map<std::int64_t, std::string> drug_texts(const Query& q) {
    std::unordered_map<std::int64_t, std::string> texts;
    Cursor cursor(q.c,
                  "SELECT d.treatment_id, d.name, d.dose, d.unit, d.route, d.duration "
                  "FROM treatment_drugs d JOIN treatments t ON t.id = d.treatment_id "
                  "WHERE t.visit_date >= ?1 AND t.visit_date <= ?2 ORDER BY d.treatment_id, d.id",
                  {q.start, q.end});
    while (cursor.next()) {
        std::string drug;
        // Column 0 is the treatment id; the next five are joined by single spaces. An empty field
        // still gets its space, and trimming below deals only with the ends.
        for (int i = 1; i <= 5; ++i) {
            if (i > 1) drug += ' ';
            drug += cursor.text(i);
        }
        // The first drug of a treatment creates an empty entry, so the separator goes in only from
        // the next one on. Ordering by d.id keeps drugs in the order of their ids.
        std::string& text = texts[cursor.integer(0)];
        if (!text.empty()) text += "; ";
        text += trimmed(drug);
    }
    return texts;
}

ReportData treatments(const Query& q) {
    ReportData d;
    d.headers = {"Дата",      "Бирка",   "Система", "Диагноз",      "Препараты",
                 "Молоко до", "Мясо до", "Исход",   "Ответственный"};
    // All drugs are read with one query up front instead of one per treatment. Its period filter
    // must stay the same as that of the query below, or treatments would be listed without their
    // drugs.
    auto drugs = drug_texts(q);
    Cursor cursor(
        q.c,
        "SELECT t.id, t.visit_date, a.tag, t.disease_system, t.diagnosis, t.milk_until, t.meat_until, "
        "t.outcome, t.responsible FROM treatments t JOIN animals a ON a.id = t.animal_id "
        "WHERE t.visit_date >= ?1 AND t.visit_date <= ?2 ORDER BY t.visit_date, a.tag, t.id",
        {q.start, q.end});
    while (cursor.next()) {
        std::vector<Value> all = cursor.values();
        // The text is moved out of the map, so an entry serves one row only and the query must not
        // return a treatment twice. A treatment without drugs gets an empty cell.
        const auto found = drugs.find(cursor.integer(0));
        // The id in all[0] is used only for the lookup and is not printed. The drugs are inserted
        // after the diagnosis, so the stored columns 5 to 8 shift one place to the right.
        std::vector<Value> row{std::move(all[1]),
                               std::move(all[2]),
                               std::move(all[3]),
                               std::move(all[4]),
                               found == drugs.end() ? std::string() : std::move(found->second),
                               std::move(all[5]),
                               std::move(all[6]),
                               std::move(all[7]),
                               std::move(all[8])};
        d.rows.push_back(std::move(row));
    }
    d.summary = {count_line("Случаев: ", d.rows.size())};
    return d;
}

// Animals are counted in a subquery and not by a join, so an event with no animals still gives a
// row, with 0.
ReportData vaccinations(const Query& q) {
    return counted(
        {"Дата", "Заболевание", "Вакцина", "Серия", "Режим", "Стадо", "Группа", "Следующая дата",
         "Ответственный", "Животных"},
        q.rows("SELECT v.event_date, v.disease, v.vaccine, v.lot, v.scope, v.herd_no, v.group_name, "
               "v.next_date, "
               "v.responsible, (SELECT COUNT(*) FROM animal_vaccinations av WHERE av.vaccination_id = v.id) "
               "FROM vaccinations v WHERE v.event_date >= ?1 AND v.event_date <= ?2 ORDER BY v.event_date, "
               "v.id"),
        "Мероприятий: ");
}

ReportData disposals(const Query& q) {
    ReportData d;
    d.headers = {"Дата", "Бирка", "Тип", "Причина", "Примечание"};
    d.rows = q.rows(
        "SELECT d.event_date, a.tag, d.disposal_type, d.reason, d.note "
        "FROM disposals d JOIN animals a ON a.id = d.animal_id "
        "WHERE d.event_date >= ?1 AND d.event_date <= ?2 ORDER BY d.event_date, a.tag, d.id");
    std::size_t death = 0, slaughter = 0, sale = 0;
    for (const auto& row : d.rows) {
        const std::string type = value_to_text(row[2]);
        // Each comparison adds 0 or 1. A type outside these three counts only in the total, so the
        // three figures can add up to less than it. The test needs the raw code, before any label
        // replaces it.
        death += type == "death";
        slaughter += type == "slaughter";
        sale += type == "sale";
    }
    d.summary = {count_line("Выбыло - ", d.rows.size()), count_line("Падёж - ", death),
                 count_line("Убой - ", slaughter), count_line("Реализация - ", sale)};
    return d;
}

// A missing disposal date is treated as empty text, which sorts before any real date, so such an
// animal stays out for any non-empty start.
ReportData archive(const Query& q) {
    return counted(
        {"Бирка", "Категория", "Пол", "Рождение", "Выбытие", "Стадо", "Группа"},
        q.rows(
            "SELECT tag, animal_type, sex, birth_date, disposed_at, herd_no, group_name FROM animals "
            "WHERE is_disposed = 1 AND COALESCE(disposed_at, '') >= ?1 AND COALESCE(disposed_at, '') <= ?2 "
            "ORDER BY COALESCE(disposed_at, ''), tag"),
        "В архиве за период: ");
}

// Shows the current state of the herd and ignores the period. Disposed animals are left out even
// if still flagged, and the last two columns hold the results of the comparisons, not the stored
// flags.
ReportData problematic(const Query& q) {
    ReportData d;
    d.headers = {"Бирка", "Категория", "Репр. статус", "Мол. статус",
                 "Стадо", "Группа",    "Проблемная",   "Ветконтроль"};
    Cursor cursor(q.c,
                  "SELECT tag, animal_type, repro_status, milk_status, herd_no, group_name, "
                  "problematic = 1, vet_control = 1 FROM animals "
                  "WHERE is_disposed = 0 AND (problematic = 1 OR vet_control = 1) ORDER BY tag");
    while (cursor.next()) d.rows.push_back(cursor.values());
    d.summary = {count_line("Животных: ", d.rows.size())};
    return d;
}

ReportData reminders(const Query& q) {
    ReportData d;
    d.headers = {"Тип", "Бирка/объект", "Дата", "Просрочено"};
    for (auto& r : q.db.reminders(q.start)) {
        // Dates are compared as text, both ends included. The filter has to precede the moves
        // below, which empty the reminder's fields.
        if (r.due_date < q.start || r.due_date > q.end) continue;
        d.rows.push_back({std::move(r.type), std::move(r.tag), std::move(r.due_date),
                          std::string(r.overdue ? "Да" : "Нет")});
    }
    // "Да" and "Нет" are not code words, so without this mark they would stay Russian in other
    // languages.
    d.word_columns = {3};
    d.summary = {count_line("Напоминаний: ", d.rows.size())};
    return d;
}

ReportData lactations(const Query& q) { return lactations_report(q.db, q.start, q.end); }
ReportData fertility(const Query& q) { return fertility_report(q.db, q.start, q.end); }
// Takes no dates, so the period affects only the heading and file name of this report, not its
// rows.
ReportData culling(const Query& q) { return culling_report(q.db); }

using Builder = ReportData (*)(const Query&);

// The signatures are uniform so that reports can be looked up by key. The keys must match
// REPORT_TYPES, and an unknown key gives nullptr, which the caller must not call.
Builder builder_of(std::string_view report_type) {
    static const std::unordered_map<std::string_view, Builder> builders = {
        {"milk", milk},
        {"milk_control", milk_control},
        {"reproduction", reproduction},
        {"inseminations", inseminations},
        {"pregnancy", pregnancy},
        {"calvings", calvings},
        {"dry_offs", dry_offs},
        {"treatments", treatments},
        {"vaccinations", vaccinations},
        {"disposals", disposals},
        {"archive", archive},
        {"problematic", problematic},
        {"reminders", reminders},
        {"lactations", lactations},
        {"fertility", fertility},
        {"culling", culling},
    };
    const auto it = builders.find(report_type);
    return it == builders.end() ? nullptr : it->second;
}

std::optional<QDate> iso_date(const std::string& text) {
    // Rejects forms such as "2024-3-7" or a date with a time. The original text, not the parsed
    // date, goes into the text comparisons of the queries and into the file name, so its form
    // matters.
    if (text.size() != 10) return std::nullopt;
    return read_stored_date(text);
}

}  // namespace

// Goes by the shape of the text and not by its column, so a tag or note that looks like an ISO
// date is turned round as well.
std::string display_value(const Value& value) {
    if (std::holds_alternative<std::nullptr_t>(value)) return "-";
    std::string text = value_to_text(value);
    if (text.empty()) return "-";
    return day_first_when_date_shaped(text);
}

std::string human_value(const Value& value) { return reporting::label_or_text(display_value(value)); }

// Both references are kept, so the database and the configuration must outlive the service.
// Language, farm name and responsible person are read at each generate call, while the font is
// settled here, which needs a QGuiApplication to exist already.
ReportService::ReportService(const Database& db, const FarmConfig& config)
    : db_(db), config_(config), font_name_(register_font()) {}

ReportData ReportService::data(const std::string& report_type, const std::string& start,
                               const std::string& end) const {
    const std::string* title = report_title(report_type);
    if (!title) throw std::invalid_argument(UNKNOWN_REPORT_MESSAGE);
    Connection c = db_.connect();
    // The connection is opened for this one call and outlives the Query that refers to it. The
    // builder pointer is not null because the title lookup has already accepted the key.
    ReportData d = builder_of(report_type)(Query{c, db_, start, end});
    d.title = *title;
    return d;
}

std::optional<std::string> report_word(const ReportData& data, std::size_t column, const std::string& text,
                                       const std::string& language) {
    // A code word wins even in a word column: its label is translated, not the code itself.
    if (const std::string* label = reporting::code_label(text)) return translate_text(language, *label);
    if (data.word_columns.contains(column)) return translate_text(language, text);
    return std::nullopt;
}

ReportData translated_report(const ReportData& data, const std::string& language) {
    ReportData out;
    out.title = translate_text(language, data.title);
    for (const auto& h : data.headers) out.headers.push_back(translate_text(language, h));
    // The cells are already worded in the target language; the marks are carried over only to keep
    // the description of the columns complete.
    out.word_columns = data.word_columns;
    out.rows.reserve(data.rows.size());
    // Cells repeat (dates, codes, words): each distinct text of a column is translated once.
    std::unordered_map<std::string, std::string> cache;
    for (const auto& row : data.rows) {
        std::vector<Value> cells;
        cells.reserve(row.size());
        for (std::size_t c = 0; c < row.size(); ++c) {
            const std::string text = display_value(row[c]);
            // The column is part of the key because the same text can be a program word in one
            // column and farm data in another. The separator keeps column 1 with "2x" apart from
            // column 12 with "x", which would both read "12x".
            std::string key = std::to_string(c) + '\x1f' + text;
            auto it = cache.find(key);
            // Data cells are cached too, as their own display text. Moving the key here is fine
            // because report_word reads text, not key.
            if (it == cache.end())
                it = cache.emplace(std::move(key), report_word(data, c, text, language).value_or(text)).first;
            cells.emplace_back(it->second);
        }
        out.rows.push_back(std::move(cells));
    }
    // Summary lines are passed whole, with their numbers already in them, as in "Записей: 12".
    for (const auto& s : data.summary) out.summary.push_back(translate_text(language, s));
    return out;
}

std::filesystem::path ReportService::generate(const std::string& report_type, const std::string& start,
                                              const std::string& end, const std::string& signature,
                                              const std::optional<std::filesystem::path>& output) const {
    const auto first = iso_date(start);
    const auto last = iso_date(end);
    // The missing dates are tested first, so the comparison dereferences only present values.
    // Equal dates pass and give a one-day report; a reversed period is an error here although data
    // alone would just return no rows.
    if (!first || !last || *first > *last) throw std::invalid_argument(BAD_PERIOD_MESSAGE);

    // Runs before the folder is created, so an unknown type throws without touching the disk.
    const ReportData raw = data(report_type, start, end);
    const std::string& language = config_.language;
    const bool russian = language == "ru";
    const ReportData report = russian ? raw : translated_report(raw, language);

    ensure_folder(reports_dir());
    // Read once so that the time in the file name and the one printed in the document agree.
    const QDateTime now = clock::local_now();
    // A milk report for March 2024 made at 14:15:30 is named
    // milk_2024-03-01_2024-03-31_141530.pdf. A path given by the caller is used exactly as it is.
    const std::filesystem::path target =
        output ? *output
               : reports_dir() / (report_type + "_" + start + "_" + end + "_" +
                                  now.toString(QStringLiteral("HHmmss")).toStdString() + ".pdf");

    PdfReport pdf;
    pdf.font_name = font_name_;
    pdf.page_label = translate_text(language, "Страница");
    pdf.title = report.title;
    pdf.farm_name = config_.farm_name;
    // The dates take the same day-first form as the cells: "Молоко: 01.03.2024 - 31.03.2024".
    pdf.period_line = report.title + ": " + display_value(start) + " - " + display_value(end);
    pdf.headers = report.headers;
    pdf.rows.reserve(report.rows.size());
    // Translated cells must not pass through human_value again: a translation that happens to
    // equal a code word, such as "open", would be replaced by its Russian label.
    for (const auto& row : report.rows) {
        std::vector<std::string> cells;
        cells.reserve(row.size());
        // A translated set already holds the printed texts.
        for (const auto& cell : row) cells.push_back(russian ? human_value(cell) : value_to_text(cell));
        pdf.rows.push_back(std::move(cells));
    }
    pdf.summary = report.summary;
    // The explicit signature comes first, then the configured person, then a blank line to sign
    // on. The mixed branches make the expression a temporary string, which the const reference
    // keeps alive to the end of the function.
    const std::string& who = !signature.empty()                  ? signature
                             : !config_.responsible_name.empty() ? config_.responsible_name
                                                                 : std::string("________________");
    pdf.signature_line = translate_text(language, "Ответственный") + ": " + who;
    pdf.generated_line = translate_text(language, "Сформировано") + ": " +
                         now.toString(QStringLiteral("dd.MM.yyyy HH:mm")).toStdString();
    // A failed write throws, so a returned path means the write was completed.
    write_report_pdf(pdf, target);
    return target;
}

}  // namespace korvella
