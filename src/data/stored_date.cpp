/*
 * Turns stored date text into QDate and back, and counts whole months between dates. Both readers
 * share one hand-written parser and then let QDate refuse days that do not exist, such as
 * 2023-02-30; they differ only in returning nothing or throwing.
 */
#include "data/stored_date.h"

#include <cstdio>
#include <stdexcept>

namespace korvella {

namespace {

bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }

// Reads 1..max_digits digits at `pos`; -1 when there are none or too many.
int read_number(std::string_view text, std::size_t& pos, std::size_t min_digits, std::size_t max_digits) {
    const std::size_t start = pos;
    int value = 0;
    while (pos < text.size() && is_digit(text[pos])) {
        value = value * 10 + (text[pos] - '0');
        ++pos;
        // Stopping at the first digit over the limit also keeps value from overflowing on a long
        // run of digits.
        if (pos - start > max_digits) return -1;
    }
    return pos - start < min_digits ? -1 : value;
}

// False for a text outside the grammar.
bool split(std::string_view text, int& year, int& month, int& day) {
    std::size_t pos = 0;
    year = read_number(text, pos, 4, 4);
    if (year < 0 || pos >= text.size() || text[pos++] != '-') return false;
    month = read_number(text, pos, 1, 2);
    if (month < 0 || pos >= text.size() || text[pos++] != '-') return false;
    day = read_number(text, pos, 1, 2);
    // Text left after the day is refused, so a timestamp must be cut to its date first.
    return day >= 0 && pos == text.size();
}

}  // namespace

std::optional<QDate> read_stored_date(std::string_view text) {
    int year = 0, month = 0, day = 0;
    if (!split(text, year, month, day)) return std::nullopt;
    const QDate date(year, month, day);
    if (!date.isValid()) return std::nullopt;
    return date;
}

QDate stored_date(std::string_view text) {
    int year = 0, month = 0, day = 0;
    if (!split(text, year, month, day))
        throw std::invalid_argument("Неверный формат даты: " + std::string(text));
    const QDate date(year, month, day);
    if (!date.isValid()) throw std::invalid_argument("Несуществующая дата: " + std::string(text));
    return date;
}

std::string format_stored_date(const QDate& date) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", date.year(), date.month(), date.day());
    return buf;
}

int whole_months(const QDate& birth, const QDate& day) {
    int months = 12 * (day.year() - birth.year()) + (day.month() - birth.month());
    // From 2023-01-31 to 2023-02-28 the difference is 1, but day 28 is before 31, so the result is
    // 0.
    if (day.day() < birth.day()) --months;
    return months;
}

}  // namespace korvella
