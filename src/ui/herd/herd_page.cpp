/*
 * Reads the animals into ready-made rows and shows them in a table that a search, five choice
 * lists and an archive switch narrow. refresh() does the database work: in one transaction it
 * reads the withdrawals and the animals, RowMaker turns each animal into texts and keys, and the
 * model takes the rows with a filter. Later filter changes go through apply_filters() and test the
 * rows already held, though two sets for the quick filters are read on first need and kept until
 * the next refresh(). After a saved edit or an import the choice lists are re-read first, then the
 * rows, then data_changed is emitted.
 */
#include "ui/herd/herd_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <array>
#include <exception>
#include <iterator>
#include <unordered_set>

#include "constants.h"
#include "core/clock.h"
#include "core/phrase_table.h"
#include "data/cursor.h"
#include "data/reminders.h"
#include "data/stored_date.h"
#include "domain/common.h"
#include "ui/common/animal_ui.h"
#include "ui/common/dialogs.h"
#include "ui/common/mark_icons.h"
#include "ui/common/measure_once_delegate.h"
#include "ui/common/runtime_translate.h"
#include "ui/common/table_look.h"
#include "ui/common/widget_helpers.h"
#include "ui/import/import_actions.h"

namespace korvella {
namespace {

// Kept in Russian and passed through shown() at each refresh, so the tip follows the interface
// language.
const char* const kProblematicTip = "Животное отмечено как проблемное";

// The position in kColumns is the column number in the table, and RowMaker::make() fills its cells
// in the same order.
struct Column {
    const char* header;
    int width;
};
constexpr Column kColumns[] = {
    {"Бирка", 90}, {"Категория", 105}, {"Пол", 70},     {"Возраст", 95},  {"Порода", 110},
    {"Стадо", 80}, {"Группа", 115},    {"Статус", 110}, {"Лактация", 90}, {"Признаки", 240},
};
constexpr int kColumnCount = static_cast<int>(std::size(kColumns));
// A column added here without changing HERD_COLUMNS stops the build. The cells in RowMaker::make()
// have to be extended along with it.
static_assert(kColumnCount == HERD_COLUMNS);
// The widths above are where a column starts; it grows to show its contents.
constexpr std::array<int, kColumnCount> kColumnWidths = [] {
    // Copied from kColumns at compile time, so the widths given to fit_columns() cannot drift from
    // the ones the constructor sets.
    std::array<int, kColumnCount> widths{};
    for (int c = 0; c < kColumnCount; ++c) widths[static_cast<std::size_t>(c)] = kColumns[c].width;
    return widths;
}();

// Nearly every animal is active: those are read in tag order along the tag's own index (the "+" keeps
// the planner off the archive flag's index, which would leave nearly the whole table to sort); the
// archive, a small share, through the flag's index.
const std::string& animals_sql(bool archive) {
    // read_animal() takes these sixteen columns by position, 0 to 15, so the order here and the
    // numbers there have to change together.
    static const std::string columns =
        "SELECT id, tag, animal_type, sex, birth_date, breed, herd_no, group_name, mother_tag, father_tag, "
        "repro_status, milk_status, problematic, vet_control, is_disposed, last_calving_date FROM animals ";
    static const std::string active = columns + "WHERE +is_disposed = 0 ORDER BY tag";
    static const std::string disposed = columns + "WHERE is_disposed = 1 ORDER BY tag";
    return archive ? disposed : active;
}

// Animals under a running withdrawal; one may have several such treatments.
const char* const kWithdrawalSql =
    "SELECT animal_id FROM treatments "
    "WHERE (milk_until IS NOT NULL AND milk_until <> '' AND milk_until >= ?) "
    "OR (meat_until IS NOT NULL AND meat_until <> '' AND meat_until >= ?)";

// Keeps NULL apart from an empty text; readable_date() later treats both as no date.
std::optional<std::string> optional_text(const Cursor& cursor, int column) {
    if (cursor.is_null(column)) return std::nullopt;
    return std::string(cursor.text(column));
}

// The numbers are positions in the select list of animals_sql(). Only the two dates keep NULL as a
// separate state, and a flag is set by any number other than 0.
HerdAnimal read_animal(const Cursor& c) {
    HerdAnimal a;
    a.id = c.integer(0);
    a.tag = c.text(1);
    a.animal_type = c.text(2);
    a.sex = c.text(3);
    a.birth_date = optional_text(c, 4);
    a.breed = c.text(5);
    a.herd_no = c.text(6);
    a.group_name = c.text(7);
    a.mother_tag = c.text(8);
    a.father_tag = c.text(9);
    a.repro_status = c.text(10);
    a.milk_status = c.text(11);
    a.problematic = c.integer(12) != 0;
    a.vet_control = c.integer(13) != 0;
    a.is_disposed = c.integer(14) != 0;
    a.last_calving_date = optional_text(c, 15);
    return a;
}

// Only the first ten characters are read, so a stored "2024-03-05 08:30" counts as "2024-03-05". A
// shorter text is passed on whole, since substr() only cuts what is there.
std::optional<QDate> readable_date(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    return read_stored_date(std::string_view(*text).substr(0, 10));
}

// Days from a stored date to `today`; nothing when it is missing or unreadable.
std::optional<qint64> days_since(const std::optional<std::string>& text, const QDate& today) {
    const auto date = readable_date(text);
    if (!date) return std::nullopt;
    // A date after `today` gives a negative count, for example -1 for tomorrow, so a caller that
    // needs a range has to deal with it.
    return date->daysTo(today);
}

// The first item carries an empty code, which matches_filters() takes as "no restriction". The box
// has no parent yet; the layout it is added to gives it one.
QComboBox* filter_combo(const char* all_text) {
    auto* combo = new QComboBox;
    combo->addItem(QString::fromUtf8(all_text), QString());
    return combo;
}

// Reads the code stored with the item, not its text, so translated labels do not affect filtering.
// With no current item the result is empty, the same as for the "all" item.
QString current_code(const QComboBox* combo) { return combo->currentData().toString(); }

// Refills a choice list with its "all" item and the values, keeping the previous choice if it is
// still offered; no refresh is triggered on the way.
void refill_choices(QComboBox* combo, const QString& all_text, const std::vector<std::string>& values) {
    // Has to be taken before clear(), which drops the items and the choice with them.
    const QString previous = current_code(combo);
    // Clearing and refilling change the current index, and each change would otherwise run
    // apply_filters() on a half-filled list. A choice lost here therefore does not filter the
    // table again by itself; the callers go on to refresh().
    const QSignalBlocker blocker(combo);
    combo->clear();
    combo->addItem(all_text, QString());
    for (const auto& value : values) {
        const QString text = QString::fromStdString(value);
        combo->addItem(text, text);
    }
    for (int i = 0; i < combo->count(); ++i) mark_final(combo, i);
    // findData() gives -1 for a value that is gone: with "3" chosen before and only "1" and "2"
    // offered now, the list falls back to item 0, "all".
    const int index = previous.isEmpty() ? 0 : combo->findData(previous);
    combo->setCurrentIndex(index >= 0 ? index : 0);
}

// Joins the marks in a fixed order: a problematic animal under vet control gives "Проблемная,
// Ветконтроль", and one without marks gives an empty text. The result depends on the four flags
// alone, which lets RowMaker::marks() keep it by a key made of them.
std::string marks_of(const HerdAnimal& a, bool withdrawal) {
    std::string marks;
    auto add = [&marks](const char* mark) { marks += (marks.empty() ? "" : ", ") + std::string(mark); };
    if (a.problematic) add("Проблемная");
    if (withdrawal) add("Срок ожидания");
    if (a.vet_control) add("Ветконтроль");
    if (a.is_disposed) add("Архив");
    return marks;
}

// Makes the rows of one read. The day is taken once, and the texts that repeat on thousands of rows
// (labels, ages, days in milk, marks, breeds, herds and groups) are converted and translated once each.
class RowMaker {
  public:
    // Holds a reference to the translations, which have to outlive the maker. Since the day is
    // fixed here, refresh() builds a new maker for each read.
    RowMaker(ShownTexts& shown, const QDate& today) : shown_(shown), today_(today) {}

