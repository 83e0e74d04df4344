/*
 * Supplies the current local time, which can be replaced by a fixed value, and derives date texts
 * and file stamps from it. Those texts take their time from local_now, which returns the pinned
 * value if there is one. file_stamp also remembers the last stamp it gave out, under a lock of its
 * own, so that stamps keep rising.
 */
#include "core/clock.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>

namespace korvella::clock {
namespace {

std::mutex g_mutex;
std::optional<QDateTime> g_pinned;

}  // namespace

QDateTime local_now() {
    {
        std::lock_guard lock(g_mutex);
        if (g_pinned) return *g_pinned;
    }
    return QDateTime::currentDateTime();
}

void pin(const QDateTime& local_time) {
    std::lock_guard lock(g_mutex);
    g_pinned = local_time;
}

void unpin() {
    std::lock_guard lock(g_mutex);
    g_pinned.reset();
}

std::string today_iso() { return local_now().date().toString(Qt::ISODate).toStdString(); }

std::string now_timestamp() {
    return local_now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
}

Pinned::Pinned(const std::string& text) {
    const QString s = QString::fromStdString(text);
    QDateTime t = QDateTime::fromString(s, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // A text that is not a full timestamp is read as a date and set to noon, so "2024-03-05" pins
    // 12:00 on that day.
    if (!t.isValid()) t = QDateTime(QDate::fromString(s, Qt::ISODate), QTime(12, 0));
    pin(t);
}

std::string file_stamp() {
    static std::mutex mutex;
    static std::int64_t last = 0;
    using namespace std::chrono;
    // The program's clock gives the time to the millisecond; the system clock adds the microseconds.
    const auto sub_ms = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count() % 1000;
    std::int64_t micros = local_now().toMSecsSinceEpoch() * 1000 + sub_ms;
    {
        std::lock_guard lock(mutex);
        // A pinned clock, or one that was set back, could repeat a stamp. With last at 5000 and
        // micros at 4200, the result is 5001.
        if (micros <= last) micros = last + 1;
        last = micros;
    }
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(micros / 1000);
    char fraction[8];
    std::snprintf(fraction, sizeof(fraction), "%06lld", static_cast<long long>(micros % 1000000));
    return at.toString(QStringLiteral("yyyyMMdd_HHmmss_")).toStdString() + fraction;
}

}  // namespace korvella::clock
