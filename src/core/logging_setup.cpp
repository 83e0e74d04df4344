/*
 * Writes timestamped log lines to one file and rotates it by size. All logging calls end in
 * log_message, which formats the line and hands it to a single process-wide writer under a mutex.
 * Until a configure call attaches that writer, and again after a reset, lines are dropped
 * silently. Errors are first expanded into a text trace that includes their nested causes.
 */
#include "core/logging_setup.h"

#include <QDateTime>
#include <fstream>
#include <mutex>
#include <optional>
#include <typeinfo>

#include "core/paths.h"

namespace korvella {
namespace fs = std::filesystem;

namespace {

const char* level_name(LogLevel level) {
    switch (level) {
        case LogLevel::Info: return "INFO";
        case LogLevel::Warning: return "WARNING";
        case LogLevel::Error: return "ERROR";
    }
    return "INFO";
}

// Renames the file to .1 and moves older copies up before a line would reach the size limit.
class RotatingFile {
public:
    RotatingFile(fs::path file, std::uintmax_t max_bytes) : file_(std::move(file)), max_bytes_(max_bytes) {}

    void write(const std::string& record) {
        std::error_code ec;
        const auto size = fs::exists(file_, ec) ? fs::file_size(file_, ec) : 0;
        // Rotation happens before the write, so a record is never split over two files. With a
        // limit of 100 and 60 bytes present, a 40-byte record rotates and a 39-byte one is
        // appended. An empty file isn't rotated, so a record above the limit is still written
        // whole. If the size can't be read, the record is simply appended.
        if (!ec && size > 0 && size + record.size() >= max_bytes_) rotate();
        std::ofstream out(file_, std::ios::binary | std::ios::app);
        out << record;
    }

private:
    void rotate() {
        std::error_code ec;
        fs::remove(backup(LOG_BACKUP_COUNT), ec);
        // Works from the oldest copy down so that each target name is already vacant: .5 is
        // removed, .4 becomes .5, and so on to .1 becoming .2. Going upwards would overwrite
        // copies not yet moved.
        for (int i = LOG_BACKUP_COUNT - 1; i >= 1; --i)
            if (fs::exists(backup(i), ec)) fs::rename(backup(i), backup(i + 1), ec);
        fs::rename(file_, backup(1), ec);
    }
    fs::path backup(int n) const { return fs::path(file_.string() + "." + std::to_string(n)); }

    fs::path file_;
    std::uintmax_t max_bytes_;
};

std::mutex g_mutex;
std::optional<RotatingFile> g_writer;

// Follows std::throw_with_nested chains by recursion, outermost error first. rethrow_if_nested
// does nothing when there is no inner error, which ends the recursion.
std::string describe(const std::exception& e) {
    std::string out = "Traceback (most recent error last):\n  ";
    out += typeid(e).name();
    out += ": ";
    out += e.what();
    try {
        std::rethrow_if_nested(e);
    } catch (const std::exception& inner) {
        out += "\n  caused by ";
        out += describe(inner);
    } catch (...) {
    }
    return out;
}

}  // namespace

void configure_logging_to(const fs::path& file, std::uintmax_t max_bytes) {
    std::lock_guard lock(g_mutex);
    // The first file stays in use even if a later call names another one; reset_logging must come
    // in between to change it.
    if (g_writer) return;
    if (file.has_parent_path()) fs::create_directories(file.parent_path());
    // The file exists from the start, even before the first line.
    std::ofstream(file, std::ios::binary | std::ios::app).flush();
    g_writer.emplace(file, max_bytes);
}

void configure_logging() {
    ensure_directories();
    configure_logging_to(logs_dir() / "korvella305.log");
}

void reset_logging() {
    std::lock_guard lock(g_mutex);
    g_writer.reset();
}

void log_message(LogLevel level, const std::string& message) {
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss,zzz"));
    std::string line = stamp.toStdString() + " | " + level_name(level) + " | root | " + message + "\n";
    std::lock_guard lock(g_mutex);
    if (g_writer) g_writer->write(line);
}

void log_error(const std::string& message, const std::exception* error) {
    log_message(LogLevel::Error, error ? message + "\n" + describe(*error) : message);
}

void log_error(const std::string& message, std::exception_ptr error) {
    // A null exception_ptr must not reach rethrow_exception. The cast selects the pointer
    // overload, which logs the message alone.
    if (!error) return log_error(message, static_cast<const std::exception*>(nullptr));
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        log_error(message, &e);
    } catch (...) {
        log_message(LogLevel::Error, message + "\nTraceback (most recent error last):\n  unknown error");
    }
}

}  // namespace korvella
