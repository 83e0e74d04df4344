/*
 * Runs the reproduction page from reading to saving. reload takes the changes since the last
 * display in one read transaction, reads the affected females again or all of them, and derives
 * the animal lists, reminders and card counts from females_. The history is filled separately,
 * once its tab is on screen. A save handler reads its form, calls the service inside guarded,
 * resets fields only on success and ends in after_save, which refreshes the page and then tells
 * the rest of the program. Values remembered from the last display must be replaced only after the
 * widgets were compared with them.
 */
#include "ui/reproduction/reproduction_page.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_map>

#include "constants.h"
#include "core/clock.h"
#include "core/text.h"
#include "data/cursor.h"
#include "data/store_version.h"
#include "data/stored_date.h"
#include "data/table_changes.h"
#include "domain/common.h"
#include "services/herd_analytics.h"
#include "ui/common/dialogs.h"
#include "ui/common/figure_strip.h"
#include "ui/common/runtime_translate.h"
#include "ui/common/widget_helpers.h"
#include "ui/herd/animal_choice.h"

namespace korvella {
namespace {

// Thrown as a DomainError by required_animal, so guarded shows it to the user as a warning.
const char* const NO_ANIMAL = "Сначала добавьте подходящее животное";

// The active females of the animal lists (of those `{filter}` keeps), in list order, with the date of
// the latest insemination and the latest pregnancy check dated on or after it (latest date, then
// latest record). Both are found through the events' index on (animal_id, event_date): one step
// into it per female.
constexpr std::string_view kFemalesSql = R"SQL(
WITH female AS (
    SELECT id, tag, animal_type, repro_status, milk_status, herd_no, last_calving_date,
           (SELECT MAX(i.event_date) FROM inseminations i WHERE i.animal_id = animals.id) AS served
    FROM animals
    WHERE is_disposed = 0 AND sex = 'female' AND animal_type IN ('cow', 'pregnant_heifer', 'heifer') {filter}
)
SELECT f.id, f.tag, f.animal_type, f.repro_status, f.milk_status, f.herd_no, f.last_calving_date, f.served,
       p.id, p.event_date, p.result, p.next_check_date
FROM female f
LEFT JOIN pregnancy_checks p ON p.id = (
    SELECT c.id FROM pregnancy_checks c WHERE c.animal_id = f.id AND c.event_date >= f.served
    ORDER BY c.event_date DESC, c.id DESC LIMIT 1)
ORDER BY CASE f.animal_type WHEN 'cow' THEN 0 WHEN 'pregnant_heifer' THEN 1 ELSE 2 END, f.tag
)SQL";

// The values index EVENT_NAMES, HISTORY_SQL and EVENT_TABLES and are also packed into the history
// record number, so the order here and in those arrays must match. A fifth kind would need a
// larger factor than the 4 in history_record and same_date_before.
enum Event { INSEMINATION, PREGNANCY_CHECK, DRY_OFF, CALVING };
const std::array<const char*, 4> EVENT_NAMES = {"Осеменение", "Диагностика", "Запуск", "Отёл"};

// Each kind of event with its animal, archived ones included, in the same columns: id, date, tag,
// type, the event's own values, note, and the animal.
const std::array<std::string_view, 4> HISTORY_SQL = {
    R"SQL(
SELECT i.id, i.event_date, an.tag, an.animal_type, i.method, i.inseminator, i.bull_tag, i.dose_lot,
       i.synchronization_scheme, i.note, i.animal_id
FROM inseminations i JOIN animals an ON an.id = i.animal_id
)SQL",
    R"SQL(
SELECT p.id, p.event_date, an.tag, an.animal_type, p.result, NULL, NULL, p.next_check_date, NULL, p.note,
       p.animal_id
FROM pregnancy_checks p JOIN animals an ON an.id = p.animal_id
)SQL",
    R"SQL(
SELECT d.id, d.event_date, an.tag, an.animal_type, NULL, d.responsible, NULL, NULL, NULL, d.note, d.animal_id
FROM dry_offs d JOIN animals an ON an.id = d.animal_id
)SQL",
    R"SQL(
SELECT k.id, k.event_date, an.tag, an.animal_type, k.calf_count, k.event_time, NULL, k.ease, NULL, k.note,
       k.animal_id
FROM calvings k JOIN animals an ON an.id = k.animal_id
)SQL",
};
const std::array<const char*, 4> EVENT_TABLES = {"inseminations", "pregnancy_checks", "dry_offs", "calvings"};

// A history row's record: the event's id and its kind in one number.
std::int64_t history_record(Event event, std::int64_t id) { return id * 4 + event; }

// The kinds in the order rows of one date stand: by event name descending ("Отёл", "Осеменение",
// "Запуск", "Диагностика").
std::array<Event, 4> events_in_date_order() {
    std::array<Event, 4> events = {INSEMINATION, PREGNANCY_CHECK, DRY_OFF, CALVING};
    // The names are compared as UTF-8 bytes. "Отёл" precedes "Осеменение" because т is greater
    // than с, which gives CALVING, INSEMINATION, DRY_OFF, PREGNANCY_CHECK. Renaming an event can
    // therefore change the order of rows within a date.
    std::sort(events.begin(), events.end(),
              [](Event a, Event b) { return std::string_view(EVENT_NAMES[a]) > EVENT_NAMES[b]; });
    return events;
}

