#pragma once

#include <QDate>
#include <stdexcept>
#include <string>

namespace korvella {

// A herd rule the user broke; the message is Russian and shown unchanged.
class DomainError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// "YYYY-M-D" with one- or two-digit month and day. Throws std::invalid_argument (not a
// DomainError) for any other text or an impossible date.
QDate parse_date(const std::string& text);
// Today's local date "YYYY-MM-DD" from the program's clock.
std::string today_iso();
// The stored form "YYYY-MM-DD" of a date text that parse_date accepts ("2024-6-1" too).
std::string stored_form(const std::string& text);
// "YYYY-MM-DD" of a date.
std::string iso_date(const QDate& date);
// The ISO date `days` calendar days after `iso`.
std::string add_days(const std::string& iso, int days);

}  // namespace korvella
