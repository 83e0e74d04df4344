#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>

namespace korvella {

enum class LogLevel { Info, Warning, Error };

inline constexpr std::uintmax_t LOG_MAX_BYTES = 2'000'000;
inline constexpr int LOG_BACKUP_COUNT = 5;

// Attaches the rotating file writer on logs/korvella305.log (once; a second call adds nothing).
void configure_logging();
// Same, on an explicit file (tests).
void configure_logging_to(const std::filesystem::path& file, std::uintmax_t max_bytes = LOG_MAX_BYTES);
// Detaches the writer (tests).
void reset_logging();

void log_message(LogLevel level, const std::string& message);
inline void log_info(const std::string& message) { log_message(LogLevel::Info, message); }
inline void log_warning(const std::string& message) { log_message(LogLevel::Warning, message); }
// Writes the message, then the trace lines of the error.
void log_error(const std::string& message, const std::exception* error = nullptr);
void log_error(const std::string& message, std::exception_ptr error);

}  // namespace korvella
