#pragma once

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string_view>

namespace korvella::server {

// An outside request that cannot be used: `status` is the HTTP answer, the text is Russian.
class Refusal : public std::runtime_error {
  public:
    Refusal(int status, const std::string& message) : std::runtime_error(message), status_(status) {}
    int status() const { return status_; }

  private:
    int status_;
};

inline constexpr const char* BAD_JSON = "Запрос не является корректным JSON";

// Deepest nesting of arrays and objects in `text`, counted without parsing; strings are skipped.
int json_nesting_depth(std::string_view text);

// The JSON of a request body; Refusal 400 for text that is not JSON or is nested deeper than
// `max_depth`, which keeps a hostile body from exhausting the stack of whoever walks it later.
nlohmann::json parse_request_json(std::string_view text, int max_depth);

}  // namespace korvella::server