constexpr std::string_view kHistoryCountSql =
    "SELECT (SELECT COUNT(*) FROM inseminations) + (SELECT COUNT(*) FROM pregnancy_checks) + "
    "(SELECT COUNT(*) FROM dry_offs) + (SELECT COUNT(*) FROM calvings) AS n";

// The females, all or only those among `ids`.
std::vector<FemaleRecord> read_females(Connection& c, const std::vector<std::int64_t>* ids = nullptr) {
    std::string sql(kFemalesSql);
    // The ids travel as one bound JSON list, so the statement has a single parameter however many
    // there are. An empty list matches no female, while a null pointer leaves the filter out and
    // reads them all.
    const std::string filter = ids ? "AND id IN (SELECT value FROM json_each(?1))" : "";
    // 8 is the length of "{filter}"; the placeholder must stay in the query, as the result of find
    // is used unchecked.
    sql.replace(sql.find("{filter}"), 8, filter);
    std::vector<FemaleRecord> out;
    for (Cursor q(c, sql, ids ? Params{rows_json(*ids)} : Params{}); q.next();) {
        FemaleRecord& f = out.emplace_back();
        f.id = q.integer(0);
        f.tag = q.text(1);
        f.type = q.text(2);
        f.repro_status = q.text(3);
        f.milk_status = q.text(4);
        f.herd_no = q.text(5);
        f.last_calving = q.text(6);
        f.insemination_date = q.text(7);
        // Column 8 is the id of the joined check. The left join leaves it NULL when no check is
        // dated on or after the latest insemination, and that has to count as 0 here.
        f.checked = q.integer(8) != 0;
        f.check_date = q.text(9);
        f.check_result = q.text(10);
        f.next_check_date = q.text(11);
    }
    return out;
}

// The place of a female in the lists: cows, then in-calf heifers, then heifers, each by tag.
std::pair<int, std::string_view> list_place(const FemaleRecord& f) {
    // Must give the same order as the ORDER BY of kFemalesSql, or a mended list would differ from
    // one read whole. The pair only views the tag, so it must not outlive the record.
    return {f.type == "cow" ? 0 : f.type == "pregnant_heifer" ? 1 : 2, f.tag};
}

// The females `ids` taken out of `females` and `fresh` (those of them still listed) put in their places.
void mend_females(std::vector<FemaleRecord>& females, const std::vector<std::int64_t>& ids,
                  std::vector<FemaleRecord> fresh) {
    // binary_search needs `ids` in ascending order. Taking out every changed female first also
    // removes those no longer listed, since they have no record in `fresh`.
    std::erase_if(females, [&](const FemaleRecord& f) { return std::binary_search(ids.begin(), ids.end(), f.id); });
    for (FemaleRecord& f : fresh) {
        // The search relies on `females` being in list order. With cows 10 and 30 and heifer 05, a
        // heifer 07 that became an in-calf heifer gets place (1, "07"): after cow 30, before
        // heifer 05.
        const auto place = std::upper_bound(females.begin(), females.end(), f, [](const auto& a, const auto& b) {
            return list_place(a) < list_place(b);
        });
        females.insert(place, std::move(f));
    }
}

// The second argument is the fallback, so a type without a label shows as its code.
std::string category_label(const std::string& type) { return ANIMAL_TYPE_LABELS.label(type, type); }

std::string shown_date(const QDate& date) {
    return date.toString(qt_text(DATE_DISPLAY_FORMAT)).toStdString();
}

// One female can give up to three reminders: a check or a recheck, a calving and a dry-off. They
// are worked out from the record alone, without the database, so the same females and day give the
// same list.
std::vector<ReproductionReminder> reminders_of(const std::vector<FemaleRecord>& females, const QDate& today) {
    std::vector<ReproductionReminder> out;
    for (const FemaleRecord& f : females) {
        const auto add = [&](const QDate& due, std::string_view kind, std::string details) {
            out.push_back({due, due_state(due, today), std::string(kind), f.tag, category_label(f.type),
                           std::move(details)});
        };
        // Both the check and the calving date count from the latest insemination; without a
        // readable date neither is made.
        if (const auto inseminated = read_stored_date(f.insemination_date)) {
            // A check dated before the latest insemination was not joined by the query, so a new
            // service starts a new wait for diagnosis. A check with a result other than doubtful
            // ends that wait.
            if (!f.checked) {
                add(inseminated->addDays(PREGNANCY_CHECK_DAYS), KIND_CHECK,
                    "После осеменения " + shown_date(*inseminated));
            } else if (f.check_result == "doubtful") {
                // A doubtful result needs both stored dates, the recheck for the due day and the
                // check for the text; if either is unreadable, no reminder is made.
                const auto recheck = read_stored_date(f.next_check_date);
                const auto checked = read_stored_date(f.check_date);
                if (recheck && checked)
                    add(*recheck, KIND_RECHECK, "Сомнительный результат " + shown_date(*checked));
            }
            // This depends on the status, not on the check, so a calving reminder can stand beside
            // a check or recheck of the same female.
            if (f.repro_status == "pregnant" || f.repro_status == "dry")
                add(inseminated->addDays(GESTATION_DAYS), KIND_CALVING,
                    "Расчёт от осеменения " + shown_date(*inseminated));
        }
        // Counted from the last calving whatever the insemination says. The reminder goes away
        // once the milk status is dry.
        if (const auto calved = read_stored_date(f.last_calving); calved && f.milk_status != "dry")
            add(calved->addDays(LACTATION_TARGET_DAYS), KIND_DRY_OFF,
                std::to_string(LACTATION_TARGET_DAYS) + "-й день лактации");
    }
    // This becomes the given order of the reminders table, so it also decides how rows with one
    // due date stand there: by kind, then by tag.
    std::sort(out.begin(), out.end(), [](const ReproductionReminder& a, const ReproductionReminder& b) {
        return std::tie(a.due, a.kind, a.tag) < std::tie(b.due, b.kind, b.tag);
    });
    return out;
}

