#include "core/clock.h"

#include <atomic>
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
    if (!t.isValid()) t = QDateTime(QDate::fromString(s, Qt::ISODate), QTime(12, 0));
    pin(t);
}

}  // namespace korvella::clock
