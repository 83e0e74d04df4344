#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

namespace korvella {

// An address the program may talk to: https, or plain http only to this computer written as
// localhost, 127.0.0.1 or [::1]. The host is judged as written, not as libcurl would rewrite it
// (2130706433, 127.1 and 0x7f.0.0.1 all mean 127.0.0.1 to it). Anything else, an address without a
// scheme included, is refused.
bool is_secure_address(const std::string& url);

// A transfer that did not complete: no connection, a time-out, a TLS failure, an abort, a body
// past the cap. The text is libcurl's description (English), meant for logs.
class HttpError : public std::runtime_error {
  public:
    enum class Kind { Transport, Timeout, Aborted, RedirectRefused, TooLarge };
    HttpError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const { return kind_; }

  private:
    Kind kind_;
};

struct HttpResponse {
    long status = 0;
    std::string body;
};

using HttpHeaders = std::map<std::string, std::string>;

// Called during a transfer with the bytes received so far and the announced total (0 when
// unknown); returning false aborts the transfer with HttpError::Kind::Aborted.
using HttpProgress = std::function<bool(std::uint64_t received, std::uint64_t total)>;
// Receives the body of a streaming GET piece by piece, as it arrives.
using HttpSink = std::function<void(std::string_view chunk)>;

struct HttpOptions {
    // Whole transfer for get/post; the connection phase only for get_stream.
    std::chrono::milliseconds timeout{30000};
    // Longest silence while the body of a streaming GET arrives.
    std::chrono::milliseconds read_timeout{120000};
    // Redirects are followed only to addresses that pass is_secure_address, at most 5 of them.
    bool follow_redirects = false;
    // The most body bytes read from a response (a stream included); a longer body ends the
    // transfer with HttpError::Kind::TooLarge, so a server that never stops cannot exhaust memory.
    // 0: no cap.
    std::uint64_t max_body_bytes = 0;
    HttpProgress progress;
};

// The program's one HTTP client (libcurl). TLS certificates and host names are always verified.
// A status of 400 or more is a response, not an error; only failed transfers throw HttpError.
class HttpClient {
  public:
    virtual ~HttpClient() = default;

    virtual HttpResponse get(const std::string& url, const HttpOptions& options = {});
    // `sink` sees only the body of the final response; returns it with an empty body.
    virtual HttpResponse get_stream(const std::string& url, const HttpSink& sink,
                                    const HttpOptions& options = {});
    // POST of a JSON body; "Content-Type: application/json" unless `headers` names another.
    virtual HttpResponse post_json(const std::string& url, const std::string& body,
                                   const HttpHeaders& headers, const HttpOptions& options = {});
};

}  // namespace korvella