// The program's words in the interface language, the tag and herd as written.
std::vector<FemaleChoice> choices_of(const std::vector<FemaleRecord>& females) {
    // The result keeps the order of `females`, which refill_animal_list relies on when it compares
    // lists item by item.
    std::vector<FemaleChoice> out;
    out.reserve(females.size());
    ShownTexts shown;
    for (const FemaleRecord& f : females) {
        std::string text = "№ " + f.tag + " — " + shown(category_label(f.type)) + ", " +
                           shown(STATUS_LABELS.label(f.repro_status, f.repro_status));
        if (!f.herd_no.empty()) text += ", " + shown("стадо") + " " + f.herd_no;
        out.push_back({f.id, QString::fromStdString(text)});
    }
    return out;
}

// Distinct non-blank texts of one column, in text order.
std::vector<std::string> distinct_texts(Connection& c, std::string_view sql) {
    // The query has to do the DISTINCT and the ORDER BY. Its order must agree with the comparison
    // of std::string, because add_distinct later searches these lists by halving. Blankness is
    // tested on the trimmed text, but the text is kept as stored.
    std::vector<std::string> out;
    Cursor q(c, sql);
    while (q.next())
        if (std::string text(q.text(0)); !trimmed(text).empty()) out.push_back(std::move(text));
    return out;
}

// `text` put into the distinct sorted `texts` unless it is blank or there already.
void add_distinct(std::vector<std::string>& texts, std::string_view text) {
    if (trimmed(std::string(text)).empty()) return;
    // lower_bound finds the first text not less than the new one, which is either the same text or
    // the place to insert it: "Иван" into "Анна", "Пётр" goes before "Пётр".
    const auto place = std::lower_bound(texts.begin(), texts.end(), text);
    if (place == texts.end() || *place != text) texts.insert(place, std::string(text));
}

QStringList qt_texts(const std::vector<std::string>& texts) {
    QStringList out;
    out.reserve(static_cast<qsizetype>(texts.size()));
    for (const std::string& text : texts) out.push_back(qt_text(text));
    return out;
}

// The history's columns after the date: event, tag, category, outcome, performer, extra, note.
std::vector<HistoryCell> history_cells() { return std::vector<HistoryCell>(7, HistoryCell::Text); }

// The non-empty parts joined by " / ".
std::string joined(std::initializer_list<std::string_view> parts) {
    // The separator goes in only between parts that exist: "Иван" and "77" give "Иван / 77", an
    // empty first part gives just "77".
    std::string out;
    for (const std::string_view part : parts) {
        if (part.empty()) continue;
        if (!out.empty()) out += " / ";
        out += part;
    }
    return out;
}

// `shown` puts the program's own words into the interface language; the farm's texts stay as written,
// and a code without a label shows as the code.
void add_history_row(HistoryRows& rows, Event event, const Cursor& q, ShownTexts& shown) {
    // find returns null for an unknown code, and the code itself is then shown.
    const auto label = [&shown](const LabelTable& table, std::string_view code) -> std::string_view {
        const std::string* text = table.find(code);
        return text ? std::string_view(shown(*text)) : code;
    };
    // Cells are added strictly in column order and must come to the seven of history_cells: three
    // common ones, three from the switch and the note. A branch without a value adds an empty
    // text, or the later cells would move one column to the left.
    rows.start_row(history_record(event, q.integer(0)), q.text(1), q.integer(10));
    rows.add_text(shown(EVENT_NAMES[event]));
    rows.add_text(q.text(2));
    rows.add_text(label(ANIMAL_TYPE_LABELS, q.text(3)));
    switch (event) {
        case INSEMINATION:
            rows.add_text(label(METHOD_LABELS, q.text(4)));
            rows.add_text(joined({q.text(5), q.text(6)}));
            rows.add_text(joined({q.text(7), q.text(8)}));
            break;
        case PREGNANCY_CHECK:
            rows.add_text(label(RESULT_LABELS, q.text(4)));
            rows.add_text({});
            // Column 7 is the next check date here, but a dose number for inseminations and the
            // ease for calvings: the shared columns of HISTORY_SQL mean something else for each
            // kind.
            rows.add_text(q.text(7).empty() ? std::string()
                                            : shown("Повтор:") + " " + display_date(std::string(q.text(7))));
            break;
        case DRY_OFF:
            rows.add_text(shown("Сухостой"));
            rows.add_text(q.text(5));
            rows.add_text({});
            break;
        case CALVING:
            rows.add_text(shown("Телят:") + " " + std::string(q.text(4)));
            // A calving has no performer in the query; its time of day takes that column.
            rows.add_text(q.text(5));
            rows.add_text(label(EASE_LABELS, q.text(7)));
            break;
    }
    rows.add_text(q.text(9));
}

