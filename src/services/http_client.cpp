/*
 * Runs HTTP requests through libcurl, with redirects followed by hand so that each target is
 * judged before it is contacted. The public methods fill a Request and pass it to perform, which
 * calls perform_once for each hop until a response carries no target to follow. During a hop,
 * libcurl calls on_data and on_progress, which share a Transfer: they record there why they
 * stopped the transfer, and perform_once turns that record into an exception once libcurl has
 * returned. is_secure_address, also open to callers, compares the address as written with
 * libcurl's own reading of it.
 */
#include "services/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <memory>
#include <mutex>

#include "core/text.h"

namespace korvella {

namespace {

// The hop counter in perform starts at 0, so five redirects are followed and a sixth throws; one
// call makes at most six requests.
constexpr int MAX_REDIRECTS = 5;

// Both perform_once and is_secure_address call this, as either may be the first to use libcurl.
// call_once keeps two threads from initialising it together.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlUrl {
    CURLU* handle = curl_url();
    ~CurlUrl() { curl_url_cleanup(handle); }
    // Gives an empty string both for a part the address lacks and for a failed lookup. libcurl
    // allocates the text, so it is copied and then released with curl_free.
    std::string part(CURLUPart which) const {
        char* text = nullptr;
        if (curl_url_get(handle, which, &text, 0) != CURLUE_OK || text == nullptr) return {};
        std::string result(text);
        curl_free(text);
        return result;
    }
};

using Clock = std::chrono::steady_clock;

// State shared with libcurl's callbacks during one request.
struct Transfer {
    CURL* curl = nullptr;
    const HttpOptions* options = nullptr;
    const HttpSink* sink = nullptr;
    std::string body;
    // Counted apart from body.size(), because streamed pieces and the bodies of followed redirects
    // count against the cap but are not stored. Each hop has its own Transfer and so starts again
    // from 0.
    std::uint64_t body_bytes = 0;
    bool too_large = false;
    bool streaming = false;
    std::uint64_t last_received = 0;
    // Set when the Transfer is created, so for a stream the connection and the wait for the first
    // byte count as silence too.
    Clock::time_point last_data = Clock::now();
    bool read_timed_out = false;
    bool aborted = false;
    // Holds an exception from the sink or the progress callback, since C++ exceptions must not
    // pass through libcurl's C code.
    std::exception_ptr sink_error;

    // When redirects are not followed, a 3xx response is the final answer and its body is kept.
    bool is_redirect_being_followed() const {
        if (!options->follow_redirects) return false;
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        return status >= 300 && status < 400;
    }
};

// libcurl ends the transfer when the returned count differs from the bytes it offered. With a cap
// of 100 and pieces of 60 and 50 bytes, the second brings the total to 110 and is refused whole,
// though a sink has already received the first 60.
std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    t->body_bytes += bytes;
    if (t->options->max_body_bytes > 0 && t->body_bytes > t->options->max_body_bytes) {
        t->too_large = true;
        return 0;
    }
    if (t->is_redirect_being_followed()) return bytes;  // the body of a redirect is not the answer
    try {
        if (t->sink != nullptr) {
            if (bytes > 0) (*t->sink)(std::string_view(data, bytes));
        } else {
            t->body.append(data, bytes);
        }
    } catch (...) {
        t->sink_error = std::current_exception();
        return 0;  // makes libcurl stop with a write error; the exception is rethrown afterwards
    }
    return bytes;
}

// A non-zero result makes libcurl abort. libcurl calls this even while no data arrives, which is
// what lets a silent stream be noticed.
int on_progress(void* user, curl_off_t total, curl_off_t received, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    const auto now = Clock::now();
    if (static_cast<std::uint64_t>(received) != t->last_received) {
        t->last_received = static_cast<std::uint64_t>(received);
        t->last_data = now;
    } else if (t->streaming && now - t->last_data > t->options->read_timeout) {
        t->read_timed_out = true;
        return 1;
    }
    if (t->options->progress) {
        // Starts as false so that a callback that throws also stops the transfer; its exception is
        // then rethrown in preference to the Aborted error.
        bool go_on = false;
        try {
            go_on =
                t->options->progress(static_cast<std::uint64_t>(received), static_cast<std::uint64_t>(total));
        } catch (...) {
            t->sink_error = std::current_exception();
        }
        if (!go_on) {
            t->aborted = true;
            return 1;
        }
    }
    return 0;
}

struct CurlList {
    curl_slist* list = nullptr;
    ~CurlList() { curl_slist_free_all(list); }
    void add(const std::string& line) {
        // On failure curl_slist_append returns null and leaves the old list intact, so `list` is
        // replaced only after the check and the destructor can still free it.
        curl_slist* grown = curl_slist_append(list, line.c_str());
        if (grown == nullptr) throw std::bad_alloc();
        list = grown;
    }
};

