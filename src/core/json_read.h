#pragma once

#include <cstddef>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace korvella {

// The deepest nesting of arrays and objects any JSON of the program may have. nlohmann copies,
// compares and prints values recursively, so a deeper value could overflow the stack.
inline constexpr std::size_t JSON_MAX_DEPTH = 64;
// Settings files, backup manifests and headers, the restore journal, update manifests: a few
// hundred bytes as the program writes them.
inline constexpr std::size_t JSON_DOCUMENT_MAX_BYTES = std::size_t{1} << 20;
// Sync answers (lists of phone commands) and outbox payloads (a snapshot of the whole herd).
inline constexpr std::size_t JSON_DATA_MAX_BYTES = std::size_t{64} << 20;

// JSON refused for its size or depth, before any value is built. It is a nlohmann exception, so a
// caller that refuses invalid JSON with its own message refuses this input the same way; its
// message is Russian.
class JsonLimitError : public nlohmann::json::exception {
  public:
    explicit JsonLimitError(const std::string& message);
};

// The one way the program reads JSON it did not just build itself. Text longer than `max_bytes` or
// nested deeper than JSON_MAX_DEPTH throws JsonLimitError; text that is not exactly one JSON value
// with optional white space around it (a NUL byte, which nlohmann takes for the end, included)
// throws nlohmann's parse_error.
template <class Json = nlohmann::json>
Json read_json(std::string_view text, std::size_t max_bytes = JSON_DOCUMENT_MAX_BYTES);

// A JSON file on disk: read_regular_file (its std::runtime_error for a file that cannot be read,
// is no regular file or is too large), then read_json.
template <class Json = nlohmann::json>
Json read_json_file(const std::filesystem::path& file, std::size_t max_bytes = JSON_DOCUMENT_MAX_BYTES);

extern template nlohmann::json read_json<nlohmann::json>(std::string_view, std::size_t);
extern template nlohmann::ordered_json read_json<nlohmann::ordered_json>(std::string_view, std::size_t);
extern template nlohmann::json read_json_file<nlohmann::json>(const std::filesystem::path&, std::size_t);
extern template nlohmann::ordered_json read_json_file<nlohmann::ordered_json>(const std::filesystem::path&,
                                                                              std::size_t);

}  // namespace korvella
