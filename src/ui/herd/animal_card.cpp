/*
 * Shows everything recorded about one animal in a dialog: header, summary, coloured marks and a
 * tab for each kind of record. read_card gathers the data into a CardData within one read
 * transaction, and reload() builds the widgets from it; only the lactations tab is given the
 * database itself. A ShownTexts goes along both steps and translates the program's words, while
 * the farm's own texts pass untouched. The constructor builds the fixed frame once and ends with
 * reload(), which runs again after an accepted edit and replaces all tabs. open_animal_card is the
 * entry that turns a failed construction into a message.
 */
#include "ui/herd/animal_card.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "constants.h"
#include "core/clock.h"
#include "data/stored_date.h"
#include "domain/common.h"
#include "ui/common/animal_ui.h"
#include "ui/common/dialogs.h"
#include "ui/common/runtime_translate.h"
#include "ui/common/table_copy.h"
#include "ui/common/widget_helpers.h"
#include "ui/herd/animal_editor.h"
#include "ui/herd/lactations_tab.h"
#include "ui/import/table_export_ui.h"

namespace korvella {
namespace {

using Rows = std::vector<std::vector<Value>>;

const char* const kSeparator = "   |   ";

// Null and the empty string count as blank; a number never does, so a stored 0 is still shown.
bool blank(const Value& value) {
    if (std::holds_alternative<std::nullptr_t>(value)) return true;
    const auto* text = std::get_if<std::string>(&value);
    return text && text->empty();
}

// Litres with one decimal, as the milk pages show them; an absent milking as an empty cell.
Value litres_cell(const Value& stored) {
    // Only a double is formatted: 12.34 becomes "12.3". A value of another type passes through as
    // stored unless it is blank.
    const auto* litres = std::get_if<double>(&stored);
    if (!litres) return blank(stored) ? Value{} : stored;
    return QString::number(*litres, 'f', 1).toStdString();
}

// A date cell of a tab: dd.mm.yyyy, an absent date as an empty cell.
Value date_cell(const Value& stored) { return blank(stored) ? Value{} : Value{display_date(stored)}; }

// The code doubles as the fallback, so an unknown code stays visible on the card instead of
// vanishing.
std::string label_or_code(const LabelTable& labels, const std::string& code) {
    return labels.label(code, code);
}

// Unlike label_or_code, this puts a fixed wording in place of a code that has no label.
std::string label_or(const LabelTable& labels, const std::string& code, const char* missing) {
    return labels.label(code, missing);
}

std::string or_mark(const std::string& text) { return text.empty() ? std::string(EMPTY_MARK) : text; }

// Everything the card shows, read in one transaction.
struct CardData {
    // marks_of, summary_text and reload() dereference this without a check, so read_card has to
    // set it first.
    std::optional<Row> animal;
    std::optional<std::string> latest_insemination;
    std::size_t inseminations = 0;
    // The latest limits over all treatments of the animal; the two may come from different
    // treatments.
    Value milk_until;
    Value meat_until;
    Rows reproduction, milk, treatments, vaccinations, disposals, history;
};

struct ReproRow {
    // Kept beside the cells because these hold the date as dd.mm.yyyy, which does not sort by time
    // as text.
    std::optional<QDate> date;
    std::vector<Value> cells;
};

// `shown` puts the program's words of the cells into the interface language; the farm's texts
// (performers, bulls, notes, diagnoses...) go in as written.
void read_reproduction(Connection& c, std::int64_t id, CardData& data, ShownTexts& shown) {
    std::vector<ReproRow> rows;
    // The raw stored date is parsed for sorting; one that cannot be read leaves the field empty
    // and the row is still listed.
    auto add = [&rows](const Value& date, std::vector<Value> cells) {
        rows.push_back({read_stored_date(cell_text(date)), std::move(cells)});
    };
    for (const Row& r :
         c.fetchall("SELECT event_date, method, inseminator, bull_tag, note FROM inseminations "
                    "WHERE animal_id = ? ORDER BY event_date DESC, id DESC",
                    {id})) {
        // The query returns the newest row first, so the first one seen is the latest
        // insemination. summary_text counts the days of pregnancy from it.
        if (!data.latest_insemination) data.latest_insemination = r.text("event_date");
        ++data.inseminations;
        std::string who = r.text("inseminator");
        // The separator appears only between two names: a performer and bull 17 give "performer /
        // 17", a bull alone gives "17".
        if (const std::string bull = r.text("bull_tag"); !bull.empty())
            who += (who.empty() ? "" : " / ") + bull;
        add(r["event_date"],
            {shown("Осеменение"), display_date(r["event_date"]),
             shown(label_or(METHOD_LABELS, r.text("method"), "Не указан")), who, r.text("note")});
    }
    for (const Row& r : c.fetchall("SELECT event_date, result, next_check_date, note FROM pregnancy_checks "
                                   "WHERE animal_id = ? ORDER BY event_date DESC, id DESC",
                                   {id})) {
        // Without a next check the cell stays empty rather than showing the prefix with no date
        // behind it.
        const std::string next = blank(r["next_check_date"])
                                     ? std::string()
                                     : shown("Повтор: ") + display_date(r["next_check_date"]);
        add(r["event_date"], {shown("Диагностика"), display_date(r["event_date"]),
                              shown(label_or_code(CODE_LABELS, r.text("result"))), next, r.text("note")});
    }
    for (const Row& r : c.fetchall("SELECT event_date, note FROM dry_offs "
                                   "WHERE animal_id = ? ORDER BY event_date DESC, id DESC",
                                   {id})) {
        add(r["event_date"], {shown("Запуск"), display_date(r["event_date"]), shown("Сухостой"),
                              std::string(), r.text("note")});
    }
    for (const Row& r : c.fetchall("SELECT event_date, event_time, ease, calf_count, note FROM calvings "
                                   "WHERE animal_id = ? ORDER BY event_date DESC, id DESC",
                                   {id})) {
        // The calf count stays outside the texts given to `shown`, so the same phrase is looked up
        // whatever the number is.
        const std::string result = shown("Телят:") + " " + r.text("calf_count") + " · " +
                                   shown(label_or(CALVING_EASE_LABELS, r.text("ease"), "Не указано"));
        add(r["event_date"],
            {shown("Отёл"), display_date(r["event_date"]), result, r.text("event_time"), r.text("note")});
    }
    // Newest first across the four sources; a row without a readable date goes last.
    std::stable_sort(rows.begin(), rows.end(), [](const ReproRow& a, const ReproRow& b) {
        return a.date && (!b.date || *a.date > *b.date);
    });
    for (ReproRow& row : rows) data.reproduction.push_back(std::move(row.cells));
}

void read_tabs(Connection& c, std::int64_t id, CardData& data, ShownTexts& shown) {
    // The cells here and in the blocks below are positional: their order must match the header
    // lists that reload() passes to table_tab.
    for (const Row& r : c.fetchall("SELECT event_date, morning, midday, evening, daily_total, note "
                                   "FROM milk_controls WHERE animal_id = ? ORDER BY event_date DESC, id DESC",
                                   {id}))
        data.milk.push_back({date_cell(r[0]), litres_cell(r[1]), litres_cell(r[2]), litres_cell(r[3]),
                             litres_cell(r[4]), r[5]});

    // The drugs are counted in a subquery, so each treatment gives exactly one row, and one
    // without drugs shows 0.
    for (const Row& r :
         c.fetchall("SELECT t.visit_date, t.disease_system, t.diagnosis, "
                    "(SELECT COUNT(*) FROM treatment_drugs d WHERE d.treatment_id = t.id) AS drugs, "
                    "t.milk_until, t.meat_until, t.outcome FROM treatments t "
                    "WHERE t.animal_id = ? ORDER BY t.visit_date DESC, t.id DESC",
                    {id}))
        data.treatments.push_back(
            {date_cell(r[0]), shown(label_or(DISEASE_SYSTEM_LABELS, r.text("disease_system"), "Прочее")),
             r[2], r[3], date_cell(r[4]), date_cell(r[5]),
             shown(label_or(TREATMENT_OUTCOME_LABELS, r.text("outcome"), "Не указан"))});

    // The link to the animal is in animal_vaccinations, which lets several animals share one
    // vaccination record.
    for (const Row& r :
         c.fetchall("SELECT v.event_date, v.disease, v.vaccine, v.lot, v.responsible, v.note "
                    "FROM vaccinations v JOIN animal_vaccinations av ON av.vaccination_id = v.id "
                    "WHERE av.animal_id = ? ORDER BY v.event_date DESC, v.id DESC",
                    {id}))
        data.vaccinations.push_back({date_cell(r[0]), r[1], r[2], r[3], r[4], r[5]});

    for (const Row& r : c.fetchall("SELECT event_date, disposal_type, reason, note FROM disposals "
                                   "WHERE animal_id = ? ORDER BY event_date DESC, id DESC",
                                   {id}))
        data.disposals.push_back(
            {date_cell(r[0]), shown(label_or_code(DISPOSAL_LABELS, r.text("disposal_type"))), r[2], r[3]});

    // The details are formatted with a callback to the same `shown`, so the words the formatter
    // passes to it follow the interface language as well.
    for (const Row& r : c.fetchall("SELECT event_date, event_type, details_json FROM animal_history "
                                   "WHERE animal_id = ? ORDER BY event_date DESC, id DESC",
                                   {id}))
        data.history.push_back(
            {date_cell(r[0]), shown(label_or_code(EVENT_LABELS, r.text("event_type"))),
             format_history_details(r[2], [&shown](const std::string& t) { return shown(t); })});

    // MAX skips nulls, and an aggregate without GROUP BY returns one row even for an animal with
    // no treatments. Both values are then null, which the card treats as no limit.
    const auto withdrawal =
        c.fetchone("SELECT MAX(milk_until), MAX(meat_until) FROM treatments WHERE animal_id = ?", {id});
    if (withdrawal) {
        data.milk_until = (*withdrawal)[0];
        data.meat_until = (*withdrawal)[1];
    }
}

CardData read_card(const Database& db, const AnimalService& service, std::int64_t id, ShownTexts& shown) {
    // One transaction for all queries, so the animal, its events and the limits come from the same
    // state of the database even if something is saved meanwhile.
    return db.read_transaction([&](Connection& c) {
        CardData data;
        data.animal = service.get(c, id);
        read_reproduction(c, id, data, shown);
        read_tabs(c, id, data, shown);
        return data;
    });
}

// A mark of the summary: its Russian text and the colour family of its chip.
struct Mark {
    const char* text;
    // Matched by the Chip selectors of the style sheet in the AnimalCardDialog constructor; a new
    // kind needs a rule there to get its colours.
    const char* kind;
};

bool under_withdrawal(const CardData& data) {
    const std::string today = today_iso();
    // Compares text, which orders correctly as long as both sides are yyyy-MM-dd. The last day is
    // included: a limit equal to today still runs, one of yesterday does not.
    auto running = [&today](const Value& until) { return !blank(until) && cell_text(until) >= today; };
    return running(data.milk_until) || running(data.meat_until);
}

// The marks are independent and can appear together, in the order they are added here. "Активное
// животное" is only the substitute when none applies, so an archived animal never carries it.
std::vector<Mark> marks_of(const CardData& data, bool fresh) {
    const Row& a = *data.animal;
    std::vector<Mark> marks;
    if (fresh) marks.push_back({"Раздой", "fresh"});
    if (a.integer("problematic")) marks.push_back({"Проблемная", "problem"});
    if (a.integer("vet_control")) marks.push_back({"Под ветконтролем", "vet"});
    if (under_withdrawal(data)) marks.push_back({"Срок ожидания", "withdrawal"});
    if (a.integer("is_disposed")) marks.push_back({"Архив", "archive"});
    if (marks.empty()) marks.push_back({"Активное животное", "active"});
    return marks;
}

bool is_fresh(const Row& a) {
    const std::string milk_days = lactation_days(a["last_calving_date"]);
    // The mark for a missing value has to be ruled out first, because std::stoll throws on text
    // without a number. The limit itself still counts as fresh.
    return milk_days != EMPTY_MARK && std::stoll(milk_days) <= FRESH_COW_DAYS;
}

std::string summary_text(const CardData& data) {
    const Row& a = *data.animal;
    const QDate today = clock::local_now().date();
    std::string pregnancy_days(EMPTY_MARK);
    std::string expected_calving(EMPTY_MARK);
    const std::string status = a.text("repro_status");
    // Both figures keep the empty mark unless the status is pregnant or dry and the latest
    // insemination has a readable date. An insemination of an animal in another status is
    // therefore counted but not taken for a pregnancy.
    if (data.latest_insemination && (status == "pregnant" || status == "dry")) {
        if (const auto inseminated = read_stored_date(*data.latest_insemination)) {
            // An insemination dated three days ahead gives -3 days, shown as 0. The explicit type
            // is needed because daysTo returns a qint64 and the literal is an int.
            pregnancy_days = std::to_string(std::max<qint64>(inseminated->daysTo(today), 0));
            // Counted from the insemination, not from today, so the expected date stays the same
            // from day to day.
            expected_calving = display_date(format_stored_date(inseminated->addDays(GESTATION_DAYS)));
        }
    }
    const std::string milk_days = lactation_days(a["last_calving_date"]);

    std::string line1 = "Статус: " + label_or_code(STATUS_LABELS, status);
    // One operand has to be a std::string: kSeparator and a literal are both character pointers
    // and cannot be added.
    line1 += kSeparator + std::string("Возраст: ") + age_text(a["birth_date"]);
    line1 += kSeparator + std::string("Дней лактации: ") + milk_days;
    line1 += kSeparator + std::string("Дней стельности: ") + pregnancy_days;
    line1 += kSeparator + std::string("Осеменений: ") + std::to_string(data.inseminations);

    std::string line2 = "Последний отёл: " + display_date(a["last_calving_date"]);
    line2 += kSeparator + std::string("Ожидаемый отёл: ") + expected_calving;
    line2 += kSeparator + std::string("Ожидание молока до: ") + display_date(data.milk_until);
    line2 += kSeparator + std::string("Ожидание мяса до: ") + display_date(data.meat_until);
    return line1 + "\n" + line2;
}

// The caption is the program's, translated with the window; the value is final: farm data as
// written, or a label already in the interface language.
QWidget* data_pair(const std::string& caption, const std::string& value) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(8, 6, 8, 6);
    auto* caption_label = new QLabel(QString::fromStdString(caption));
    caption_label->setObjectName(QStringLiteral("PairCaption"));
    QLabel* value_label = data_label(QString::fromStdString(value));
    value_label->setWordWrap(true);
    value_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    value_label->setObjectName(QStringLiteral("PairValue"));
    layout->addWidget(caption_label);
    layout->addWidget(value_label);
    return box;
}

// Labels and the age pass through `shown`; tags, breed, group, source and note are farm data and
// are given as written, with a mark where they are empty.
QWidget* general_tab(const Row& a, ShownTexts& shown) {
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"Номер бирки", a.text("tag")},
        {"Категория", shown(label_or_code(ANIMAL_TYPE_LABELS, a.text("animal_type")))},
        {"Пол", shown(label_or_code(SEX_LABELS, a.text("sex")))},
        {"Дата рождения", display_date(a["birth_date"])},
        {"Возраст", shown(age_text(a["birth_date"]))},
        {"Порода", or_mark(a.text("breed"))},
        {"Номер стада", or_mark(a.text("herd_no"))},
        {"Группа", or_mark(a.text("group_name"))},
        {"Мать", or_mark(a.text("mother_tag"))},
        {"Отец", or_mark(a.text("father_tag"))},
        {"Дата поступления", display_date(a["arrival_date"])},
        {"Источник", or_mark(a.text("source"))},
        {"Репродуктивный статус", shown(label_or_code(STATUS_LABELS, a.text("repro_status")))},
        {"Молочный статус", shown(label_or_code(STATUS_LABELS, a.text("milk_status")))},
        {"Последний отёл", display_date(a["last_calving_date"])},
        {"Примечание", or_mark(a.text("note"))},
    };
    auto* tab = new QWidget;
    // One sheet for the whole tab rather than one per label.
    tab->setStyleSheet(QStringLiteral("QLabel#PairCaption { color: #64748b; font-size: 12px; }"
                                      "QLabel#PairValue { font-size: 15px; font-weight: 700; }"));
    auto* grid = new QGridLayout(tab);
    const std::string photo = a.text("photo_path");
    if (!photo.empty()) {
        const QPixmap image(QString::fromStdString(photo));
        // A file that is gone or cannot be read gives a null pixmap; the tab is then built without
        // a picture.
        if (!image.isNull()) {
            auto* label = new QLabel;
            label->setAlignment(Qt::AlignCenter);
            label->setPixmap(image.scaled(220, 180, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            // The photo takes column 2 across rows 0 to 3, beside the pairs, which use only
            // columns 0 and 1.
            grid->addWidget(label, 0, 2, 4, 1);
        }
    }
    // Fills two columns row by row: index 5 goes to row 2, column 1.
    for (std::size_t i = 0; i < pairs.size(); ++i)
        grid->addWidget(data_pair(pairs[i].first, pairs[i].second), static_cast<int>(i / 2),
                        static_cast<int>(i % 2));
    // With 16 pairs this is row 8, the first one below rows 0 to 7. It takes the spare height, so
    // the pairs stay together at the top.
    grid->setRowStretch(static_cast<int>((pairs.size() + 1) / 2), 1);
    return tab;
}

// An empty grid reads as a fault; a sentence says there is simply nothing yet.
QWidget* nothing_yet_tab() {
    QLabel* nothing = data_label(shown_text(QStringLiteral("Записей пока нет")));
    nothing->setObjectName(QStringLiteral("EmptyTab"));
    nothing->setStyleSheet(QStringLiteral("QLabel#EmptyTab { color: #64748b; font-size: 16px; }"));
    nothing->setAlignment(Qt::AlignCenter);
    return nothing;
}

QWidget* lactations_tab(const Database& db, std::int64_t animal_id) {
    // Whether there are lactations is known only once the tab has read its data. An empty one has
    // no parent yet and can be deleted on the spot.
    auto* tab = new LactationsTab(db, animal_id);
    if (!tab->data().lactations.empty()) return tab;
    delete tab;
    return nothing_yet_tab();
}

QWidget* table_tab(const QStringList& headers, const Rows& rows) {
    // The other tabs get the same sentence as an empty lactations tab, and no table is created for
    // them.
    if (rows.empty()) return nothing_yet_tab();
    QTableWidget* t = table(headers);
    fill_table(t, rows);
    enable_table_copy(t);
    enable_table_export(t);
    return t;
}

// The summary's marks as coloured chips in `chips`, before its stretch.
void show_marks(QWidget* chips, const CardData& data, ShownTexts& shown) {
    // Relies on the constructor giving `chips` a QHBoxLayout; the cast does not check it.
    auto* row = static_cast<QHBoxLayout*>(chips->layout());
    // findChildren returns its own list, so deleting while looping is fine. A deleted label also
    // leaves the layout, and only the stretch remains for the new chips.
    for (QLabel* old : chips->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) delete old;
    int place = 0;
    for (const Mark& mark : marks_of(data, is_fresh(*data.animal))) {
        // One line always: a chip is a word, never broken inside.
        QLabel* chip = data_label(QString::fromStdString(shown(mark.text)));
        chip->setObjectName(QStringLiteral("Chip"));
        // Set before the chip joins the styled parent. A style sheet does not re-evaluate a
        // selector by itself when a property changes later.
        chip->setProperty("kind", QString::fromUtf8(mark.kind));
        chip->setWordWrap(false);
        chip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // Places count up from 0, which keeps the marks in order and the stretch behind them.
        row->insertWidget(place++, chip);
    }
}

}  // namespace

