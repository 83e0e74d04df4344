/*
 * Turns stored codes, dates, numbers and history records into the texts that the pages show. The
 * label tables hold the Russian words; those for codes are merged into CODE_LABELS, which
 * display_code and the history renderer search. cell_text is the common step from a database value
 * to text, and the date, age and table helpers build on it. The format_history_details overloads
 * bring their input to ordered JSON, which render and render_object walk by calling each other.
 * Missing values mostly end as EMPTY_MARK, while fill_table leaves them blank.
 */
#include "ui/common/animal_ui.h"

#include <QDate>
#include <QHeaderView>
#include <QString>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <regex>

#include "constants.h"
#include "core/clock.h"
#include "core/json_read.h"
#include "data/stored_date.h"
#include "domain/common.h"
#include "ui/common/table_look.h"
#include "ui/common/widget_helpers.h"

namespace korvella {

// Goes through set, so a code listed twice keeps its first place and takes its last label.
LabelTable::LabelTable(std::initializer_list<Entry> entries) {
    for (const auto& [code, label] : entries) set(code, label);
}

void LabelTable::merge(const LabelTable& other) {
    for (const auto& [code, label] : other.entries_) set(code, label);
}

// The linear search over a vector keeps the order of insertion, which the pages rely on when they
// list the codes; a sorted or hashed map would lose it.
void LabelTable::set(const std::string& code, const std::string& label) {
    for (auto& entry : entries_) {
        if (entry.first == code) {
            entry.second = label;
            return;
        }
    }
    entries_.emplace_back(code, label);
}

// The pointer leads into entries_, so it holds only until the table is next changed: set may move
// the entries when the vector grows.
const std::string* LabelTable::find(std::string_view code) const {
    for (const auto& entry : entries_)
        if (entry.first == code) return &entry.second;
    return nullptr;
}

std::string LabelTable::label(std::string_view code, std::string_view fallback) const {
    const std::string* found = find(code);
    return found ? *found : std::string(fallback);
}

// This table and those below are built by constructors at program start. A static object in
// another source file must not read them while it is being built, as the order between files is
// not defined.
const LabelTable ANIMAL_TYPE_LABELS = {
    {"cow", "Корова"}, {"heifer", "Тёлка"},     {"pregnant_heifer", "Нетель"},
    {"bull", "Бык"},   {"fattening", "Откорм"}, {"calf", "Телёнок"},
};

const LabelTable SEX_LABELS = {{"female", "Самка"}, {"male", "Самец"}};

// The empty code is an entry of its own here and passes into CODE_LABELS as well. display_code and
// render_code deal with an empty code before they look it up.
const LabelTable STATUS_LABELS = {
    {"open", "Открытая"},
    {"inseminated", "Осеменена"},
    {"pregnant", "Стельная"},
    {"dry", "Сухостой"},
    {"postpartum", "После отёла"},
    {"milking", "Дойная"},
    {"vet_control", "Под ветконтролем"},
    {"", "—"},
};

const LabelTable EVENT_LABELS = {
    {"animal_created", "Создание карточки"},
    {"animal_updated", "Изменение карточки"},
    {"animal_created_at_calving", "Создание карточки при отёле"},
    {"insemination", "Осеменение"},
    {"pregnancy_check", "Диагностика стельности"},
    {"dry_off", "Запуск"},
    {"calving", "Отёл"},
    {"treatment", "Лечение"},
    {"vaccination", "Вакцинация"},
    {"disposal", "Выбытие"},
};

const LabelTable DISPOSAL_LABELS = {{"death", "Падёж"}, {"slaughter", "Убой"}, {"sale", "Реализация"}};

const LabelTable METHOD_LABELS = {{"natural", "Естественная охота"},
                                  {"synchronization", "Схема синхронизации"}};

const LabelTable CALVING_EASE_LABELS = {
    {"normal", "Обычный"},           {"easy", "Лёгкий"}, {"assisted", "С помощью"}, {"difficult", "Трудный"},
    {"surgery", "Кесарево сечение"},
};

const LabelTable DISEASE_SYSTEM_LABELS = {
    {"mastitis", "Мастит и вымя"},
    {"obgyn", "Акушерство и гинекология"},
    {"orthopedics", "Ортопедия и хромота"},
    {"respiratory", "Дыхательная система"},
    {"digestive", "Пищеварительная система"},
    {"acidosis", "Ацидоз"},
    {"other", "Прочее"},
};

const LabelTable TREATMENT_OUTCOME_LABELS = {
    {"recovered", "Выздоровление"},
    {"disposed", "Выбытие"},
    {"chronic", "Хроническая форма"},
    {"guarded", "Осторожный прогноз"},
};

const LabelTable HISTORY_FIELD_LABELS = {
    {"tag", "Бирка"},
    {"animal_type", "Категория"},
    {"sex", "Пол"},
    {"birth_date", "Дата рождения"},
    {"breed", "Порода"},
    {"herd_no", "Номер стада"},
    {"group_name", "Группа"},
    {"mother_tag", "Бирка матери"},
    {"father_tag", "Бирка отца"},
    {"note", "Примечание"},
    {"arrival_date", "Дата поступления"},
    {"source", "Источник"},
    {"photo_path", "Фотография"},
    {"changes", "Изменения"},
    {"before", "было"},
    {"after", "стало"},
    {"result", "Результат"},
    {"next_check_date", "Следующая проверка"},
    {"method", "Метод"},
    {"bull_tag", "Бык"},
    {"warnings", "Предупреждения"},
};

namespace {

// No code occurs in two of these tables, so their order changes no label. A new code that repeats
// one from an earlier table would replace that label everywhere CODE_LABELS is used.
// HISTORY_FIELD_LABELS stays out because it names the keys of a record, not its values.
LabelTable merged_code_labels() {
    LabelTable all;
    for (const LabelTable* part :
         {&ANIMAL_TYPE_LABELS, &SEX_LABELS, &STATUS_LABELS, &EVENT_LABELS, &DISPOSAL_LABELS, &METHOD_LABELS,
          &CALVING_EASE_LABELS, &DISEASE_SYSTEM_LABELS, &TREATMENT_OUTCOME_LABELS})
        all.merge(*part);
    all.set("doubtful", "Сомнительная");
    return all;
}

}  // namespace

// Defined after the tables it is made from: they are initialised first within this file.
const LabelTable CODE_LABELS = merged_code_labels();

// Takes the shortest digits that read back to the same value from to_chars, splits them into sign,
// digits and exponent, and sets the point itself. Exponents from -4 to 15 give plain decimals,
// others the scientific form: 1200 gives "1200.0", 1e16 gives "1e+16" and 0.00001 gives "1e-05".
std::string number_text(double value) {
    // These two have no exponent, so the split at 'e' below would fail on them.
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string sci(buf, res.ptr);  // shortest round trip, e.g. "-1.25e+01"
    std::string sign;
    if (sci.front() == '-') {
        sign = "-";
        sci.erase(0, 1);
    }
    const auto e = sci.find('e');
    // stoi accepts the sign and the leading zero: "+01" gives 1 and "-05" gives -5.
    const int exponent = std::stoi(sci.substr(e + 1));
    std::string digits = sci.substr(0, e);
    if (digits.size() > 1) digits.erase(1, 1);  // drop the point

    std::string out;
    if (exponent >= 16 || exponent < -4) {
        out = digits.substr(0, 1);
        if (digits.size() > 1) out += "." + digits.substr(1);
        const int magnitude = std::abs(exponent);
        out += exponent < 0 ? "e-" : "e+";
        if (magnitude < 10) out += "0";
        out += std::to_string(magnitude);
    } else if (exponent >= 0) {
        // Number of digits before the point. 12 has digits "12" and exponent 1, so both are whole
        // and ".0" is added; 305.25 has "30525" and exponent 2, so the point goes after the third
        // digit.
        const auto whole = static_cast<std::size_t>(exponent) + 1;
        if (digits.size() <= whole)
            out = digits + std::string(whole - digits.size(), '0') + ".0";
        else
            out = digits.substr(0, whole) + "." + digits.substr(whole);
    } else {
        // For 0.05 the digits are "5" and the exponent is -2, so one zero goes between the point
        // and the digits.
        out = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    }
    return sign + out;
}

// The stored type stays visible: an integer 12 gives "12", a real 12 gives "12.0".
std::string cell_text(const Value& value) {
    if (const auto* d = std::get_if<double>(&value)) return number_text(*d);
    if (const auto* i = std::get_if<std::int64_t>(&value)) return std::to_string(*i);
    if (const auto* s = std::get_if<std::string>(&value)) return *s;
    return {};
}

namespace {

// A numeric zero counts as missing too, so the date, age and lactation texts show a dash for it.
// The text "0" does not.
bool is_empty_value(const Value& value) {
    if (std::holds_alternative<std::nullptr_t>(value)) return true;
    if (const auto* s = std::get_if<std::string>(&value)) return s->empty();
    if (const auto* i = std::get_if<std::int64_t>(&value)) return *i == 0;
    if (const auto* d = std::get_if<double>(&value)) return *d == 0.0;
    return false;
}

// The date in the first ten characters of a text, if they hold one.
std::optional<QDate> leading_date(const std::string& text) {
    // substr on a view stops at the end of a shorter text instead of throwing, and a time after
    // the date is cut off.
    return read_stored_date(std::string_view(text).substr(0, 10));
}

}  // namespace

// A text of the wrong shape and a well-formed but impossible date such as 31.02.2024 both reach
// the throw at the end. Blank text returns earlier, so a field left empty is no error.
std::optional<std::string> parse_user_date(const std::string& text) {
    const std::string cleaned = QString::fromStdString(text).trimmed().toStdString();
    if (cleaned.empty()) return std::nullopt;
    static const std::regex pattern(R"(^([0-9]{1,2})\.([0-9]{1,2})\.([0-9]{4})$)");
    std::smatch m;
    if (std::regex_match(cleaned, m, pattern)) {
        // The groups are day, month, year, while QDate takes year, month, day: "7.3.2024" becomes
        // QDate(2024, 3, 7).
        const QDate date(std::stoi(m[3]), std::stoi(m[2]), std::stoi(m[1]));
        if (date.isValid()) return iso_date(date);
    }
    throw DomainError("Дата должна быть в формате ДД.ММ.ГГГГ");
}

std::string display_date(const Value& value) {
    if (is_empty_value(value)) return std::string(EMPTY_MARK);
    const std::string text = cell_text(value);
    if (const auto date = leading_date(text))
        return date->toString(qt_text(DATE_DISPLAY_FORMAT)).toStdString();
    return text;
}

std::string display_code(const Value& value) {
    // Only NULL and empty text give the dash here; unlike in display_date, a zero is shown as a
    // number.
    if (std::holds_alternative<std::nullptr_t>(value)) return std::string(EMPTY_MARK);
    const std::string code = cell_text(value);
    if (code.empty()) return std::string(EMPTY_MARK);
    return CODE_LABELS.label(code, code);
}

namespace {

Value json_scalar(const nlohmann::ordered_json& v) {
    if (v.is_null()) return nullptr;
    if (v.is_string()) return v.get<std::string>();
    // is_number_integer is also true for unsigned numbers, so these are left to the next branch,
    // which checks their range.
    if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(u);
        // A number above the int64 maximum, such as 9223372036854775808, is kept as text because
        // the cast would change its value.
        return std::to_string(u);
    }
    if (v.is_number_float()) return v.get<double>();
    return v.dump();
}

bool ends_with(const std::string& text, std::string_view suffix) {
    // The size is compared first because the subtraction is unsigned and would wrap for a text
    // shorter than the suffix.
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The program's words of a details line (field labels, code labels, "да"/"нет") go through
// `words`; the farm's values stay as stored.
struct DetailsWords {
    // Points at the caller's translator, which must live until the rendering ends. The function
    // itself may be empty; the Russian word is then used as it is.
    const WordTranslator* words;
    std::string operator()(const std::string& russian) const { return *words ? (*words)(russian) : russian; }
};

std::string render(const nlohmann::ordered_json& value, const std::string& field, const DetailsWords& w);

// Nested objects become nested labels on one line:
// {"changes":{"tag":{"before":"12","after":"15"}}} gives "Изменения: Бирка: было: 12; стало: 15".
// A key without a label shows EXTRA_FIELD_LABEL and still keeps its value.
std::string render_object(const nlohmann::ordered_json& object, const DetailsWords& w) {
    if (object.empty()) return std::string(EMPTY_MARK);
    std::string out;
    for (const auto& item : object.items()) {
        if (!out.empty()) out += "; ";
        out += w(HISTORY_FIELD_LABELS.label(item.key(), EXTRA_FIELD_LABEL)) + ": " +
               render(item.value(), item.key(), w);
    }
    return out;
}

// A known code as its label in the language shown; anything else as stored.
std::string render_code(const Value& value, const DetailsWords& w) {
    const std::string code = cell_text(value);
    const std::string* label = code.empty() ? nullptr : CODE_LABELS.find(code);
    return label ? w(*label) : display_code(value);
}

std::string render(const nlohmann::ordered_json& value, const std::string& field, const DetailsWords& w) {
    if (value.is_object()) return render_object(value, w);
    if (value.is_array()) {
        if (value.empty()) return std::string(EMPTY_MARK);
        std::string out;
        for (const auto& element : value) {
            if (!out.empty()) out += "; ";
            // Elements inherit the field name, so a list stored under a key ending in "_date" is
            // shown as dates.
            out += render(element, field, w);
        }
        return out;
    }
    // Booleans must be taken before json_scalar, which would turn them into "true" or "false".
    if (value.is_boolean()) return w(value.get<bool>() ? "да" : "нет");
    // The key decides what is a date, not the look of the value: under "birth_date", "2024-03-07"
    // is shown as 07.03.2024.
    if (ends_with(field, "_date")) return display_date(json_scalar(value));
    return render_code(json_scalar(value), w);
}

}  // namespace

std::string format_history_details(const nlohmann::ordered_json& record, const WordTranslator& words) {
    return render(record, "", DetailsWords{&words});
}

std::string format_history_details(const std::string& stored, const WordTranslator& words) {
    // A restored database is outside input: details nested too deep show as their text.
    nlohmann::ordered_json parsed;
    try {
        parsed = read_json<nlohmann::ordered_json>(stored, JSON_DATA_MAX_BYTES);
    } catch (const nlohmann::json::exception&) {
        // Text that cannot be read as JSON is shown as stored, so a plain note still appears in
        // the history.
        return stored.empty() ? std::string(EMPTY_MARK) : stored;
    }
    return format_history_details(parsed, words);
}

std::string format_history_details(const Value& stored, const WordTranslator& words) {
    if (const auto* s = std::get_if<std::string>(&stored)) return format_history_details(*s, words);
    // Numbers are wrapped as JSON to take the same path as parsed ones; a real 12 is shown as
    // "12.0".
    if (const auto* i = std::get_if<std::int64_t>(&stored))
        return format_history_details(nlohmann::ordered_json(*i), words);
    if (const auto* d = std::get_if<double>(&stored))
        return format_history_details(nlohmann::ordered_json(*d), words);
    return std::string(EMPTY_MARK);
}

// Text that holds no date gives the dash, whereas display_date would show it unchanged. Below 24
// months only months are given; 43 months become 43 / 12 = 3 years and 43 % 12 = 7 months.
std::string age_text(const Value& birth_date) {
    if (is_empty_value(birth_date)) return std::string(EMPTY_MARK);
    const auto birth = leading_date(cell_text(birth_date));
    if (!birth) return std::string(EMPTY_MARK);
    const QDate today = clock::local_now().date();
    // A birth date after today counts as 0 months.
    const int months = std::max(whole_months(*birth, today), 0);
    if (months < 24) return std::to_string(months) + " мес.";
    return std::to_string(months / 12) + " г. " + std::to_string(months % 12) + " мес.";
}

std::string lactation_days(const Value& last_calving_date) {
    if (is_empty_value(last_calving_date)) return std::string(EMPTY_MARK);
    const auto calving = leading_date(cell_text(last_calving_date));
    if (!calving) return std::string(EMPTY_MARK);
    // daysTo is negative for a calving date in the future; the line below raises that to 0.
    const qint64 days = calving->daysTo(clock::local_now().date());
    return std::to_string(std::max<qint64>(days, 0));
}

// Starts without rows. A given parent owns and deletes the table; without one that is up to the
// caller.
QTableWidget* table(const QStringList& headers, QWidget* parent) {
    auto* t = new QTableWidget(0, static_cast<int>(headers.size()), parent);
    t->setHorizontalHeaderLabels(headers);
    apply_table_look(t);
    t->setAlternatingRowColors(true);
    return t;
}

void fill_table(QTableWidget* t, const std::vector<std::vector<Value>>& rows) {
    std::vector<QStringList> texts;
    texts.reserve(rows.size());
    for (const auto& row : rows) {
        QStringList& cells = texts.emplace_back();
        cells.reserve(static_cast<qsizetype>(row.size()));
        for (const Value& value : row) cells.append(QString::fromStdString(cell_text(value)));
    }
    // With sorting on, QTableWidget moves a row as soon as its sort cell is set, and the remaining
    // cells would land in other rows.
    t->setSortingEnabled(false);
    set_table_cells(t, texts);
    t->setSortingEnabled(true);
}

}  // namespace korvella