    HerdRow make(HerdAnimal a, bool withdrawal) {
        HerdRow row;
        const auto days = days_since(a.last_calving_date, today_);
        // A calving date in the future counts as day 0 here, and a missing or unreadable one never
        // makes the row fresh.
        row.fresh = days && std::max<qint64>(*days, 0) <= FRESH_COW_DAYS;
        row.withdrawal = withdrawal;
        if (const auto birth = readable_date(a.birth_date))
            row.age_key = std::max(whole_months(*birth, today_), 0);
        // Both keys stay unset without a readable date and are never negative otherwise, which
        // leaves -1 free as the "none" key in the text maps below.
        if (days) row.lactation_key = std::max<qint64>(*days, 0);
        const QString tag = QString::fromStdString(a.tag);
        // One cell per entry of kColumns, in the same order. The farm's own words (tag, breed,
        // herd, group) are shown as stored, while labels, ages and marks go through the
        // translation.
        row.cells = {
            tag,
            label(types_, ANIMAL_TYPE_LABELS, a.animal_type),
            label(sexes_, SEX_LABELS, a.sex),
            once(ages_, row.age_key.value_or(-1),
                 [&] { return shown(age_text(a.birth_date ? Value{*a.birth_date} : Value{})); }),
            farm_text(a.breed),
            farm_text(a.herd_no),
            farm_text(a.group_name),
            label(statuses_, STATUS_LABELS, a.repro_status),
            once(days_in_milk_, row.lactation_key.value_or(-1),
                 [&] {
                     return QString::fromStdString(
                         lactation_days(a.last_calving_date ? Value{*a.last_calving_date} : Value{}));
                 }),
            marks(a, withdrawal),
        };
        row.search_text = search_text(a, tag);
        // Moved last, because the cells and the search text above still read from it.
        row.animal = std::move(a);
        return row;
    }