AnimalCardDialog::AnimalCardDialog(Database& db, std::int64_t animal_id, QWidget* parent)
    : QDialog(parent), db_(db), service_(db), animal_id_(animal_id) {
    setWindowTitle(QStringLiteral("Карточка животного"));
    setMinimumWidth(640);
    resize_within_screen(this, QSize(1120, 720));


    header_ = new QLabel;
    header_->setObjectName(QStringLiteral("AnimalCardHeader"));
    // Each rule sits on the widgets it styles: a style sheet on the dialog would restyle every
    // tab's whole tree as it is added, a large share of the time the card takes to open.
    header_->setStyleSheet(
        QStringLiteral("QLabel#AnimalCardHeader { font-size: 25px; font-weight: 900; color: #172033; padding: 6px; }"));
    header_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    summary_ = new QLabel;
    summary_->setWordWrap(true);
    summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    chips_ = new QWidget;
    chips_->setStyleSheet(QStringLiteral(
        "QLabel#Chip { border-radius: 10px; padding: 3px 10px; font-weight: 700; }"
        "QLabel#Chip[kind=\"fresh\"] { background: #dcfce7; color: #166534; }"
        "QLabel#Chip[kind=\"problem\"] { background: #fee2e2; color: #b91c1c; }"
        "QLabel#Chip[kind=\"vet\"] { background: #ffedd5; color: #c2410c; }"
        "QLabel#Chip[kind=\"withdrawal\"] { background: #dbeafe; color: #1d4ed8; }"
        "QLabel#Chip[kind=\"archive\"] { background: #e5e7eb; color: #374151; }"
        "QLabel#Chip[kind=\"active\"] { background: #ecfdf5; color: #047857; }"));
    auto* chip_row = new QHBoxLayout(chips_);
    chip_row->setContentsMargins(6, 0, 6, 0);
    chip_row->setSpacing(8);
    // show_marks inserts in front of this stretch; it keeps the chips at their own width on the
    // left.
    chip_row->addStretch(1);
    tabs_ = new QTabWidget;
    edit_button_ = new QPushButton(QStringLiteral("Редактировать"));
    auto* close_button = new QPushButton(QStringLiteral("Закрыть"));
    connect(edit_button_, &QPushButton::clicked, this, &AnimalCardDialog::edit);
    connect(close_button, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(edit_button_);
    buttons->addStretch(1);
    buttons->addWidget(close_button);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(header_);
    layout->addWidget(summary_);
    layout->addWidget(chips_);
    layout->addWidget(tabs_, 1);
    layout->addLayout(buttons);

    // Comes last because it fills the header, summary, chips, tabs and button made above. An
    // exception from the reading leaves the constructor and reaches open_animal_card.
    reload();
}

void AnimalCardDialog::reload() {
    ShownTexts shown;
    // Everything is read before a widget is touched, so when the reading throws after an edit, the
    // card still shows its former content.
    const CardData data = read_card(db_, service_, animal_id_, shown);
    const Row& a = *data.animal;

    while (tabs_->count() > 0) {
        QWidget* page = tabs_->widget(0);
        // removeTab only takes the page out of the tab widget and does not delete it, hence the
        // deleteLater. The remaining pages move up, so index 0 is right each time.
        tabs_->removeTab(0);
        page->deleteLater();
    }
    set_data_text(header_,
                  QString::fromStdString(shown("Бирка №") + " " + a.text("tag") + " — " +
                                         shown(label_or_code(ANIMAL_TYPE_LABELS, a.text("animal_type")))));
    // Only the program's words and figures: translated as a whole, as the window would.
    set_data_text(summary_, QString::fromStdString(shown(summary_text(data))));
    show_marks(chips_, data, shown);
    // An archived animal can be viewed but not edited from here.
    edit_button_->setEnabled(a.integer("is_disposed") == 0);

    // The first tab added to an empty tab widget becomes the current one, so after an edit the
    // card is back on the general data.
    tabs_->addTab(general_tab(a, shown), QStringLiteral("Общие данные"));
    tabs_->addTab(table_tab({"Событие", "Дата", "Результат / метод", "Исполнитель / бык", "Примечание"},
                            data.reproduction),
                  QStringLiteral("Воспроизводство"));
    tabs_->addTab(table_tab({"Дата", "Утро", "День", "Вечер", "Сутки", "Примечание"}, data.milk),
                  QStringLiteral("Молоко"));
    tabs_->addTab(lactations_tab(db_, animal_id_), QStringLiteral("Лактации"));
    tabs_->addTab(table_tab({"Дата", "Система", "Диагноз", "Препаратов", "Молоко до", "Мясо до", "Исход"},
                            data.treatments),
                  QStringLiteral("Лечение"));
    tabs_->addTab(table_tab({"Дата", "Заболевание", "Вакцина", "Серия", "Ответственный", "Примечание"},
                            data.vaccinations),
                  QStringLiteral("Вакцинации"));
    tabs_->addTab(table_tab({"Дата", "Тип", "Причина", "Примечание"}, data.disposals),
                  QStringLiteral("Выбытие"));
    tabs_->addTab(table_tab({"Дата", "Событие", "Подробности"}, data.history), QStringLiteral("История"));

    // Shown content was translated when the window appeared; rebuilt content must be too.
    if (isVisible()) translate_widget(this, runtime_language());
}

void AnimalCardDialog::edit() {
    try {
        AnimalEditorDialog editor(db_, animal_id_, this);
        // A cancelled editor leaves the card as it is. The handler below covers both the editor
        // and the reload, so a failure of either is reported while the card stays open.
        if (dialogs::run(editor) == QDialog::Accepted) reload();
    } catch (const std::exception& e) {
        dialogs::warning(this, qt_text(APP_NAME), QString::fromStdString(e.what()));
    }
}

bool open_animal_card(Database& db, std::int64_t animal_id, QWidget* parent) {
    // The optional lets the construction sit inside the try block while the dialog outlives it.
    // Only failures to build the card are reported here; running it happens outside the handlers.
    std::optional<AnimalCardDialog> card;
    try {
        card.emplace(db, animal_id, parent);
    } catch (const DomainError& e) {
        // A DomainError appears as a warning, any other standard exception as a critical message;
        // in both cases no card opens and the caller gets false.
        dialogs::warning(parent, qt_text(APP_NAME), QString::fromStdString(e.what()));
        return false;
    } catch (const std::exception& e) {
        dialogs::critical(parent, qt_text(APP_NAME), QString::fromStdString(e.what()));
        return false;
    }
    dialogs::run(*card);
    return true;
}

}  // namespace korvella
