#include "domain/common.h"

#include <regex>

#include "core/clock.h"

namespace korvella {

QDate parse_date(const std::string& text) {
    static const std::regex pattern(R"(^(\d{4})-(\d{1,2})-(\d{1,2})$)");
    std::smatch m;
    if (!std::regex_match(text, m, pattern)) throw std::invalid_argument("Неверный формат даты: " + text);
    const QDate date(std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]));
    if (!date.isValid()) throw std::invalid_argument("Несуществующая дата: " + text);
    return date;
}

std::string today_iso() { return clock::today_iso(); }

std::string iso_date(const QDate& date) { return date.toString(Qt::ISODate).toStdString(); }

std::string stored_form(const std::string& text) { return iso_date(parse_date(text)); }

std::string add_days(const std::string& iso, int days) { return iso_date(parse_date(iso).addDays(days)); }

}  // namespace korvella
