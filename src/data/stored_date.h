#pragma once

#include <QDate>
#include <optional>
#include <string>
#include <string_view>

namespace korvella {

// Dates as the herd records store them: four-digit year, month and day of one or two digits,
// separated by hyphens. The same grammar as the herd services' date parser, without regex cost,
// since the derived facts read thousands of stored dates per call.
std::optional<QDate> read_stored_date(std::string_view text);
// As above, but a text that is no date fails with std::invalid_argument naming it.
QDate stored_date(std::string_view text);
// "YYYY-MM-DD".
std::string format_stored_date(const QDate& date);
// Whole months from `birth` to `day`: a month counts once its day of the month is reached
// (negative when `day` comes first).
int whole_months(const QDate& birth, const QDate& day);

}  // namespace korvella