// Every reproduction event, newest date first; of one date in the kinds' order, then newest record
// first. Each kind is read newest record first (backwards along the key, no sort), the kinds in
// their order, and a stable sort by date keeps that order within a date.
HistoryRows read_history(Connection& c, HistoryRows rows) {
    // The count only sizes the buffers before the rows are read; the rows themselves come from the
    // queries below.
    rows.reserve(static_cast<std::size_t>(c.fetchone(std::string(kHistoryCountSql))->integer("n")));
    ShownTexts shown;
    for (const Event event : events_in_date_order()) {
        // Column 1 of each query is the event's id, so this is the record order the final sort
        // keeps within a date.
        Cursor q(c, std::string(HISTORY_SQL[event]) + " ORDER BY 1 DESC");
        while (q.next()) add_history_row(rows, event, q, shown);
    }
    rows.order_newest_first();
    return rows;
}

// The events of the animals `animals`, as they stand now, in no order.
HistoryRows read_history_of(Connection& c, HistoryRows rows, const std::vector<std::int64_t>& animals) {
    ShownTexts shown;
    const std::string list = rows_json(animals);
    for (const Event event : events_in_date_order()) {
        // Filtering by animal rather than by event brings back all events of a changed animal,
        // since a new tag or type shows in each of its rows.
        Cursor q(c, std::string(HISTORY_SQL[event]) + " WHERE an.id IN (SELECT value FROM json_each(?1))", {list});
        while (q.next()) add_history_row(rows, event, q, shown);
    }
    return rows;
}

// Rows of one date as read_history leaves them: by kind, then newest record first.
bool same_date_before(std::int64_t a, std::int64_t b) {
    // Turns the order of kinds around into a place per kind: CALVING 0, INSEMINATION 1, DRY_OFF 2,
    // PREGNANCY_CHECK 3. It is worked out once, on first use.
    static const std::array<int, 4> place = [] {
        std::array<int, 4> out{};
        const std::array<Event, 4> events = events_in_date_order();
        for (int i = 0; i < 4; ++i) out[events[static_cast<std::size_t>(i)]] = i;
        return out;
    }();
    // Takes history_record apart: the remainder is the kind, the quotient the id. Calving 10 is 43
    // and insemination 25 is 100, so 43 goes first by kind; of calvings 43 and 47 the latter goes
    // first, as id 11 is newer than 10.
    const int kind_a = place[static_cast<std::size_t>(a % 4)], kind_b = place[static_cast<std::size_t>(b % 4)];
    return kind_a != kind_b ? kind_a < kind_b : a / 4 > b / 4;
}

// The females whose own row, inseminations or pregnancy checks changed; none when that cannot be
// told female by female (rows gone with their animal, a table changed at large).
std::optional<std::vector<std::int64_t>> changed_females(Connection& c, const StoreChanges& changes) {
    const std::vector<std::string_view> events = {"inseminations", "pregnancy_checks"};
    // A deleted event no longer tells whose it was, though that female's latest insemination or
    // check may now be another, so the caller must read all females.
    if (changes.deletes_from_any(events)) return std::nullopt;
    return changed_animals(c, changes, events);
}

QString warning_lines(const std::vector<std::string>& warnings) {
    QStringList lines;
    for (const auto& warning : warnings) lines << QStringLiteral("• ") + qt_text(warning);
    return lines.join(QLatin1Char('\n'));
}

// An empty list has no chosen animal and ends up as 0, which is treated as no id. The exception
// stops the save before the service is called.
std::int64_t required_animal(const QComboBox* box) {
    const std::int64_t id = chosen_animal(box).value_or(0);
    if (id == 0) throw DomainError(NO_ANIMAL);
    return id;
}

QString data_code(const QComboBox* box) { return box->currentData().toString(); }

}  // namespace

std::string due_state(const QDate& due, const QDate& today) {
    // daysTo is negative for a past due date: due two days ago gives -2 and "Просрочено на 2 дн.",
    // due in three days gives "Через 3 дн.".
    const qint64 days = today.daysTo(due);
    if (days < 0) return "Просрочено на " + std::to_string(-days) + " дн.";
    if (days == 0) return "Сегодня";
    return "Через " + std::to_string(days) + " дн.";
}

std::vector<ReproductionReminder> reproduction_reminders(const Database& db, const QDate& today) {
    // Only the reading happens inside the transaction; the reminders are derived after it has
    // ended.
    return reminders_of(db.read_transaction([](Connection& c) { return read_females(c); }), today);
}