  private:
    // `make` runs only when a key is met for the first time, so its text has to follow from the
    // key alone. References into an unordered_map survive later insertions, so search_text() can
    // hold three results from the same map at once.
    template <class Key, class Make>
    static const QString& once(std::unordered_map<Key, QString>& made, const Key& key, Make make) {
        auto found = made.find(key);
        if (found == made.end()) found = made.emplace(key, make()).first;
        return found->second;
    }
    QString shown(const std::string& russian) { return QString::fromStdString(shown_(russian)); }
    // Each label table needs a map of its own: the key is only the code, and one code may have
    // different labels in two tables.
    const QString& label(std::unordered_map<std::string, QString>& made, const LabelTable& table,
                         const std::string& code) {
        return once(made, code, [&] { return shown(table.label(code, code)); });
    }
    // Breeds, herds and groups can share one map, since the conversion depends on nothing but the
    // text.
    const QString& farm_text(const std::string& text) {
        return once(farm_texts_, text, [&] { return QString::fromStdString(text); });
    }
    // Tag, breed, parents, herd and group in one case-folded text. Qt folds Cyrillic as well as Latin
    // letters, a letter at a time, so the parts fold apart: breeds, herds and groups repeat and are
    // folded once each.
    QString search_text(const HerdAnimal& a, const QString& shown_tag) {
        const QString tag = shown_tag.toCaseFolded();
        const QString mother = QString::fromStdString(a.mother_tag).toCaseFolded();
        const QString father = QString::fromStdString(a.father_tag).toCaseFolded();
        const QString& breed = folded(a.breed);
        const QString& herd = folded(a.herd_no);
        const QString& group = folded(a.group_name);
        const QChar space(QLatin1Char(' '));
        QString text;
        // The 5 is for the spaces between the six parts, so the text is built in a single
        // allocation.
        text.reserve(tag.size() + breed.size() + mother.size() + father.size() + herd.size() + group.size() +
                     5);
        // Tag "A7", breed "Jersey", no parents, herd "2" and group "Dry" give "a7 jersey   2 dry":
        // empty parts still leave their space. The typed search is folded the same way in
        // current_filters(), which makes the match ignore case.
        text.append(tag).append(space).append(breed).append(space).append(mother).append(space);
        text.append(father).append(space).append(herd).append(space).append(group);
        return text;
    }
    const QString& folded(const std::string& text) {
        return once(folded_, text, [&] { return QString::fromStdString(text).toCaseFolded(); });
    }
    const QString& marks(const HerdAnimal& a, bool withdrawal) {
        // One bit per mark, so at most sixteen texts are made: problematic and under vet control
        // is 1 + 4 = 5. A new mark in marks_of() needs a bit of its own here, or animals with
        // different marks would share a text.
        const int key = (a.problematic ? 1 : 0) | (withdrawal ? 2 : 0) | (a.vet_control ? 4 : 0) |
                        (a.is_disposed ? 8 : 0);
        return once(marks_, key, [&] { return shown(marks_of(a, withdrawal)); });
    }

