/*
 * Records and shows milk yields: one tab for control milkings of single cows, one for the daily
 * totals of the herd, and summary figures above both. The constructor only builds widgets; refresh
 * fills them from the database. A save goes through milk_, then the history concerned is refilled
 * and data_changed is emitted, while a double click on a history row loads that record back into
 * its form. Each history keeps track of the store state it shows, so refilling it without relevant
 * changes reads no rows. Totals and averages follow their inputs through valueChanged signals, so
 * setting a field in code can change others.
 */
#include "ui/import/import_actions.h"
#include "ui/milk/milk_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <exception>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "constants.h"
#include "core/clock.h"
#include "core/phrase_table.h"
#include "data/cursor.h"
#include "data/store_version.h"
#include "data/table_changes.h"
#include "data/stored_date.h"
#include "domain/common.h"
#include "services/herd_analytics.h"
#include "ui/common/animal_ui.h"
#include "ui/common/figure_strip.h"
#include "ui/common/dialogs.h"
#include "ui/common/history_model.h"
#include "ui/common/runtime_translate.h"
#include "ui/common/widget_helpers.h"

namespace korvella {
namespace {

// The selectors match the object names given with setObjectName in this page; a name changed on
// one side only loses its style without any error.
const QString PAGE_STYLE = QStringLiteral(R"(
QFrame#MilkSummaryCard { background: white; border: 1px solid #dbe2ea; border-radius: 10px; }
QLabel#MilkSummaryTitle { color: #64748b; font-size: 14px; }
QLabel#MilkSummaryValue { color: #111827; font-size: 28px; font-weight: 900; }
QLabel#MilkSummaryHint { color: #94a3b8; font-size: 12px; }
QLabel#SectionTitle { font-size: 18px; font-weight: 800; color: #1f2937; padding: 4px 0; }
QLabel#AverageValue { font-size: 18px; font-weight: 900; color: #0f766e; }
)");

QString box_title() { return qt_text(APP_NAME); }

QString litres_text(double litres) { return QString::number(litres, 'f', 1); }
QString per_head_text(double litres) { return litres_text(litres) + QStringLiteral(" л"); }

// Only the first ten characters are read, so "2024-05-01 08:00" counts as 2024-05-01. A date that
// can't be read leaves the field as it was.
void set_date_if_valid(QDateEdit* field, std::string_view stored) {
    if (const auto date = read_stored_date(stored.substr(0, 10))) field->setDate(*date);
}

// The spin box rounds to its one decimal and clamps to the range, also for values set in code:
// 12.34 becomes 12.3, and a negative value becomes 0.
QDoubleSpinBox* litres_field(double maximum = 999999.0) {
    auto* field = new QDoubleSpinBox;
    field->setRange(0.0, maximum);
    field->setDecimals(1);
    field->setSingleStep(0.5);
    field->setSuffix(QStringLiteral(" л"));
    return field;
}

// Read-only stops typing but not setValue, and valueChanged is still emitted. That is how a
// computed field keeps following its inputs and feeding the fields that depend on it.
void set_computed(QDoubleSpinBox* field, bool computed) {
    field->setReadOnly(computed);
    field->setButtonSymbols(computed ? QAbstractSpinBox::NoButtons : QAbstractSpinBox::UpDownArrows);
}

QLabel* hint_label(const QString& text) {
    auto* hint = new QLabel(text);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color: #64748b;"));
    return hint;
}

QLabel* section_title(const QString& text) {
    auto* title = new QLabel(text);
    title->setObjectName(QStringLiteral("SectionTitle"));
    return title;
}

QPushButton* primary_button(const QString& text) {
    auto* button = new QPushButton(text);
    button->setObjectName(QStringLiteral("PrimaryButton"));
    return button;
}

// The cast isn't checked: the view must hold a HistoryModel directly, not a proxy over one.
HistoryModel* history_model(const QTableView* view) { return static_cast<HistoryModel*>(view->model()); }

// What the first cell of the current row carries; invalid with no current row.
QVariant current_record(const QTableView* view) {
    const QModelIndex current = view->currentIndex();
    if (!current.isValid()) return {};
    // The user may click in any column, but the record is carried by the first, so the index is
    // moved there. It is a record id or a stored date, depending on what the history was built to
    // carry.
    return view->model()->index(current.row(), 0).data(Qt::UserRole);
}

// Hands back two things: the frame as the result and its form layout through the reference. The
// frame owns the layout, so the caller only adds rows to it.
QWidget* form_frame(QFormLayout*& form) {
    auto* frame = new QFrame;
    form = new QFormLayout(frame);
    return frame;
}

// The shape both tabs share: form and actions side by side, the history underneath.
QWidget* tab_page(QWidget* form, QWidget* actions, const QString& heading, QTableView* history) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* top = new QHBoxLayout;
    top->addWidget(form, 2);
    top->addWidget(actions, 1);
    layout->addLayout(top);
    layout->addWidget(section_title(heading));
    layout->addWidget(history, 1);
    return page;
}

// Runs a save; a refusal shows its message as a warning, any other failure a critical box.
template <typename Save>
bool run_save(QWidget* parent, const QString& failure_prefix, Save&& save) {
    try {
        save();
        return true;
    } catch (const DomainError& e) {
        dialogs::warning(parent, box_title(), QString::fromStdString(e.what()));
    } catch (const std::exception& e) {
        dialogs::critical(parent, box_title(),
                          failure_prefix + QStringLiteral("\n") + QString::fromStdString(e.what()));
    }
    return false;
}

// Every control milking with the tag and herd of its cow. The cows are read once and matched here:
// looking each one up along the join cost more than the rest of the read.
HistoryRows read_control_rows(Connection& c, HistoryRows rows) {
    // Animal id to tag and herd number, filled completely before the milkings are read.
    std::unordered_map<std::int64_t, std::pair<std::string, std::string>> cows;
    Cursor animal(c, "SELECT id, tag, herd_no FROM animals");
    while (animal.next()) cows.emplace(animal.integer(0), std::pair{animal.text(1), animal.text(2)});
    // The count only reserves memory; the loop below takes however many rows the query gives.
    rows.reserve(static_cast<std::size_t>(c.fetchone("SELECT COUNT(*) AS n FROM milk_controls")->integer("n")));
    Cursor row(c,
               "SELECT id, event_date, animal_id, morning, midday, evening, daily_total, note FROM milk_controls");
    while (row.next()) {
        const auto cow = cows.find(row.integer(2));
        if (cow == cows.end()) continue;  // the join left such a row out as well
        // The date goes to start_row and the cells follow in the order of the history's columns:
        // tag, herd, three milkings, daily sum, note. read_control_rows_of has to add them in the
        // same order, because its rows are merged into the ones read here.
        rows.start_row(row.integer(0), row.text(1), row.integer(2));
        rows.add_text(cow->second.first);
        rows.add_text(cow->second.second);
        for (int column = 3; column <= 6; ++column) rows.add_number(row.real(column));
        rows.add_text(row.text(7));
    }
    return rows;
}

// The control milkings of the cows `cows`, as they stand now.
HistoryRows read_control_rows_of(Connection& c, HistoryRows rows, const std::vector<std::int64_t>& cows) {
    // The ids travel as one JSON array in a single parameter, so the statement stays the same for
    // any number of cows. The inner join leaves out milkings without an animal, as the full read
    // does.
    Cursor row(c,
               "SELECT m.id, m.event_date, m.animal_id, a.tag, a.herd_no, m.morning, m.midday, m.evening, "
               "m.daily_total, m.note FROM milk_controls m JOIN animals a ON a.id = m.animal_id "
               "WHERE m.animal_id IN (SELECT value FROM json_each(?1))",
               {rows_json(cows)});
    while (row.next()) {
        rows.start_row(row.integer(0), row.text(1), row.integer(2));
        rows.add_text(row.text(3));
        rows.add_text(row.text(4));
        // The same four figures as columns 3 to 6 of the full read, moved by two because tag and
        // herd number come from the query here.
        for (int column = 5; column <= 8; ++column) rows.add_number(row.real(column));
        rows.add_text(row.text(9));
    }
    return rows;
}

// Counts the milkings above zero, each comparison adding 0 or 1: 8.5, 0 and 6 give 2. Zero means
// "not given", which both saving and loading a control milking rely on.
int given_milkings(double morning, double midday, double evening) {
    return (morning > 0) + (midday > 0) + (evening > 0);
}

}  // namespace