// Builds widgets and connections only. Lists, cards and history stay empty until refresh is
// called.
ReproductionPage::ReproductionPage(Database& db, QWidget* parent) : DataPage(parent), db_(db), service_(db) {
    auto* refresh_button = new QPushButton(QStringLiteral("Обновить"));
    titled_page_row(this, QStringLiteral("Воспроизводство"))->addWidget(refresh_button);
    // The cast relies on titled_page_row, called just above, having given the page a vertical
    // layout; the two lines must keep their order.
    auto* layout = static_cast<QVBoxLayout*>(this->layout());

    auto* card_row = new QHBoxLayout;
    // The captions must stay in the order of card_kinds in fill_reminders, because a count reaches
    // its card by index alone.
    const std::array<const char*, 4> captions = {"На диагностику", "Повторная диагностика", "На запуск",
                                                 "Ожидаемый отёл"};
    for (std::size_t i = 0; i < captions.size(); ++i) {
        cards_[i] = new SummaryCard(QString::fromUtf8(captions[i]));
        card_row->addWidget(cards_[i]);
    }
    layout->addLayout(card_row);
    fertility_strip_ = new FigureStrip(QStringLiteral("Показатели воспроизводства за 12 месяцев"));
    layout->addWidget(fertility_strip_);

    tabs_ = new QTabWidget;
    tabs_->addTab(build_insemination_tab(insemination_), QStringLiteral("Осеменение"));
    tabs_->addTab(build_pregnancy_check_tab(check_), QStringLiteral("Диагностика"));
    tabs_->addTab(build_dry_off_tab(dry_off_), QStringLiteral("Запуск"));
    tabs_->addTab(build_calving_tab(calving_), QStringLiteral("Отёл"));
    tabs_->addTab(build_reminders_tab(), QStringLiteral("Напоминания"));
    history_tab_ = build_history_tab();
    tabs_->addTab(history_tab_, QStringLiteral("История"));
    layout->addWidget(tabs_, 1);

    connect(refresh_button, &QPushButton::clicked, this, &ReproductionPage::refresh);
    // Connected after the tabs are in place: adding the first tab already changes the current one,
    // and show_history_if_stale should not run while the page is being built.
    connect(tabs_, &QTabWidget::currentChanged, this, &ReproductionPage::show_history_if_stale);
    connect(insemination_.method, &QComboBox::currentIndexChanged, this,
            &ReproductionPage::update_scheme_field);
    connect(insemination_.save, &QPushButton::clicked, this, &ReproductionPage::save_insemination);
    connect(insemination_.clear, &QPushButton::clicked, this, &ReproductionPage::clear_insemination);
    connect(check_.save, &QPushButton::clicked, this, &ReproductionPage::save_pregnancy_check);
    connect(dry_off_.save, &QPushButton::clicked, this, &ReproductionPage::save_dry_off);
    connect(calving_.save, &QPushButton::clicked, this, &ReproductionPage::save_calving);
}

QWidget* ReproductionPage::build_reminders_tab() {
    auto* tab = new QWidget;
    auto* layout = new QVBoxLayout(tab);
    auto* note = new QLabel(QStringLiteral(
        "Напоминания рассчитываются автоматически по последним событиям: диагностика через 30 дней, повтор "
        "сомнительной диагностики через 15 дней, контроль запуска по 305 дням лактации и ориентировочная "
        "дата "
        "отёла по последнему осеменению."));
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color: #64748b;"));
    layout->addWidget(note);
    // The headers must follow the order of ReminderRow::cells, as filled in fill_reminders.
    reminders_table_ = reminders_view(
        {QStringLiteral("Срок"), QStringLiteral("Состояние"), QStringLiteral("Напоминание"),
         QStringLiteral("Бирка"), QStringLiteral("Категория"), QStringLiteral("Подробности")});
    // Holds because reminders_view creates its own RemindersModel; a proxy model put between them
    // would make this cast invalid.
    reminders_model_ = static_cast<RemindersModel*>(reminders_table_->model());
    layout->addWidget(reminders_table_, 1);
    return tab;
}

QWidget* ReproductionPage::build_history_tab() {
    auto* tab = new QWidget;
    auto* layout = new QVBoxLayout(tab);
    // Eight headers: the date, which the rows carry themselves, and the seven text columns of
    // history_cells.
    history_table_ = history_view(
        {QStringLiteral("Дата"), QStringLiteral("Событие"), QStringLiteral("Бирка"),
         QStringLiteral("Категория"), QStringLiteral("Результат / метод"),
         QStringLiteral("Исполнитель / бык"), QStringLiteral("Дополнительно"), QStringLiteral("Примечание")},
        history_cells(), HistoryModel::Carries::Record);
    history_model_ = static_cast<HistoryModel*>(history_table_->model());
    layout->addWidget(history_table_);
    return tab;
}

// Returns what `work` returns, or false after an exception has been shown: a broken rule as a
// warning, another failure as an error. The save handlers leave the form untouched on false, so
// the user can correct the entry and try again.
template <class Work>
bool ReproductionPage::guarded(Work&& work) {
    try {
        return work();
    } catch (const DomainError& e) {
        dialogs::warning(this, QStringLiteral("Проверка данных"), qt_text(e.what()));
    } catch (const std::exception& e) {
        dialogs::critical(this, QStringLiteral("Ошибка"), qt_text(e.what()));
    }
    return false;
}

void ReproductionPage::refresh() {
    guarded([this] {
        reload();
        return true;
    });
}

// Worked out anew on each reload, whether or not the lists below have changed. The figures are
// shown with the number of cases behind them, so that a mean over few animals can be recognised.
void ReproductionPage::update_fertility_strip() {
    const auto [start, end] = analytics::last_twelve_months();
    const analytics::FertilityFigures f = HerdAnalytics(db_).fertility(start, end).overall;
    fertility_strip_->set_figures({
        {QStringLiteral("Межотельный период"), figure_value(f.calving_interval_days.value, "дн."),
         basis_text("Отёлов", f.calving_interval_days.count)},
        {QStringLiteral("Сервис-период"), figure_value(f.days_open.value, "дн."),
         basis_text("Стельностей", f.days_open.count)},
        {QStringLiteral("Осеменений на стельность"), figure_value(f.services_per_conception.value, ""),
         basis_text("Стельностей", f.services_per_conception.count)},
        {QStringLiteral("Оплодотворяемость от первого осеменения"),
         figure_value(f.first_service_conception.percent(), "%"),
         basis_text("Первых осеменений", f.first_service_conception.known)},
        {QStringLiteral("Возраст первого отёла"), figure_value(f.age_at_first_calving_months.value, "мес."),
         basis_text("Первотёлок", f.age_at_first_calving_months.count)},
    });
}

