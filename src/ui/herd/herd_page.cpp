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

#include "constants.h"
#include "core/clock.h"
#include "core/phrase_table.h"
#include "data/cursor.h"
#include "data/stored_date.h"
#include "domain/common.h"
#include "ui/common/animal_ui.h"
#include "ui/common/dialogs.h"
#include "ui/common/mark_icons.h"
#include "ui/common/runtime_translate.h"
#include "ui/common/table_look.h"
#include "ui/common/widget_helpers.h"
#include "ui/import/import_actions.h"

namespace korvella {
namespace {

const char* const kProblematicTip = "Животное отмечено как проблемное";

struct Column {
    const char* header;
    int width;
};
constexpr Column kColumns[] = {
    {"Бирка", 90}, {"Категория", 105}, {"Пол", 70},     {"Возраст", 95},  {"Порода", 110},
    {"Стадо", 80}, {"Группа", 115},    {"Статус", 110}, {"Лактация", 90}, {"Признаки", 240},
};
constexpr int kColumnCount = static_cast<int>(std::size(kColumns));
static_assert(kColumnCount == HERD_COLUMNS);
// The widths above are where a column starts; it grows to show its contents.
constexpr std::array<int, kColumnCount> kColumnWidths = [] {
    std::array<int, kColumnCount> widths{};
    for (int c = 0; c < kColumnCount; ++c) widths[static_cast<std::size_t>(c)] = kColumns[c].width;
    return widths;
}();

const char* const kAnimalsSql =
    "SELECT id, tag, animal_type, sex, birth_date, breed, herd_no, group_name, mother_tag, father_tag, "
    "repro_status, milk_status, problematic, vet_control, is_disposed, last_calving_date "
    "FROM animals WHERE is_disposed = ? ORDER BY tag";

std::optional<std::string> optional_text(const Cursor& cursor, int column) {
    if (cursor.is_null(column)) return std::nullopt;
    return std::string(cursor.text(column));
}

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

std::optional<QDate> readable_date(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    return read_stored_date(std::string_view(*text).substr(0, 10));
}

// Days from a stored date to today; nothing when it is missing or unreadable.
std::optional<qint64> days_since(const std::optional<std::string>& text) {
    const auto date = readable_date(text);
    if (!date) return std::nullopt;
    return date->daysTo(clock::local_now().date());
}

QComboBox* filter_combo(const char* all_text) {
    auto* combo = new QComboBox;
    combo->addItem(QString::fromUtf8(all_text), QString());
    return combo;
}

QString current_code(const QComboBox* combo) { return combo->currentData().toString(); }

// Refills a choice list with its "all" item and the values, keeping the previous choice if it is
// still offered; no refresh is triggered on the way.
void refill_choices(QComboBox* combo, const QString& all_text, const std::vector<std::string>& values) {
    const QString previous = current_code(combo);
    const QSignalBlocker blocker(combo);
    combo->clear();
    combo->addItem(all_text, QString());
    for (const auto& value : values) {
        const QString text = QString::fromStdString(value);
        combo->addItem(text, text);
    }
    for (int i = 0; i < combo->count(); ++i) mark_final(combo, i);
    const int index = previous.isEmpty() ? 0 : combo->findData(previous);
    combo->setCurrentIndex(index >= 0 ? index : 0);
}

std::string marks_of(const HerdAnimal& a, bool withdrawal) {
    std::string marks;
    auto add = [&marks](const char* mark) { marks += (marks.empty() ? "" : ", ") + std::string(mark); };
    if (a.problematic) add("Проблемная");
    if (withdrawal) add("Срок ожидания");
    if (a.vet_control) add("Ветконтроль");
    if (a.is_disposed) add("Архив");
    return marks;
}

}  // namespace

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
    for (const auto& [code, label] : STATUS_LABELS)
        if (!code.empty())
            status_filter_->addItem(QString::fromStdString(label), QString::fromStdString(code));
    herd_filter_ = filter_combo("Все стада");
    group_filter_ = filter_combo("Все группы");
    quick_filter_ = filter_combo("Все животные");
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
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setAlternatingRowColors(true);
    // Tags in descending order until a header is clicked.
    table_->horizontalHeader()->setSortIndicator(0, Qt::DescendingOrder);
    table_->setSortingEnabled(true);
    layout->addWidget(table_, 1);