// The pointers borrow the caller's objects, which must live until perform returns. A non-null body
// makes the request a POST, and headers are read only in that case.
struct Request {
    std::string url;
    const std::string* body = nullptr;
    const HttpHeaders* headers = nullptr;
    const HttpSink* sink = nullptr;
    bool streaming = false;
};

[[noreturn]] void throw_transfer_error(CURLcode code, const Transfer& t, const char* detail) {
    std::string message = curl_easy_strerror(code);
    if (detail[0] != '\0') message += ": " + std::string(detail);
    // The flags are looked at before the code, because libcurl reports a stop made by a callback
    // only as a general write or callback error.
    if (t.read_timed_out)
        throw HttpError(HttpError::Kind::Timeout, "No data received within the read time-out");
    if (t.aborted) throw HttpError(HttpError::Kind::Aborted, "Transfer aborted");
    if (t.too_large || code == CURLE_FILESIZE_EXCEEDED)
        throw HttpError(HttpError::Kind::TooLarge,
                        "Response body larger than " + std::to_string(t.options->max_body_bytes) + " bytes");
    if (code == CURLE_OPERATION_TIMEDOUT) throw HttpError(HttpError::Kind::Timeout, message);
    throw HttpError(HttpError::Kind::Transport, message);
}

// Where a redirect leads: the target as libcurl resolved it, and the Location header as the
// server wrote it.
struct Redirect {
    std::string resolved;
    std::string written;
};

// One request without following redirects; `redirect` receives its target, if any.
HttpResponse perform_once(const Request& r, const HttpOptions& options, Redirect& redirect) {
    global_init();
    // The handle is owned here so that it is released on each path out, the throwing ones
    // included.
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) throw HttpError(HttpError::Kind::Transport, "Cannot start an HTTP transfer");
    CURL* c = curl.get();

    Transfer t;
    t.curl = c;
    t.options = &options;
    t.sink = r.sink;
    t.streaming = r.streaming;
    char error_text[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(c, CURLOPT_URL, r.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // If libcurl followed redirects itself, it would contact a target before redirect_allowed had
    // judged it.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals for time-outs, which is unsafe in a program with several
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_data);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    // Progress calls are off by default; without this line neither the silence limit nor the
    // caller's abort would work.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    const long timeout_ms = static_cast<long>(options.timeout.count());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
    // A stream gets no limit on its whole duration, as a long download is legitimate; on_progress
    // limits its silence instead.
    if (!r.streaming) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeout_ms);
    // Refused at once when the announced length is past the cap; on_data counts the rest.
    if (options.max_body_bytes > 0)
        curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_body_bytes));

    CurlList headers;
    if (r.body != nullptr) {
        bool has_type = false;
        for (const auto& [name, value] : *r.headers) {
            // Header names ignore case, so a caller's "content-type" also suppresses the default
            // added below.
            has_type = has_type || lower_ascii(name) == "content-type";
            headers.add(name + ": " + value);
        }
        if (!has_type) headers.add("Content-Type: application/json");
        headers.add("Expect:");  // no 1-second wait for "100 Continue" on large bodies
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.list);
        // With the size given, a body containing zero bytes is sent whole instead of being
        // measured as a C string. libcurl does not copy the POSTFIELDS data, so the body must stay
        // alive during the transfer.
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body->size()));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, r.body->data());
    }

    const CURLcode code = curl_easy_perform(c);
    // Must come before the check of `code`, which would replace the callback's own exception with
    // a transport error.
    if (t.sink_error) std::rethrow_exception(t.sink_error);
    if (code != CURLE_OK) throw_transfer_error(code, t, error_text);

    HttpResponse response;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
    response.body = std::move(t.body);
    char* resolved = nullptr;
    // Clears the target left by the previous hop; otherwise perform would take a final 200
    // response for another redirect.
    redirect = {};
    if (response.status >= 300 && response.status < 400 &&
        curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &resolved) == CURLE_OK && resolved != nullptr) {
        redirect.resolved = resolved;
        curl_header* header = nullptr;
        if (curl_easy_header(c, "Location", 0, CURLH_HEADER, -1, &header) == CURLHE_OK && header != nullptr)
            redirect.written = trimmed(header->value);
    }
    return response;
}