void ReproductionPage::reload() {
    update_fertility_strip();
    // What changed of what the lists show: the females all or some, the suggestions or not.
    struct Read {
        // When true, `females` holds the full list and replaces the old one; when false, it holds
        // just those of `mended` that are still listed.
        bool whole = true;
        std::vector<std::int64_t> mended;  // the females read again when not whole
        std::vector<FemaleRecord> females;
        // Without a value the list was not read and the one on screen stays; an empty list, by
        // contrast, is a result and clears it.
        std::optional<std::vector<std::string>> inseminators, bulls, bull_tags;
    };
    // The lists and reminders stand while the store, the day and the interface language (the lists'
    // words) stay the same: thousands of list items are not made again for nothing.
    const QDate today = clock::local_now().date();
    // One string holds both, so a new day or a new language makes it differ from the one passed at
    // the last display. The day matters because due states such as "Сегодня" are counted from it.
    const std::string depends_on = runtime_language() + ' ' + today.toString(Qt::ISODate).toStdString();
    // One consistent view of the store for everything the page shows.
    const std::optional<Read> read = db_.read_transaction([&](Connection& c) -> std::optional<Read> {
        const StoreChanges changes = lists_shown_.changes(c, db_.path(), depends_on);
        // Only these tables feed the lists and reminders. Without a change in them the result is
        // empty and the whole block of list updates below is skipped.
        if (!changes.touches_any({"animals", "inseminations", "pregnancy_checks"})) return std::nullopt;
        Read r;
        if (const auto ids = changed_females(c, changes)) {
            r.whole = false;
            r.mended = *ids;
            r.females = read_females(c, &*ids);
        } else {
            r.females = read_females(c);
        }
        const TableChange services = changes.of("inseminations");
        // An update or deletion may have removed the last use of a name, which cannot be told from
        // the changed rows, so the distinct texts are read again. Pure additions can only add
        // names.
        if (services.whole || services.deletions || services.updates) {
            r.inseminators =
                distinct_texts(c, "SELECT DISTINCT inseminator FROM inseminations ORDER BY inseminator");
            r.bull_tags = distinct_texts(c, "SELECT DISTINCT bull_tag FROM inseminations ORDER BY bull_tag");
        } else if (!services.rows.empty()) {
            // New services only: their names join the lists.
            r.inseminators = inseminators_;
            r.bull_tags = bull_tags_;
            Cursor q(c, "SELECT inseminator, bull_tag FROM inseminations WHERE id IN (SELECT value FROM json_each(?1))",
                     {rows_json(services.rows)});
            while (q.next()) {
                add_distinct(*r.inseminators, q.text(0));
                add_distinct(*r.bull_tags, q.text(1));
            }
        }
        // The bulls come from the animals table alone, so new services do not cause this read.
        if (changes.touches("animals"))
            r.bulls = distinct_texts(c,
                                     "SELECT tag FROM animals WHERE is_disposed = 0 AND sex = 'male' AND "
                                     "animal_type = 'bull' ORDER BY tag");
        return r;
    });
    if (read) {
        // mend_females needs the old females_ still in list order, which a whole read establishes
        // and each mending keeps.
        if (read->whole)
            females_ = read->females;
        else
            mend_females(females_, read->mended, read->females);
        std::vector<FemaleChoice> choices = choices_of(females_);
        // choices_ must hold the old list until all four boxes are done, because
        // refill_animal_list takes it as what they show now. Replacing it earlier would make
        // changed texts look up to date.
        for (QComboBox* box : {insemination_.animal, check_.animal, dry_off_.animal, calving_.mother})
            refill_animal_list(box, choices_, choices);
        choices_ = std::move(choices);

        // A whole read fills every list, even with what it held.
        const auto changed = [&](const auto& fresh, const auto& shown) {
            return fresh && (read->whole || *fresh != shown);
        };
        // All three comparisons are made before any of the remembered lists is overwritten;
        // afterwards new and old would be equal and the boxes would not be refilled.
        const bool names_changed = changed(read->inseminators, inseminators_);
        const bool tags_changed = changed(read->bull_tags, bull_tags_);
        const bool bulls_changed = changed(read->bulls, bulls_);
        if (names_changed) {
            inseminators_ = *read->inseminators;
            refill_suggestions(insemination_.inseminator, qt_texts(inseminators_));
        }
        if (tags_changed) bull_tags_ = *read->bull_tags;
        if (bulls_changed) bulls_ = *read->bulls;
        if (tags_changed || bulls_changed) {
            // The herd's bulls first, then the other tags used in services.
            std::vector<std::string> bulls = bulls_;
            // The views point into bulls_, which does not change here. Views into `bulls` would
            // break as soon as push_back moved its strings. Bulls 12 and 40 with service tags 12
            // and 77 give 12, 40, 77.
            const std::set<std::string_view> listed(bulls_.begin(), bulls_.end());
            for (const std::string& tag : bull_tags_)
                if (!listed.contains(tag)) bulls.push_back(tag);
            refill_suggestions(insemination_.bull, qt_texts(bulls));
        }

        // All reminders are made again even when one female changed, since the card counts and the
        // order cover the whole list.
        fill_reminders(reminders_of(females_, today));
        // Comes after the widgets are filled, so an exception on the way skips it and the lists
        // are not noted as shown.
        lists_shown_.shown();
    }
    // Outside the block above, so the scheme field is also set right on a reload that found no
    // changes.
    update_scheme_field();

    // Tens of thousands of rows: read only when the tab is on screen.
    history_stale_ = true;
    // On another tab the flag stays set, and show_history_if_stale does the filling when the user
    // turns to the history.
    if (tabs_->currentWidget() == history_tab_) fill_history();
}

