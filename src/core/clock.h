#pragma once

#include <QDateTime>
#include <optional>
#include <string>

namespace korvella::clock {

// The one clock of the program. Tests pin it to a fixed local time; nothing else reads the
// system time for a date rule.
QDateTime local_now();
void pin(const QDateTime& local_time);
void unpin();

// "YYYY-MM-DD" of the clock's current day.
std::string today_iso();
// "YYYY-MM-DD HH:MM:SS" of the clock's current local time.
std::string now_timestamp();
// Local time as YYYYMMDD_HHMMSS_ffffff for file names; never the same twice in one process.
std::string file_stamp();

// Keeps the clock pinned for the lifetime of the object.
class Pinned {
public:
    explicit Pinned(const QDateTime& local_time) { pin(local_time); }
    explicit Pinned(const std::string& iso_date_or_timestamp);
    ~Pinned() { unpin(); }
    Pinned(const Pinned&) = delete;
    Pinned& operator=(const Pinned&) = delete;
};

}  // namespace korvella::clock