// The scheme of an absolute address ("http", "https", ...), empty for a relative one.
std::string_view scheme_of(std::string_view url) {
    const std::size_t colon = url.find("://");
    if (colon == std::string_view::npos || colon == 0) return {};
    const std::string_view scheme = url.substr(0, colon);
    // A relative target may hold a whole address in its query. The text before the first "://"
    // then contains characters such as "/" or "?", fails this test, and the target is rightly
    // taken as relative.
    const bool well_formed = std::all_of(scheme.begin(), scheme.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    });
    return well_formed && std::isalpha(static_cast<unsigned char>(scheme[0])) ? scheme : std::string_view();
}

// The part between "scheme://" and the path, query or fragment, as written.
std::string written_authority(const std::string& url, std::size_t scheme_length) {
    // The 3 skips "://": for scheme "http" the authority starts at position 7. A port stays in the
    // result, as in "localhost:8080".
    const std::size_t start = scheme_length + 3;
    const std::size_t end = url.find_first_of("/?#", start);
    return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// A redirect is judged by the address the server wrote, as a first request would be; a target
// without a host of its own ("/elsewhere") stays on the host already judged.
bool redirect_allowed(const Redirect& redirect, const std::string& from) {
    if (!is_secure_address(redirect.resolved)) return false;
    const std::string& written = redirect.written;
    // A target that starts with two slashes names a host but no scheme, so it takes the scheme of
    // the address it came from before being judged.
    if (written.starts_with("//")) return is_secure_address(std::string(scheme_of(from)) + ":" + written);
    if (!scheme_of(written).empty()) return is_secure_address(written);
    return true;
}

HttpResponse perform(Request r, const HttpOptions& options) {
    Redirect redirect;
    for (int hop = 0;; ++hop) {
        HttpResponse response = perform_once(r, options, redirect);
        // The target is empty both for a response outside 3xx and for a 3xx without a usable
        // Location; either one is returned as the answer.
        if (!options.follow_redirects || redirect.resolved.empty()) return response;
        if (hop == MAX_REDIRECTS) throw HttpError(HttpError::Kind::RedirectRefused, "Too many redirects");
        if (!redirect_allowed(redirect, r.url)) {
            throw HttpError(HttpError::Kind::RedirectRefused, "Redirect to an insecure address refused");
        }
        r.url = redirect.resolved;
        // As browsers do: 301, 302 and 303 turn a POST into a GET; 307 and 308 repeat it.
        if (r.body != nullptr && response.status != 307 && response.status != 308) {
            // Dropping the body is enough to make the next hop a GET, since perform_once reads the
            // headers only together with a body.
            r.body = nullptr;
        }
    }
}

}  // namespace

bool is_secure_address(const std::string& url) {
    global_init();
    CurlUrl parsed;
    if (parsed.handle == nullptr || curl_url_set(parsed.handle, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        return false;
    }
    const std::string scheme = lower_ascii(std::string(scheme_of(url)));
    const std::string host = lower_ascii(parsed.part(CURLUPART_HOST));
    // The scheme as written must equal the one libcurl parsed, so an address that libcurl reads
    // more leniently than scheme_of is refused.
    if (host.empty() || scheme != lower_ascii(parsed.part(CURLUPART_SCHEME))) return false;
    if (scheme == "https") return true;
    if (scheme != "http") return false;
    const std::string authority = lower_ascii(written_authority(url, scheme.size()));
    if (authority.find('@') != std::string::npos) return false;  // a user name hides the host
    // An IPv6 host contains colons, so it is cut after its "]" instead: "[::1]:8080" gives
    // "[::1]". Without a closing bracket, npos + 1 wraps to 0, and the empty host is refused
    // below.
    const std::string written_host = authority.starts_with('[')
                                         ? authority.substr(0, authority.find(']') + 1)
                                         : authority.substr(0, authority.find(':'));
    const bool local = written_host == "localhost" || written_host == "127.0.0.1" || written_host == "[::1]";
    return local && written_host == host;
}

HttpResponse HttpClient::get(const std::string& url, const HttpOptions& options) {
    Request r;
    r.url = url;
    return perform(std::move(r), options);
}

HttpResponse HttpClient::get_stream(const std::string& url, const HttpSink& sink,
                                    const HttpOptions& options) {
    Request r;
    r.url = url;
    // Keeping the address of the sink is enough, because perform finishes the whole transfer
    // before this method returns.
    r.sink = &sink;
    r.streaming = true;
    return perform(std::move(r), options);
}

HttpResponse HttpClient::post_json(const std::string& url, const std::string& body,
                                   const HttpHeaders& headers, const HttpOptions& options) {
    Request r;
    r.url = url;
    r.body = &body;
    r.headers = &headers;
    return perform(std::move(r), options);
}

}  // namespace korvella