// Decides inside one read transaction between nothing, a patch and a whole read, and touches the
// model only after the transaction has ended. An exception leaves history_stale_ set, so turning
// to the tab tries again.
void ReproductionPage::fill_history() {
    // The whole history, or the rows of the few animals whose events or own row changed since it was
    // filled. Its event names are in the interface language: a new language fills it again.
    struct Fill {
        HistoryRows rows;
        bool whole;
        // For a patch: the records to take out, and the animals whose rows are replaced by `rows`.
        // Both stay empty for a whole fill.
        std::vector<std::int64_t> records, animals;
    };
    std::optional<Fill> fill = db_.read_transaction([this](Connection& c) -> std::optional<Fill> {
        const StoreChanges changes = history_shown_.changes(c, db_.path(), runtime_language());
        if (!changes.touches_any({"animals", "inseminations", "pregnancy_checks", "dry_offs", "calvings"}))
            return std::nullopt;
        // Rows gone are taken out by their record; the animals' rows are read again.
        const auto animals = changed_animals(c, changes, {EVENT_TABLES.begin(), EVENT_TABLES.end()});
        // No list of animals means the changes cannot be followed animal by animal, so everything
        // is read.
        if (!animals) return Fill{read_history(c, history_model_->make_rows()), true, {}, {}};
        std::vector<std::int64_t> records;
        for (const Event event : {INSEMINATION, PREGNANCY_CHECK, DRY_OFF, CALVING})
            for (const std::int64_t id : changes.of(EVENT_TABLES[event]).rows) records.push_back(history_record(event, id));
        // The numbers were collected kind by kind and are not in order yet: insemination 5 gives
        // 20, calving 2 gives 11.
        std::sort(records.begin(), records.end());
        HistoryRows rows = read_history_of(c, history_model_->make_rows(), *animals);
        return Fill{std::move(rows), false, std::move(records), *animals};
    });
    if (fill && fill->whole) {
        history_model_->set_rows(std::move(fill->rows));
    } else if (fill) {
        history_model_->patch_rows([&](HistoryRows& rows) {
            // The fresh rows come in no order; same_date_before puts them where read_history would
            // have, so patched and whole histories look alike.
            rows.patch_newest_first({fill->rows, fill->records, fill->animals}, same_date_before);
        });
    }
    // Also reached when nothing had changed: the history on screen is then already current.
    history_shown_.shown();
    history_stale_ = false;
}

void ReproductionPage::show_history_if_stale() {
    // Called on each change of tab, so it returns at once unless the history is now in front and
    // still to be filled.
    if (!history_stale_ || tabs_->currentWidget() != history_tab_) return;
    guarded([this] {
        fill_history();
        return true;
    });
}

void ReproductionPage::fill_reminders(const std::vector<ReproductionReminder>& reminders) {
    // The same order as the card captions in the constructor; counts and cards_ are matched by
    // index.
    const std::array<std::string_view, 4> card_kinds = {KIND_CHECK, KIND_RECHECK, KIND_DRY_OFF, KIND_CALVING};
    std::array<int, 4> counts{};
    const QDate today = clock::local_now().date();
    std::vector<ReminderRow> rows;
    rows.reserve(reminders.size());
    ShownTexts shown;  // the program's words in the interface language, the tag as written
    // Thousands of rows repeat a few hundred dates and texts: each is made once.
    std::unordered_map<std::string, QString> words;
    std::unordered_map<qint64, QString> dates;
    // Returning a reference is valid because later insertions into an unordered_map do not move
    // its elements, even when it rehashes.
    const auto word = [&](const std::string& russian) -> const QString& {
        auto [made, fresh] = words.try_emplace(russian);
        if (fresh) made->second = qt_text(shown(russian));
        return made->second;
    };
    for (const ReproductionReminder& r : reminders) {
        // The cards count all reminders of a kind, far-off and overdue ones alike, not just those
        // due now.
        for (std::size_t i = 0; i < card_kinds.size(); ++i)
            if (r.kind == card_kinds[i]) ++counts[i];
        auto [date, fresh] = dates.try_emplace(r.due.toJulianDay());
        if (fresh) date->second = qt_text(shown_date(r.due));
        // Due today is not overdue, in line with due_state. The cells follow the column order of
        // the table: due date, state, kind, tag, category, details.
        rows.push_back({r.due.toJulianDay(), r.due < today,
                        {date->second, word(r.state), word(r.kind), qt_text(r.tag), word(r.category), word(r.details)}});
    }
    for (std::size_t i = 0; i < cards_.size(); ++i) cards_[i]->value_label()->setNum(counts[i]);
    reminders_model_->set_rows(std::move(rows));
}

void ReproductionPage::update_scheme_field() {
    // Compares the code in the item data, not the label, so it works in any interface language.
    const bool synchronization = data_code(insemination_.method) == QLatin1String("synchronization");
    insemination_.scheme->setEnabled(synchronization);
    if (!synchronization) {
        // Both calls are needed: setCurrentIndex(0) does nothing when the index is 0 already, and
        // a typed scheme would then stay in the edit line.
        insemination_.scheme->setCurrentIndex(0);
        insemination_.scheme->setEditText(QString());
    }
}