    ShownTexts& shown_;
    QDate today_;
    std::unordered_map<std::string, QString> types_, sexes_, statuses_, farm_texts_, folded_;
    std::unordered_map<qint64, QString> ages_, days_in_milk_;  // by months old and days in milk; -1 none
    std::unordered_map<int, QString> marks_;
};

}  // namespace

// Builds the widgets and reads nothing from the database; the rows come with the first refresh().
// The signals are connected at the end, when the model exists, so filling the lists cannot start a
// filter run early.
HerdPage::HerdPage(Database& db, QWidget* parent) : DataPage(parent), db_(db) {
    QVBoxLayout* layout = titled_page_layout(this, QStringLiteral("Стадо"));

    add_button_ = new QPushButton(QStringLiteral("+ Добавить животное"));
    add_button_->setObjectName(QStringLiteral("PrimaryButton"));
    open_button_ = new QPushButton(QStringLiteral("Открыть карточку"));
    edit_button_ = new QPushButton(QStringLiteral("Редактировать"));
    refresh_button_ = new QPushButton(QStringLiteral("Обновить"));
    auto* actions = new QHBoxLayout;
    actions->addWidget(add_button_);
    actions->addWidget(open_button_);
    actions->addWidget(edit_button_);
    actions->addStretch(1);
    auto* import_button = new QPushButton(QStringLiteral("Импорт"));
    auto* export_button = new QPushButton(QStringLiteral("Экспорт"));
    actions->addWidget(import_button);
    actions->addWidget(export_button);
    actions->addWidget(refresh_button_);
    layout->addLayout(actions);

    search_ = new QLineEdit;
    search_->setPlaceholderText(QStringLiteral("Поиск по бирке, породе, матери или отцу"));
    type_filter_ = filter_combo("Все категории");
    for (const auto& [code, label] : ANIMAL_TYPE_LABELS)
        type_filter_->addItem(QString::fromStdString(label), QString::fromStdString(code));
    status_filter_ = filter_combo("Все статусы");
    // An empty code could not be told from the "all" item, so a label stored under one is not
    // offered.
    for (const auto& [code, label] : STATUS_LABELS)
        if (!code.empty())
            status_filter_->addItem(QString::fromStdString(label), QString::fromStdString(code));
    herd_filter_ = filter_combo("Все стада");
    group_filter_ = filter_combo("Все группы");
    quick_filter_ = filter_combo("Все животные");
    // The codes have to match those tested in matches_quick(); a code unknown there lets every
    // animal through.
    const std::pair<const char*, const char*> quick_items[] = {
        {"Готовы к осеменению", "ready_insemination"},
        {"На диагностику", "pregnancy_check"},
        {"На запуск", "dry_off"},
        {"Ожидаемый отёл", "calving"},
        {"Проблемные", "problematic"},
        {"Под ветконтролем", "vet_control"},
        {"Раздой до 45 дней", "fresh"},
    };
    for (const auto& [text, code] : quick_items)
        quick_filter_->addItem(QString::fromUtf8(text), QString::fromUtf8(code));
    archive_ = new QCheckBox(QStringLiteral("Показать архив"));

    // The search has a row of its own: its hint is a sentence in every language.
    auto* search_row = new QHBoxLayout;
    search_row->addWidget(search_, 1);
    search_row->addWidget(archive_);
    layout->addLayout(search_row);
    auto* filters = new QHBoxLayout;
    for (QComboBox* combo : {type_filter_, status_filter_, herd_filter_, group_filter_, quick_filter_})
        filters->addWidget(combo);
    filters->addStretch(1);
    layout->addLayout(filters);

    table_ = new QTableView;
    QStringList headers;
    for (const Column& column : kColumns) headers << QString::fromUtf8(column.header);
    model_ = new HerdModel(headers, table_);
    table_->setModel(model_);
    for (int c = 0; c < kColumnCount; ++c) table_->setColumnWidth(c, kColumns[c].width);
    apply_table_look(table_);
    // Wraps the delegate the table has at this moment, so it has to be made before
    // setItemDelegate() puts it in that one's place.
    measure_once_ = new MeasureOnceDelegate(table_->itemDelegate(), table_);
    table_->setItemDelegate(measure_once_);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setAlternatingRowColors(true);
    // Tags in descending order until a header is clicked.
    table_->horizontalHeader()->setSortIndicator(0, Qt::DescendingOrder);
    // Enabling sorting sorts at once by the header's indicator, which is why the indicator is set
    // beforehand.
    table_->setSortingEnabled(true);
    layout->addWidget(table_, 1);

    connect(add_button_, &QPushButton::clicked, this, &HerdPage::add_animal);
    connect(open_button_, &QPushButton::clicked, this, &HerdPage::open_card);
    connect(edit_button_, &QPushButton::clicked, this, &HerdPage::edit_animal);
    connect(refresh_button_, &QPushButton::clicked, this, &HerdPage::refresh);
    connect(import_button, &QPushButton::clicked, this, [this] {
        if (!run_herd_import(this, db_)) return;
        // The choices come before the rows, so that refresh() filters by herds and groups that
        // still exist.
        refresh_filter_values();
        refresh();
        emit data_changed();
    });
    connect(export_button, &QPushButton::clicked, this, [this] { export_herd(this, db_, *model_); });
    // A search or a filter chooses among the rows read; only the archive switch reads others.
    connect(search_, &QLineEdit::textChanged, this, &HerdPage::apply_filters);
    for (QComboBox* combo : {type_filter_, status_filter_, herd_filter_, group_filter_, quick_filter_})
        connect(combo, &QComboBox::currentIndexChanged, this, &HerdPage::apply_filters);
    connect(archive_, &QCheckBox::toggled, this, &HerdPage::refresh);
    connect(table_, &QTableView::doubleClicked, this, &HerdPage::open_card);
}

void HerdPage::showEvent(QShowEvent* event) {
    DataPage::showEvent(event);
    QHeaderView* header = table_->horizontalHeader();
    // Stops before the last column and only ever widens, so a column already wide enough keeps its
    // width.
    for (int c = 0; c + 1 < kColumnCount; ++c)
        if (table_->columnWidth(c) < header->sectionSizeHint(c))
            table_->setColumnWidth(c, header->sectionSizeHint(c));
}

ShownTexts& HerdPage::shown_texts() const {
    // A change of interface language replaces the whole set, which ends the life of the old one.
    // Take the reference anew for each piece of work rather than storing it.
    if (!shown_texts_ || shown_texts_->language() != runtime_language()) shown_texts_.emplace();
    return *shown_texts_;
}

QString HerdPage::shown(const std::string& text) const { return QString::fromStdString(shown_texts()(text)); }

void HerdPage::refresh_filter_values() {
    // Set before the read, so a failure is reported once and not again by every refresh(). After a
    // failure the lists are filled only by the next direct call of this method.
    filter_values_read_ = true;
    try {
        std::vector<std::string> herds;
        std::vector<std::string> groups;
        // Both lists come from one state of the database. The boxes are touched only after both
        // reads succeed, so an error leaves the old choices in place.
        db_.read_transaction([&](Connection& c) {
            // Archived animals count too, so the choices do not depend on the archive switch. The
            // comparison with '' also drops NULL.
            Cursor herd(c, "SELECT DISTINCT herd_no FROM animals WHERE herd_no <> '' ORDER BY herd_no");
            while (herd.next()) herds.emplace_back(herd.text(0));
            Cursor group(
                c, "SELECT DISTINCT group_name FROM animals WHERE group_name <> '' ORDER BY group_name");
            while (group.next()) groups.emplace_back(group.text(0));
        });
        refill_choices(herd_filter_, shown("Все стада"), herds);
        refill_choices(group_filter_, shown("Все группы"), groups);
    } catch (const std::exception& e) {
        dialogs::critical(this, qt_text(APP_NAME), QString::fromStdString(e.what()));
    }
}

std::optional<int> HerdPage::months_old(const std::optional<std::string>& birth_date) {
    const auto birth = readable_date(birth_date);
    if (!birth) return std::nullopt;
    // A birth date in the future counts as 0 months, the same as the age key in RowMaker::make().
    return std::max(whole_months(*birth, clock::local_now().date()), 0);
}

// Called from the row filter, so the reminders of a kind are read once, at the first row that
// asks, and looked up for the rest. refresh() empties the store.
const std::unordered_set<std::int64_t>& HerdPage::with_reminder(const std::string& kind) const {
    auto found = reminder_ids_.find(kind);
    if (found == reminder_ids_.end()) {
        std::unordered_set<std::int64_t> ids;
        // Reminders that belong to no animal cannot match a row and are left out.
        for (const Reminder& reminder : reminders_of_kinds(db_, {kind}, today_iso()))
            if (reminder.animal_id) ids.insert(*reminder.animal_id);
        // An empty set is stored as well, otherwise a kind without reminders would be read again
        // for every row.
        found = reminder_ids_.emplace(kind, std::move(ids)).first;
    }
    return found->second;
}

// The join keeps only animals whose status is 'inseminated' now, the same condition
// matches_quick() tests before it asks.
const std::unordered_map<std::int64_t, std::string>& HerdPage::latest_inseminations() const {
    if (!latest_inseminations_) {
        // One grouped read for every inseminated animal instead of one query per animal.
        std::unordered_map<std::int64_t, std::string> latest;
        db_.read_transaction([&](Connection& c) {
            Cursor cursor(c,
                          "SELECT i.animal_id, MAX(i.event_date) FROM inseminations i "
                          "JOIN animals a ON a.id = i.animal_id WHERE a.repro_status = 'inseminated' "
                          "GROUP BY i.animal_id");
            while (cursor.next()) latest.emplace(cursor.integer(0), std::string(cursor.text(1)));
        });
        // Assigned only after the read has finished; if it throws, the member stays unset and the
        // next call reads again.
        latest_inseminations_ = std::move(latest);
    }
    return *latest_inseminations_;
}

bool HerdPage::matches_quick(const HerdAnimal& a, const QString& code) const {
    if (code == QLatin1String("ready_insemination")) {
        const auto months = months_old(a.birth_date);
        // An unknown age does not pass: the heifer needs a readable birth date to count as old
        // enough.
        return a.animal_type == "heifer" && a.sex == "female" && months && *months >= READY_HEIFER_MONTHS &&
               a.repro_status == "open";
    }
    if (code == QLatin1String("pregnancy_check")) {
        // Tested first, so that animals with another status do not cause the read of
        // inseminations.
        if (a.repro_status != "inseminated") return false;
        const auto& latest = latest_inseminations();
        const auto found = latest.find(a.id);
        if (found == latest.end()) return false;
        // Counts from the latest insemination, so a repeat starts the wait again: for an animal
        // inseminated 50 and 10 days ago the count is 10.
        const auto days = days_since(found->second, clock::local_now().date());
        return days && *days >= PREGNANCY_CHECK_DAYS;
    }
    if (code == QLatin1String("dry_off")) return with_reminder("dry_off").count(a.id) > 0;
    if (code == QLatin1String("calving")) return with_reminder("calving").count(a.id) > 0;
    if (code == QLatin1String("problematic")) return a.problematic;
    if (code == QLatin1String("vet_control")) return a.vet_control;
    if (code == QLatin1String("fresh")) {
        const auto days = days_since(a.last_calving_date, clock::local_now().date());
        // The lower bound leaves out calving dates that lie in the future.
        return days && *days >= 0 && *days <= FRESH_COW_DAYS;
    }
    // Reached by the empty code of the "all" item, and by any code not listed above.
    return true;
}

HerdPage::Filters HerdPage::current_filters() const {
    // The values fill Filters by position. Four of them are plain strings, so a swapped pair would
    // still compile and filter by the wrong field.
    return {search_->text().trimmed().toCaseFolded(),   current_code(type_filter_).toStdString(),
            current_code(status_filter_).toStdString(), current_code(herd_filter_).toStdString(),
            current_code(group_filter_).toStdString(),  current_code(quick_filter_)};
}

// All conditions have to hold. The quick filter comes last because it may read the database, and
// rows rejected earlier never get that far.
bool HerdPage::matches_filters(const HerdRow& row, const Filters& f) const {
    const HerdAnimal& a = row.animal;
    // The search is one piece of text, not separate words: "a7 jersey" is found only where the tag
    // and the breed stand side by side in that order.
    if (!f.search.isEmpty() && !row.search_text.contains(f.search)) return false;
    if (!f.animal_type.empty() && f.animal_type != a.animal_type) return false;
    // One list mixes three things: vet control is a flag of its own, while any other code may
    // match either the reproduction or the milk status. An animal with repro_status "open" passes
    // "open" whatever its milk_status is.
    if (f.status == "vet_control") {
        if (!a.vet_control) return false;
    } else if (!f.status.empty() && f.status != a.repro_status && f.status != a.milk_status) {
        return false;
    }
    if (!f.herd_no.empty() && f.herd_no != a.herd_no) return false;
    if (!f.group_name.empty() && f.group_name != a.group_name) return false;
    return matches_quick(a, f.quick);
}

void HerdPage::refresh() {
    if (!filter_values_read_) refresh_filter_values();
    // Both stores depend on the data and on the day, so they are dropped before the filter below
    // runs and fills them again if a quick filter needs them.
    reminder_ids_.clear();
    latest_inseminations_.reset();
    try {
        // Collected apart from the model, so a read that fails leaves the table with its former
        // rows.
        std::vector<HerdRow> rows;
        // About as many as the last read: growing a vector of rows this size would move each twice.
        rows.reserve(model_->read_rows());
        const std::string today = today_iso();
        RowMaker maker(shown_texts(), clock::local_now().date());
        db_.read_transaction([&](Connection& c) {
            std::unordered_set<std::int64_t> withdrawal;
            // Both marks are today, and the comparison includes it: a withdrawal that ends today
            // still counts. An animal with several treatments is kept once by the set.
            for (Cursor running(c, kWithdrawalSql, {today, today}); running.next();)
                withdrawal.insert(running.integer(0));
            for (Cursor cursor(c, animals_sql(archive_->isChecked())); cursor.next();) {
                HerdAnimal animal = read_animal(cursor);
                // Looked up before the next line moves the animal away.
                const bool withdrawn = withdrawal.count(animal.id) > 0;
                rows.push_back(maker.make(std::move(animal), withdrawn));
            }
        });
        // Filtering starts after the transaction has ended, so the reads that a quick filter makes
        // are not nested in it. The predicate refers to this local and can be called only until
        // the method returns.
        const Filters filters = current_filters();
        model_->set_rows(
            std::move(rows), [&](const HerdRow& row) { return matches_filters(row, filters); },
            shown(kProblematicTip));
        // Has to follow set_rows(), since the columns are fitted to the new rows.
        measure_once_->measure([this] { fit_columns(table_, kColumnWidths); });
    } catch (const std::exception& e) {
        dialogs::critical(this, qt_text(APP_NAME), QString::fromStdString(e.what()));
    }
    // Outside the try block, so the buttons match the table after a failed read too.
    update_buttons();
}

void HerdPage::apply_filters() {
    // Although the rows are in memory, choosing a quick filter may read reminders or inseminations
    // for the first time, and that can throw.
    try {
        const Filters filters = current_filters();
        model_->set_filter([&](const HerdRow& row) { return matches_filters(row, filters); });
    } catch (const std::exception& e) {
        dialogs::critical(this, qt_text(APP_NAME), QString::fromStdString(e.what()));
    }
    update_buttons();
}

void HerdPage::update_buttons() {
    // Depends on the rows shown, not on a selection; without one, require_selected() asks the user
    // to choose. Archived animals can be opened but not edited from here.
    const bool has_rows = model_->rowCount() > 0;
    open_button_->setEnabled(has_rows);
    edit_button_->setEnabled(has_rows && !archive_->isChecked());
}

std::optional<std::int64_t> HerdPage::selected_id() const {
    int row = table_->currentIndex().isValid() ? table_->currentIndex().row() : -1;
    // When a search leaves a single row, it counts as selected without a click.
    if (row < 0 && model_->rowCount() == 1) row = 0;
    if (row < 0 || row >= model_->rowCount()) return std::nullopt;
    // The table shows the model directly, with no proxy between, so the view's row number is also
    // the model's.
    return model_->row_at(row).animal.id;
}

std::optional<std::int64_t> HerdPage::require_selected() {
    const auto id = selected_id();
    if (!id) dialogs::information(this, qt_text(APP_NAME), QStringLiteral("Выберите животное в таблице"));
    return id;
}

void HerdPage::add_animal() {
    AnimalEditorDialog editor(db_, std::nullopt, this);
    if (dialogs::run(editor) != QDialog::Accepted) return;
    refresh_filter_values();
    refresh();
    emit data_changed();
    // Opened after the list is up to date and the other listeners have been told.
    if (editor.saved_id()) open_animal_card(db_, *editor.saved_id(), this);
}

void HerdPage::edit_animal() {
    const auto id = require_selected();
    if (!id) return;
    try {
        AnimalEditorDialog editor(db_, *id, this);
        if (dialogs::run(editor) != QDialog::Accepted) return;
    } catch (const std::exception& e) {
        dialogs::warning(this, qt_text(APP_NAME), QString::fromStdString(e.what()));
        // Reads the list again after an error, so the table shows what is stored now.
        refresh();
        return;
    }
    refresh_filter_values();
    refresh();
    emit data_changed();
}

void HerdPage::open_card() {
    const auto id = require_selected();
    if (!id) return;
    const bool opened = open_animal_card(db_, *id, this);
    // Runs even when the card did not open, while data_changed is kept for a card that did.
    refresh();
    if (opened) emit data_changed();
}

}  // namespace korvella