// The object names tie the card and its labels to PAGE_STYLE. The value shows zero until
// update_summary sets it.
MilkSummaryCard::MilkSummaryCard(const QString& title, QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("MilkSummaryCard"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    title_ = new QLabel(title);
    title_->setObjectName(QStringLiteral("MilkSummaryTitle"));
    value_ = new QLabel(QStringLiteral("0.0 л"));
    value_->setObjectName(QStringLiteral("MilkSummaryValue"));
    auto* hint = new QLabel(QStringLiteral("средний удой на голову"));
    hint->setObjectName(QStringLiteral("MilkSummaryHint"));
    layout->addWidget(title_);
    layout->addWidget(value_);
    layout->addWidget(hint);
}

// Reads no data: the cow list, the histories and the figures stay empty until refresh is called.
MilkPage::MilkPage(Database& db, QWidget* parent) : DataPage(parent), db_(db), milk_(db) {
    setStyleSheet(PAGE_STYLE);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(14, 10, 14, 14);

    auto* heading = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Молоко"));
    title->setObjectName(QStringLiteral("PageTitle"));
    auto* refresh_button = new QPushButton(QStringLiteral("Обновить"));
    connect(refresh_button, &QPushButton::clicked, this, &MilkPage::refresh);
    heading->addWidget(title);
    heading->addStretch(1);
    auto* import_button = new QPushButton(QStringLiteral("Импорт"));
    connect(import_button, &QPushButton::clicked, this, [this] {
        if (!run_milk_import(this, db_)) return;
        // The page brings itself up to date before it tells its listeners. refresh also reloads
        // the cow list.
        refresh();
        emit data_changed();
    });
    heading->addWidget(import_button);
    heading->addWidget(refresh_button);
    root->addLayout(heading);

    auto* cards = new QHBoxLayout;
    const std::array<QString, 3> titles = {QStringLiteral("День"), QStringLiteral("Неделя"),
                                           QStringLiteral("Месяц")};
    for (std::size_t i = 0; i < titles.size(); ++i) {
        cards_[i] = new MilkSummaryCard(titles[i]);
        cards->addWidget(cards_[i]);
    }
    // "День" of the cards is a period; the form's "День" is the midday milking.
    set_text_context(cards_[0]->title(), "period");
    root->addLayout(cards);
    yield_strip_ = new FigureStrip(QStringLiteral("Средний удой за 305 дней за 12 месяцев"));
    root->addWidget(yield_strip_);

    tabs_ = new QTabWidget;
    tabs_->addTab(build_control_tab(), QStringLiteral("Контрольное доение"));
    tabs_->addTab(build_daily_tab(), QStringLiteral("Суточный учёт"));
    root->addWidget(tabs_, 1);
}

// Creates the form in its default mode: the daily sum is computed and the box for entering only
// the sum is unchecked. The two must agree from the start, because set_total_only runs only when
// the box is toggled.
QWidget* MilkPage::build_control_tab() {
    QFormLayout* form = nullptr;
    QWidget* form_box = form_frame(form);
    control_.date = date_field(clock::local_now().date());
    control_.cow = new QComboBox;
    control_.cow->setMinimumWidth(270);
    control_.morning = litres_field(200.0);
    control_.midday = litres_field(200.0);
    control_.evening = litres_field(200.0);
    control_.daily_total = litres_field(500.0);
    set_computed(control_.daily_total, true);
    control_.total_only = new QCheckBox(QStringLiteral("Ввести только суточную сумму"));
    control_.note = new QLineEdit;
    form->addRow(QStringLiteral("Дата"), control_.date);
    form->addRow(QStringLiteral("Корова / бирка"), control_.cow);
    form->addRow(QStringLiteral("Утро"), control_.morning);
    form->addRow(QStringLiteral("День"), control_.midday);
    form->addRow(QStringLiteral("Вечер"), control_.evening);
    form->addRow(QStringLiteral("Суточная сумма"), control_.daily_total);
    form->addRow(QString(), control_.total_only);
    form->addRow(QStringLiteral("Примечание"), control_.note);

    // Each of the three milkings updates the sum, so it never has to be requested when the user
    // types or a record is loaded.
    for (QDoubleSpinBox* milking : {control_.morning, control_.midday, control_.evening})
        connect(milking, &QDoubleSpinBox::valueChanged, this, &MilkPage::recompute_control_total);
    connect(control_.total_only, &QCheckBox::toggled, this, &MilkPage::set_total_only);

    auto* actions = new QFrame;
    auto* column = new QVBoxLayout(actions);
    column->addWidget(hint_label(
        QStringLiteral("Можно указать два или три доения. Для готовой суточной суммы включите отдельный "
                       "режим.\nПовторная запись на ту же дату обновляет существующее контрольное доение.")));
    column->addStretch(1);
    control_.save = primary_button(QStringLiteral("Сохранить контрольное доение"));
    control_.clear = new QPushButton(QStringLiteral("Очистить поля"));
    column->addWidget(control_.save);
    column->addWidget(control_.clear);
    connect(control_.save, &QPushButton::clicked, this, &MilkPage::save_control);
    connect(control_.clear, &QPushButton::clicked, this, &MilkPage::clear_control);

    // There are eight headings but seven cell kinds: the date is given to start_row and isn't
    // listed as a cell. The rows carry their record id, which load_control_record looks up.
    control_.history =
        history_view({QStringLiteral("Дата"), QStringLiteral("Бирка"), QStringLiteral("Стадо"),
                      QStringLiteral("Утро"), QStringLiteral("День"), QStringLiteral("Вечер"),
                      QStringLiteral("Сутки"), QStringLiteral("Примечание")},
                     {HistoryCell::Text, HistoryCell::Text, HistoryCell::Litres, HistoryCell::Litres,
                      HistoryCell::Litres, HistoryCell::Litres, HistoryCell::Text},
                     HistoryModel::Carries::Record);
    connect(control_.history, &QTableView::doubleClicked, this, &MilkPage::load_control_record);
    return tab_page(form_box, actions, QStringLiteral("История контрольных доений"), control_.history);
}

// The total here is read-only throughout, unlike the sum of a control milking. A change of farm
// use or realized milk sets the total, and the total's own signal then updates the average, as
// does a change in the number of cows.
QWidget* MilkPage::build_daily_tab() {
    QFormLayout* form = nullptr;
    QWidget* form_box = form_frame(form);
    daily_.date = date_field(clock::local_now().date());
    daily_.total = litres_field();
    set_computed(daily_.total, true);
    daily_.milking_cows = new QSpinBox;
    daily_.milking_cows->setRange(0, 100000);
    daily_.average = new QLabel(QStringLiteral("0.0 л"));
    daily_.average->setObjectName(QStringLiteral("AverageValue"));
    daily_.farm_use = litres_field();
    daily_.realized = litres_field();
    daily_.note = new QPlainTextEdit;
    daily_.note->setMaximumHeight(74);
    form->addRow(QStringLiteral("Дата"), daily_.date);
    form->addRow(QStringLiteral("Общий удой"), daily_.total);
    form->addRow(QStringLiteral("Дойных коров"), daily_.milking_cows);
    form->addRow(QStringLiteral("Средний удой на голову"), daily_.average);
    form->addRow(QStringLiteral("Расход на ферму"), daily_.farm_use);
    form->addRow(QStringLiteral("Реализация молока"), daily_.realized);
    form->addRow(QStringLiteral("Примечание"), daily_.note);

    connect(daily_.farm_use, &QDoubleSpinBox::valueChanged, this, &MilkPage::recompute_daily_total);
    connect(daily_.realized, &QDoubleSpinBox::valueChanged, this, &MilkPage::recompute_daily_total);
    connect(daily_.total, &QDoubleSpinBox::valueChanged, this, &MilkPage::update_average);
    connect(daily_.milking_cows, &QSpinBox::valueChanged, this, &MilkPage::update_average);

    auto* actions = new QFrame;
    auto* column = new QVBoxLayout(actions);
    column->addWidget(hint_label(QStringLiteral(
        "Общий удой рассчитывается как расход на ферму + реализация. Средний удой рассчитывается "
        "автоматически: общий удой ÷ количество дойных коров.\nПовторная запись на ту же дату обновляет "
        "существующие данные.")));
    daily_.fill_cows = new QPushButton(QStringLiteral("Подставить число дойных коров"));
    column->addWidget(daily_.fill_cows);
    column->addStretch(1);
    daily_.save = primary_button(QStringLiteral("Сохранить суточный учёт"));
    daily_.clear = new QPushButton(QStringLiteral("Очистить поля"));
    column->addWidget(daily_.save);
    column->addWidget(daily_.clear);
    // Replaces whatever is in the field with the current count, whereas refresh fills it only when
    // it is zero.
    connect(daily_.fill_cows, &QPushButton::clicked, this,
            [this] { daily_.milking_cows->setValue(static_cast<int>(count_milking_cows())); });
    connect(daily_.save, &QPushButton::clicked, this, &MilkPage::save_daily);
    connect(daily_.clear, &QPushButton::clicked, this, &MilkPage::clear_daily);

    // The rows carry the stored date instead of a record id, because load_daily_record finds a day
    // by its date.
    daily_.history =
        history_view({QStringLiteral("Дата"), QStringLiteral("Общий удой"), QStringLiteral("Дойных коров"),
                      QStringLiteral("На голову"), QStringLiteral("На ферму"), QStringLiteral("Реализация"),
                      QStringLiteral("Примечание")},
                     {HistoryCell::Litres, HistoryCell::Count, HistoryCell::Litres, HistoryCell::Litres,
                      HistoryCell::Litres, HistoryCell::Text},
                     HistoryModel::Carries::StoredDate);
    connect(daily_.history, &QTableView::doubleClicked, this, &MilkPage::load_daily_record);
    return tab_page(form_box, actions, QStringLiteral("История суточного учёта"), daily_.history);
}

void MilkPage::refresh() {
    refill_cows();
    refill_control_table();
    refill_daily_table();
    update_summary();
    update_yield_strip();
    // Zero is taken as "not filled in yet". A number the user typed or loaded from a record
    // survives a refresh.
    if (daily_.milking_cows->value() == 0)
        daily_.milking_cows->setValue(static_cast<int>(count_milking_cows()));
}

// Rebuilds the list of cows still in the herd while keeping the user's choice. The choice is
// remembered by animal id, since positions shift when cows are added or leave. If the chosen cow
// is no longer listed, the first entry stays selected.
void MilkPage::refill_cows() {
    const QVariant selected = control_.cow->currentData();
    // Keeps the passing selections during clearing and filling from being announced as changes.
    const QSignalBlocker blocker(control_.cow);
    control_.cow->clear();
    Connection c = db_.connect();
    Cursor row(
        c,
        "SELECT id, tag, herd_no, group_name FROM animals WHERE is_disposed = 0 AND animal_type = 'cow' "
        "ORDER BY tag");
    // The list is filled after the window was translated, so its words are translated here.
    const QString herd = shown_text(QStringLiteral("стадо")), group = shown_text(QStringLiteral("группа"));
    while (row.next()) {
        QString text = QStringLiteral("№ ") + qt_text(row.text(1));
        QStringList details;
        // Empty parts are left out together with their word and separator: tag 104 in herd 2
        // without a group reads "№ 104 — стадо 2", and with neither only "№ 104".
        if (!row.text(2).empty()) details << herd + QStringLiteral(" ") + qt_text(row.text(2));
        if (!row.text(3).empty()) details << group + QStringLiteral(" ") + qt_text(row.text(3));
        if (!details.isEmpty()) text += QStringLiteral(" — ") + details.join(QStringLiteral(", "));
        // The id is stored as qint64, the type that load_control_record searches for.
        control_.cow->addItem(text, QVariant::fromValue<qint64>(row.integer(0)));
        mark_final(control_.cow, control_.cow->count() - 1);
    }
    if (selected.isValid()) {
        const int index = control_.cow->findData(selected);
        if (index >= 0) control_.cow->setCurrentIndex(index);
    }
}

// A history is read again only when a table it shows changed since it was filled.
template <class Read>
void MilkPage::refill_history(QTableView* view, ShownVersion& shown, std::initializer_list<std::string_view> tables,
                              Read read) {
    HistoryModel* model = history_model(view);
    // The test for changes and the read share one transaction, so the rows belong to the very
    // state that was compared. An empty optional means that nothing relevant changed and the model
    // keeps its rows.
    std::optional<HistoryRows> rows = db_.read_transaction([&](Connection& c) -> std::optional<HistoryRows> {
        if (!shown.changes(c, db_.path()).touches_any(tables)) return std::nullopt;
        return read(c, model->make_rows());
    });
    if (rows) model->set_rows(std::move(*rows));
    // Reached only once the rows are in the model, or when none were needed; an exception from the
    // read leaves the method before this line.
    shown.shown();
}

// Refills the control history with as little reading as the changes allow. Unlike refill_history
// it has three outcomes: nothing to do, a complete replacement, or a patch limited to the cows
// concerned.
void MilkPage::refill_control_table() {
    HistoryModel* model = history_model(control_.history);
    // The whole history, or the rows of the few cows whose milkings or own row changed since it was
    // filled.
    struct Fill {
        HistoryRows rows;
        bool whole;
        std::vector<std::int64_t> records, cows;
    };
    // The transaction only reads and gathers; the model is changed after it has ended. An empty
    // result means that neither table has changed.
    std::optional<Fill> fill = db_.read_transaction([&](Connection& c) -> std::optional<Fill> {
        const StoreChanges changes = control_shown_.changes(c, db_.path());
        // Animals count as well as milkings, because the rows show the tag and herd number of the
        // cow.
        if (!changes.touches_any({"milk_controls", "animals"})) return std::nullopt;
        // A milking saved over another of its cow and day replaces that row without the change log
        // naming it, so a change is mended cow by cow; rows gone are taken out by their record.
        const auto cows = changed_animals(c, changes, {"milk_controls"});
        // Without a list of cows the change can't be narrowed down, so the whole history is read.
        if (!cows) {
            HistoryRows rows = read_control_rows(c, model->make_rows());
            // The queries have no ORDER BY, so the order is made here. Cell 0 is the tag, since
            // the date isn't counted among the cells; the patch below has to name the same cell to
            // keep the order.
            rows.order_newest_first_then_by(0);  // by tag within a day
            return Fill{std::move(rows), true, {}, {}};
        }
        HistoryRows rows = read_control_rows_of(c, model->make_rows(), *cows);
        // Besides the fresh rows, the patch needs the changed record ids and the cows, to find the
        // old rows that have to go.
        return Fill{std::move(rows), false, changes.of("milk_controls").rows, *cows};
    });
    if (fill && fill->whole) {
        model->set_rows(std::move(fill->rows));
    } else if (fill) {
        // If one cow out of hundreds was milked, only her rows are exchanged and the others stay
        // in the model.
        model->patch_rows([&](HistoryRows& rows) {
            rows.patch_newest_first_then_by({fill->rows, fill->records, fill->cows}, 0);
        });
    }
    control_shown_.shown();
}

void MilkPage::refill_daily_table() {
    refill_history(daily_.history, daily_shown_, {"milk_daily"}, [](Connection& c, HistoryRows rows) {
        // The query orders the rows itself, newest day first, as nothing sorts them afterwards.
        Cursor row(c,
                   "SELECT event_date, total_milk, milking_cows, avg_per_cow, farm_use, realized, note "
                   "FROM milk_daily ORDER BY event_date DESC");
        while (row.next()) {
            // A day has no record id here, so 0 is passed; the date identifies the row.
            rows.start_row(0, row.text(0));
            rows.add_number(row.real(1));
            rows.add_count(row.integer(2));
            for (int column = 3; column <= 5; ++column) rows.add_number(row.real(column));
            rows.add_text(row.text(6));
        }
        return rows;
    });
}

// Computes one figure per group for the last twelve months, each with the number of cows it rests
// on. There is no test for changes as in the histories: each call runs the analysis again.
void MilkPage::update_yield_strip() {
    const auto [start, end] = analytics::last_twelve_months();
    std::vector<StripFigure> figures;
    for (const analytics::GroupAverage& g : HerdAnalytics(db_).group_averages(start, end))
        figures.push_back({QString::fromUtf8(analytics::group_text(g.group)), figure_value(g.yield_305.value, "л"),
                           basis_text("Коров", g.yield_305.count)});
    yield_strip_->set_figures(figures);
}

// Counts back from the latest recorded day, not from today, so the cards still show figures when
// entries lag behind. If that day is 10 March, the week runs from 4 to 10 March and the month is
// the whole of March.
void MilkPage::update_summary() {
    const auto latest =
        db_.fetchone("SELECT event_date, avg_per_cow FROM milk_daily ORDER BY event_date DESC LIMIT 1");
    // With no day recorded the cards are set to zero, so figures of deleted entries don't linger.
    if (!latest) {
        for (MilkSummaryCard* card : cards_) card->value()->setText(per_head_text(0.0));
        return;
    }
    const std::string stored = latest->text("event_date");
    // If the stored date can't be read, today serves as the reference day.
    const QDate anchor =
        read_stored_date(std::string_view(stored).substr(0, 10)).value_or(clock::local_now().date());
    // Weighted by the daily cow counts: litres of the period over cow-days of the period.
    const auto per_head = [this](const QDate& from, const QDate& until_excl) {
        // 1000 l from 50 cows and 600 l from 20 cows give 1600 / 70, about 22.9 l, where the mean
        // of the two daily averages would be 25 l. An aggregate without GROUP BY gives one row
        // even when no day matches, so the result is used unchecked, and COALESCE turns the NULL
        // sums into 0.
        const auto sums = db_.fetchone(
            "SELECT COALESCE(SUM(total_milk), 0) AS milk, COALESCE(SUM(milking_cows), 0) AS cows "
            "FROM milk_daily WHERE event_date >= ? AND event_date < ?",
            {iso_date(from), iso_date(until_excl)});
        const double cows = sums->real("cows");
        // A period without cow-days gives 0 instead of a division by zero.
        return cows > 0 ? sums->real("milk") / cows : 0.0;
    };
    const QDate month_start(anchor.year(), anchor.month(), 1);
    // The day card takes the average stored with the day; the other two are computed from totals
    // and cow counts.
    cards_[0]->value()->setText(per_head_text(latest->real("avg_per_cow")));
    // The end is exclusive: six days back and one forward cover seven days, the reference day
    // included.
    cards_[1]->value()->setText(per_head_text(per_head(anchor.addDays(-6), anchor.addDays(1))));
    cards_[2]->value()->setText(per_head_text(per_head(month_start, month_start.addMonths(1))));
}

// Counts cows still in the herd that aren't dry. In SQL a comparison with NULL isn't true, so a
// cow without a milk status isn't counted.
std::int64_t MilkPage::count_milking_cows() const {
    const auto row = db_.fetchone(
        "SELECT COUNT(*) AS n FROM animals WHERE is_disposed = 0 AND animal_type = 'cow' AND milk_status <> "
        "'dry'");
    return row ? row->integer("n") : 0;
}

// Switches between three milkings with a computed sum and a sum entered by hand. Milkings of 8 and
// 6 leave 14 in the sum field when the mode goes on. Switching it off computes the sum again from
// milkings that are now zero, so it drops to 0.
void MilkPage::set_total_only(bool on) {
    for (QDoubleSpinBox* milking : {control_.morning, control_.midday, control_.evening}) {
        milking->setEnabled(!on);
        if (on) {
            // The daily sum keeps the last computed value to start from.
            const QSignalBlocker blocker(milking);
            milking->setValue(0.0);
        }
    }
    set_computed(control_.daily_total, !on);
    if (!on) recompute_control_total();
}

void MilkPage::recompute_control_total() {
    // In this mode the sum belongs to the user and must not be overwritten from the milkings.
    if (control_.total_only->isChecked()) return;
    control_.daily_total->setValue(control_.morning->value() + control_.midday->value() +
                                   control_.evening->value());
}

void MilkPage::recompute_daily_total() {
    // update_average follows through the total's own signal, which is emitted only if the total
    // really changes.
    daily_.total->setValue(daily_.farm_use->value() + daily_.realized->value());
}

// Shows litres per cow: 500 l from 40 cows gives 12.5 l. While the number of cows is zero it shows
// 0.0 and doesn't divide.
void MilkPage::update_average() {
    const int cows = daily_.milking_cows->value();
    const double average = cows > 0 ? daily_.total->value() / cows : 0.0;
    daily_.average->setText(per_head_text(average));
}

// Checks the form before anything reaches the service; each refusal shows a message and leaves the
// input as typed. After a save only the note is cleared, so the date, cow and litres stay in the
// form.
void MilkPage::save_control() {
    const QVariant cow = control_.cow->currentData();
    // An empty list has no current entry and gives an invalid value here.
    if (!cow.isValid()) {
        dialogs::warning(this, box_title(),
                         QStringLiteral("Сначала добавьте корову или выберите её в списке"));
        return;
    }
    const double morning = control_.morning->value();
    const double midday = control_.midday->value();
    const double evening = control_.evening->value();
    // Filled only in total-only mode. Otherwise it is passed on empty, and the sum shown in the
    // form isn't sent.
    std::optional<double> daily_total;
    if (control_.total_only->isChecked()) {
        if (control_.daily_total->value() <= 0) {
            dialogs::warning(this, box_title(), QStringLiteral("Укажите суточную сумму молока"));
            return;
        }
        daily_total = control_.daily_total->value();
    } else if (given_milkings(morning, midday, evening) < 2) {
        dialogs::warning(this, box_title(),
                         QStringLiteral("Для контрольного доения укажите минимум два доения"));
        return;
    }
    const bool saved = run_save(this, QStringLiteral("Не удалось сохранить доение:"), [&] {
        milk_.control_milking(cow.toLongLong(), field_date(control_.date), morning, midday, evening,
                              daily_total, control_.note->text().trimmed().toStdString());
    });
    // The message was already shown by run_save. Returning here keeps the note and tells no
    // listener of a change.
    if (!saved) return;
    refill_control_table();
    control_.note->clear();
    emit data_changed();
    dialogs::information(this, box_title(), QStringLiteral("Контрольное доение сохранено"));
}

// Requires a positive total and at least one cow, without which an average per head has no
// meaning. The total isn't typed but comes from farm use plus realized milk, so it is those two
// fields the user has to fill in.
void MilkPage::save_daily() {
    const double total = daily_.total->value();
    const int cows = daily_.milking_cows->value();
    if (total <= 0) {
        dialogs::warning(this, box_title(), QStringLiteral("Общий удой должен быть больше нуля"));
        return;
    }
    if (cows <= 0) {
        dialogs::warning(this, box_title(),
                         QStringLiteral("Количество дойных коров должно быть больше нуля"));
        return;
    }
    const bool saved = run_save(this, QStringLiteral("Не удалось сохранить суточный учёт:"), [&] {
        milk_.daily(field_date(daily_.date), total, cows, daily_.farm_use->value(), daily_.realized->value(),
                    daily_.note->toPlainText().trimmed().toStdString());
    });
    if (!saved) return;
    refill_daily_table();
    // The cards are drawn from the daily records, so they are renewed here. save_control doesn't
    // need this, as control milkings don't enter them.
    update_summary();
    emit data_changed();
    dialogs::information(this, box_title(), QStringLiteral("Суточный учёт молока сохранён"));
}

// Resets the date, the mode, the milkings and the note, while the cow stays selected. With the
// mode off, setting the milkings to zero also brings the computed sum to zero.
void MilkPage::clear_control() {
    control_.date->setDate(clock::local_now().date());
    control_.total_only->setChecked(false);
    for (QDoubleSpinBox* milking : {control_.morning, control_.midday, control_.evening})
        milking->setValue(0.0);
    control_.note->clear();
}

void MilkPage::clear_daily() {
    daily_.date->setDate(clock::local_now().date());
    // The total is reset explicitly, because the signals of its parts may not do it: if a total of
    // 500 was loaded while both parts were already 0, setting them to 0 again emits nothing.
    daily_.total->setValue(0.0);
    daily_.farm_use->setValue(0.0);
    daily_.realized->setValue(0.0);
    daily_.note->clear();
    daily_.milking_cows->setValue(static_cast<int>(count_milking_cows()));
}

// Uses the history row only for its id and reads the record anew, so the form gets the stored
// values and not the formatted ones. With no row selected, or the record gone, the form stays
// untouched.
void MilkPage::load_control_record() {
    const QVariant record_id = current_record(control_.history);
    if (!record_id.isValid()) return;
    const qint64 id = record_id.toLongLong();
    const auto record = db_.fetchone(
        "SELECT animal_id, event_date, morning, midday, evening, daily_total, note FROM milk_controls WHERE "
        "id = ?",
        {std::int64_t{id}});
    if (!record) return;
    set_date_if_valid(control_.date, record->text("event_date"));
    const int cow = control_.cow->findData(QVariant::fromValue<qint64>(record->integer("animal_id")));
    if (cow >= 0) control_.cow->setCurrentIndex(cow);
    const double morning = record->real("morning");
    const double midday = record->real("midday");
    const double evening = record->real("evening");
    const double total = record->real("daily_total");
    // Decides from the figures how the record was entered. Milkings 0, 0, 0 with a sum of 18 open
    // in total-only mode; 8, 0 and 7 open as milkings. The limit of two matches the one in
    // save_control.
    if (given_milkings(morning, midday, evening) < 2 && total > 0) {
        control_.total_only->setChecked(true);
        control_.daily_total->setValue(total);
    } else {
        // In this mode the stored sum isn't set: each milking recomputes it, so 8, 0 and 7 show
        // 15.
        control_.total_only->setChecked(false);
        control_.morning->setValue(morning);
        control_.midday->setValue(midday);
        control_.evening->setValue(evening);
    }
    control_.note->setText(QString::fromStdString(record->text("note")));
}

void MilkPage::load_daily_record() {
    const QVariant day = current_record(daily_.history);
    if (!day.isValid()) return;
    // The history carries the date as it is stored, so it matches event_date exactly without any
    // conversion.
    const std::string date = day.toString().toStdString();
    const auto record = db_.fetchone(
        "SELECT event_date, total_milk, milking_cows, farm_use, realized, note FROM milk_daily WHERE "
        "event_date = ?",
        {date});
    if (!record) return;
    set_date_if_valid(daily_.date, record->text("event_date"));
    daily_.total->setValue(record->real("total_milk"));
    daily_.milking_cows->setValue(static_cast<int>(record->integer("milking_cows")));
    daily_.farm_use->setValue(record->real("farm_use"));
    daily_.realized->setValue(record->real("realized"));
    daily_.note->setPlainText(QString::fromStdString(record->text("note")));
}

}  // namespace korvella
