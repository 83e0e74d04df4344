#pragma once

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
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
// `keep`, when given, is nlohmann's parser callback: what it turns down is checked but not kept.
nlohmann::json parse_request_json(std::string_view text, int max_depth,
                                  const nlohmann::json::parser_callback_t& keep = nullptr);

// The text of the member `key` of the object that `json_text` holds, exactly as written (of a
// repeated key the last, as the parser keeps it); empty when there is none. The scan trusts the
// syntax, so `json_text` must be text that parse_request_json accepted.
std::string_view object_member_text(std::string_view json_text, std::string_view key);

// Whether a Content-Type header names JSON, its parameters (a charset) aside.
bool is_json_content_type(const std::string& value);

// The member `key` of `object` when it is a string; empty otherwise.
std::string string_member(const nlohmann::json& object, const char* key);

}  // namespace korvella::server