    connect(add_button_, &QPushButton::clicked, this, &HerdPage::add_animal);
    connect(open_button_, &QPushButton::clicked, this, &HerdPage::open_card);
    connect(edit_button_, &QPushButton::clicked, this, &HerdPage::edit_animal);
    connect(refresh_button_, &QPushButton::clicked, this, &HerdPage::refresh);
    connect(import_button, &QPushButton::clicked, this, [this] {
        if (!run_herd_import(this, db_)) return;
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
    for (int c = 0; c + 1 < kColumnCount; ++c)
        if (table_->columnWidth(c) < header->sectionSizeHint(c))
            table_->setColumnWidth(c, header->sectionSizeHint(c));
}

QString HerdPage::shown(const std::string& text) const {
    if (!shown_texts_ || shown_texts_->language() != runtime_language()) shown_texts_.emplace();
    return QString::fromStdString((*shown_texts_)(text));
}

void HerdPage::refresh_filter_values() {
    filter_values_read_ = true;
    try {
        std::vector<std::string> herds;
        std::vector<std::string> groups;
        db_.read_transaction([&](Connection& c) {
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
    return std::max(whole_months(*birth, clock::local_now().date()), 0);
}

const std::set<HerdPage::ReminderPair>& HerdPage::reminder_pairs() const {
    if (!reminder_pairs_) {
        std::set<ReminderPair> pairs;
        for (const Reminder& reminder : db_.reminders(today_iso()))
            if (reminder.animal_id) pairs.emplace(reminder.type, *reminder.animal_id);
        reminder_pairs_ = std::move(pairs);
    }
    return *reminder_pairs_;
}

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
        latest_inseminations_ = std::move(latest);
    }
    return *latest_inseminations_;
}

bool HerdPage::matches_quick(const HerdAnimal& a, const QString& code) const {
    if (code == QLatin1String("ready_insemination")) {
        const auto months = months_old(a.birth_date);
        return a.animal_type == "heifer" && a.sex == "female" && months && *months >= READY_HEIFER_MONTHS &&
               a.repro_status == "open";
    }
    if (code == QLatin1String("pregnancy_check")) {
        if (a.repro_status != "inseminated") return false;
        const auto& latest = latest_inseminations();
        const auto found = latest.find(a.id);
        if (found == latest.end()) return false;
        const auto days = days_since(found->second);
        return days && *days >= PREGNANCY_CHECK_DAYS;
    }
    if (code == QLatin1String("dry_off")) return reminder_pairs().count({"dry_off", a.id}) > 0;
    if (code == QLatin1String("calving")) return reminder_pairs().count({"calving", a.id}) > 0;
    if (code == QLatin1String("problematic")) return a.problematic;
    if (code == QLatin1String("vet_control")) return a.vet_control;
    if (code == QLatin1String("fresh")) {
        const auto days = days_since(a.last_calving_date);
        return days && *days >= 0 && *days <= FRESH_COW_DAYS;
    }
    return true;
}

HerdPage::Filters HerdPage::current_filters() const {
    return {search_->text().trimmed().toCaseFolded(),   current_code(type_filter_).toStdString(),
            current_code(status_filter_).toStdString(), current_code(herd_filter_).toStdString(),
            current_code(group_filter_).toStdString(),  current_code(quick_filter_)};
}

bool HerdPage::matches_filters(const HerdRow& row, const Filters& f) const {
    const HerdAnimal& a = row.animal;
    if (!f.search.isEmpty() && !row.search_text.contains(f.search)) return false;
    if (!f.animal_type.empty() && f.animal_type != a.animal_type) return false;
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
    reminder_pairs_.reset();
    latest_inseminations_.reset();
    try {
        std::vector<HerdAnimal> animals;
        std::set<std::int64_t> withdrawal;
        const std::string today = today_iso();
        db_.read_transaction([&](Connection& c) {
            Cursor cursor(c, kAnimalsSql, {std::int64_t{archive_->isChecked() ? 1 : 0}});
            while (cursor.next()) animals.push_back(read_animal(cursor));
            Cursor running(c,
                           "SELECT DISTINCT animal_id FROM treatments "
                           "WHERE (milk_until IS NOT NULL AND milk_until <> '' AND milk_until >= ?) "
                           "OR (meat_until IS NOT NULL AND meat_until <> '' AND meat_until >= ?)",
                           {today, today});
            while (running.next()) withdrawal.insert(running.integer(0));
        });
        std::vector<HerdRow> rows;
        rows.reserve(animals.size());
        for (HerdAnimal& a : animals) {
            const bool withdrawn = withdrawal.count(a.id) > 0;
            rows.push_back(make_row(std::move(a), withdrawn));
        }
        const Filters filters = current_filters();
        model_->set_rows(std::move(rows), [&](const HerdRow& row) { return matches_filters(row, filters); },
                         shown(kProblematicTip));
        fit_columns(table_, kColumnWidths);
    } catch (const std::exception& e) {
        dialogs::critical(this, qt_text(APP_NAME), QString::fromStdString(e.what()));
    }
    update_buttons();
}

void HerdPage::apply_filters() {
    try {
        const Filters filters = current_filters();
        model_->set_filter([&](const HerdRow& row) { return matches_filters(row, filters); });
    } catch (const std::exception& e) {
        dialogs::critical(this, qt_text(APP_NAME), QString::fromStdString(e.what()));
    }
    update_buttons();
}

void HerdPage::update_buttons() {
    const bool has_rows = model_->rowCount() > 0;
    open_button_->setEnabled(has_rows);
    edit_button_->setEnabled(has_rows && !archive_->isChecked());
}

HerdRow HerdPage::make_row(HerdAnimal a, bool withdrawal) const {
    HerdRow row;
    const std::string milk_days = lactation_days(a.last_calving_date ? Value{*a.last_calving_date} : Value{});
    const auto days = days_since(a.last_calving_date);
    row.fresh = days && std::max<qint64>(*days, 0) <= FRESH_COW_DAYS;
    row.withdrawal = withdrawal;
    if (const auto months = months_old(a.birth_date)) row.age_key = *months;
    if (milk_days != EMPTY_MARK) row.lactation_key = std::stoll(milk_days);
    row.cells = {
        QString::fromStdString(a.tag),
        shown(ANIMAL_TYPE_LABELS.label(a.animal_type, a.animal_type)),
        shown(SEX_LABELS.label(a.sex, a.sex)),
        shown(age_text(a.birth_date ? Value{*a.birth_date} : Value{})),
        QString::fromStdString(a.breed),
        QString::fromStdString(a.herd_no),
        QString::fromStdString(a.group_name),
        shown(STATUS_LABELS.label(a.repro_status, a.repro_status)),
        QString::fromStdString(milk_days),
        shown(marks_of(a, withdrawal)),
    };
    // Qt folds Cyrillic as well as Latin letters.
    row.search_text = QString::fromStdString(a.tag + ' ' + a.breed + ' ' + a.mother_tag + ' ' + a.father_tag + ' ' +
                                             a.herd_no + ' ' + a.group_name)
                          .toCaseFolded();
    row.animal = std::move(a);
    return row;
}

std::optional<std::int64_t> HerdPage::selected_id() const {
    int row = table_->currentIndex().isValid() ? table_->currentIndex().row() : -1;
    if (row < 0 && model_->rowCount() == 1) row = 0;
    if (row < 0 || row >= model_->rowCount()) return std::nullopt;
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
    refresh();
    if (opened) emit data_changed();
}

}  // namespace korvella
