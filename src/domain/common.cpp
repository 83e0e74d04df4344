/*
 * Thin date helpers for the domain services: text becomes a QDate in parse_date and returns
 * through iso_date, so add_days("2024-6-1", 30) gives "2024-07-01".
 */
#include "domain/common.h"

#include "core/clock.h"
#include "data/stored_date.h"

namespace korvella {

QDate parse_date(const std::string& text) { return stored_date(text); }

std::string today_iso() { return clock::today_iso(); }

std::string iso_date(const QDate& date) { return date.toString(Qt::ISODate).toStdString(); }

std::string stored_form(const std::string& text) { return iso_date(parse_date(text)); }

std::string add_days(const std::string& iso, int days) { return iso_date(parse_date(iso).addDays(days)); }

}  // namespace korvella