bool ReproductionPage::confirm_relatedness(const std::vector<std::string>& warnings) {
    const QString text = QStringLiteral("Обнаружены предупреждения:\n\n") + warning_lines(warnings) +
                         QStringLiteral("\n\nВсё равно сохранить осеменение?");
    // No is the default button, so pressing Enter without reading does not save.
    return dialogs::message(this, dialogs::Kind::Warning, QStringLiteral("Проверка родства"), text,
                            QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

void ReproductionPage::after_save() {
    // The page itself is brought up to date before listeners of data_changed run.
    refresh();
    emit data_changed();
}

void ReproductionPage::save_insemination() {
    const InseminationForm& f = insemination_;
    const bool saved = guarded([&] {
        const std::int64_t animal = required_animal(f.animal);
        const std::string bull = trimmed_text(f.bull);
        // The relatedness check runs before anything is stored. If the user declines, false leaves
        // the form as it is and the service is not called.
        const auto warnings = service_.inbreeding_warnings(animal, bull);
        if (!warnings.empty() && !confirm_relatedness(warnings)) return false;
        service_.inseminate(animal, field_date(f.date), data_code(f.method).toStdString(),
                            trimmed_text(f.inseminator), bull, trimmed_text(f.dose), trimmed_text(f.scheme),
                            trimmed_text(f.note));
        // Counted like the check reminder in reminders_of, so the message names the day that will
        // appear in the list.
        const QDate due = f.date->date().addDays(PREGNANCY_CHECK_DAYS);
        dialogs::information(this, QStringLiteral("Сохранено"),
                             QStringLiteral("Осеменение сохранено. Диагностика запланирована на %1.")
                                 .arg(qt_text(shown_date(due))));
        return true;
    });
    if (!saved) return;
    clear_insemination();
    after_save();
}

void ReproductionPage::clear_insemination() {
    const InseminationForm& f = insemination_;
    reset_to_today(f.date);
    f.method->setCurrentIndex(0);
    // Called directly because setCurrentIndex sends no signal when the first method was already
    // chosen. The chosen animal is left alone.
    update_scheme_field();
    f.inseminator->setEditText(QString());
    f.bull->setEditText(QString());
    f.dose->clear();
    f.note->clear();
}

void ReproductionPage::save_pregnancy_check() {
    const PregnancyCheckForm& f = check_;
    const bool saved = guarded([&] {
        const std::int64_t animal = required_animal(f.animal);
        const QString result = data_code(f.result);
        service_.pregnancy_check(animal, field_date(f.date), result.toStdString(), trimmed_text(f.note));
        QString text = QStringLiteral("Диагностика сохранена.");
        // Only a doubtful result leads to a repeat, so the date is added to the message just for
        // that code.
        if (result == QLatin1String("doubtful"))
            text += QStringLiteral(" Повтор назначен на %1.")
                        .arg(qt_text(shown_date(f.date->date().addDays(DOUBTFUL_RECHECK_DAYS))));
        dialogs::information(this, QStringLiteral("Сохранено"), text);
        return true;
    });
    if (!saved) return;
    // Animal, date and result stay as chosen; only the note is emptied for the next check.
    f.note->clear();
    after_save();
}

namespace {

QString with_warnings(QString text, const std::vector<std::string>& warnings) {
    // The warnings are shown after the event was saved, so they inform and do not ask, unlike
    // confirm_relatedness.
    if (!warnings.empty()) text += QStringLiteral("\n\nПредупреждение:\n") + warning_lines(warnings);
    return text;
}

}  // namespace

void ReproductionPage::save_dry_off() {
    const DryOffForm& f = dry_off_;
    const bool saved = guarded([&] {
        const std::int64_t animal = required_animal(f.animal);
        const DryOffResult result =
            service_.dry_off(animal, field_date(f.date), trimmed_text(f.responsible), trimmed_text(f.note));
        dialogs::information(this, QStringLiteral("Сохранено"),
                             with_warnings(QStringLiteral("Запуск сохранён."), result.warnings));
        return true;
    });
    if (!saved) return;
    f.note->clear();
    // Cleared only after a successful save: when the service refuses, both texts are still there
    // for another attempt.
    f.responsible->clear();
    after_save();
}

void ReproductionPage::save_calving() {
    const CalvingForm& f = calving_;
    const bool saved = guarded([&] {
        const std::int64_t mother = required_animal(f.mother);
        std::vector<CalfInput> calves;
        // Only the visible editors are read. Text left in a hidden one, after the count was
        // lowered, does not become a calf.
        for (int i = 0; i < f.calf_count->value(); ++i)
            calves.push_back(f.calves[static_cast<std::size_t>(i)]->payload());
        const CalvingResult result = service_.calving(
            mother, field_date(f.date), f.time->time().toString(QStringLiteral("HH:mm")).toStdString(),
            data_code(f.ease).toStdString(), calves, trimmed_text(f.note));
        // The number comes from the cards the service reports as created, not from the count
        // field, so the two may differ.
        const QString text = QStringLiteral("Отёл сохранён. Создано карточек телят: %1.")
                                 .arg(static_cast<qsizetype>(result.calf_ids.size()));
        dialogs::information(this, QStringLiteral("Сохранено"), with_warnings(text, result.warnings));
        return true;
    });
    if (!saved) return;
    f.note->clear();
    // Setting the count to 1 hides the other editors through valueChanged. All of them are cleared
    // below, hidden ones too, or old entries would reappear when the count is raised again.
    f.calf_count->setValue(1);
    for (CalfEditor* editor : f.calves) editor->clear();
    after_save();
}

}  // namespace korvella
