/*
 * Steers a headless Chromium through chromedriver's WebDriver protocol, which is JSON over HTTP on
 * a local port. The constructor starts the driver, waits until it answers and opens a session; the
 * destructor undoes this in reverse. Requests all pass through call(), which turns failures into
 * exceptions, and most page work is JavaScript sent by script(). Pages draw themselves at their
 * own pace, so find() and wait_text() ask repeatedly until a deadline, and on_element() repeats an
 * action whose element was replaced.
 */
#include "webdriver.h"

#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <thread>

#include "core/base64.h"

extern char** environ;

namespace korvella::testing {
namespace {

constexpr const char* CHROMIUM = "/usr/bin/chromium";
constexpr const char* CHROMEDRIVER = "/usr/bin/chromedriver";
// The member name under which the WebDriver standard returns a reference to an element.
constexpr const char* ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf";

// The address is zeroed, so bind gets port 0 and the system picks a free one, which getsockname
// then reads back. The socket is closed because chromedriver has to bind that port itself.
int free_port() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
        ::close(s);
        throw std::runtime_error("no free port for chromedriver");
    }
    ::close(s);
    return ntohs(a.sin_port);
}

}  // namespace

// Both programs must be there and executable; ask before making a Browser.
bool Browser::available() { return ::access(CHROMIUM, X_OK) == 0 && ::access(CHROMEDRIVER, X_OK) == 0; }

Browser::Browser(int width, int height) {
    const int port = free_port();
    std::string port_arg = "--port=" + std::to_string(port);
    std::string driver = CHROMEDRIVER;
    // posix_spawn takes writable char pointers, so the texts live in local strings that outlast
    // the call; the null pointer ends the list.
    char* argv[] = {driver.data(), port_arg.data(), nullptr};
    if (::posix_spawn(&driver_, CHROMEDRIVER, nullptr, nullptr, argv, environ) != 0)
        throw std::runtime_error("chromedriver cannot be started");
    client_ = std::make_unique<httplib::Client>("127.0.0.1", port);
    client_->set_read_timeout(30, 0);
    // Spawning returns before the driver listens. This asks up to 200 times with 25 ms between,
    // about 5 seconds; if there is still no answer, opening the session below throws.
    for (int i = 0; i < 200 && !client_->Get("/status"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));

    const nlohmann::json args = {"--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--disable-gpu",
                                 "--no-first-run", "--disable-extensions", "--hide-scrollbars",
                                 "--force-device-scale-factor=1",
                                 "--window-size=" + std::to_string(width) + "," + std::to_string(height)};
    // A phone's screen: the viewport, touch and a mobile browser's layout, one pixel per point.
    const nlohmann::json metrics = {{"width", width}, {"height", height}, {"pixelRatio", 1}, {"touch", true}};
    const nlohmann::json caps = {
        {"capabilities",
         {{"alwaysMatch", {{"browserName", "chrome"}, {"goog:chromeOptions",
                                                             {{"binary", CHROMIUM},
                                                              {"args", args},
                                                              {"mobileEmulation", {{"deviceMetrics", metrics}}}}}}}}}};
    // The id is part of the path of each later request, and a non-empty one tells the destructor
    // there is a session to end.
    session_ = call("POST", "/session", caps).at("sessionId").get<std::string>();
}

Browser::~Browser() {
    // The session is ended while the driver still runs, so that it can close the browser properly.
    // Errors are swallowed because an exception must not leave a destructor.
    if (!session_.empty()) {
        try {
            call("DELETE", "/session/" + session_);
        } catch (const std::exception&) {
            // chromedriver goes below and takes its browser with it.
        }
    }
    // kill() with 0 would signal the caller's whole process group. After the signal, waitpid
    // collects the child so that it does not remain as a zombie.
    if (driver_ > 0) {
        ::kill(driver_, SIGTERM);
        int status = 0;
        ::waitpid(driver_, &status, 0);
    }
}

// A POST with a null body sends {}, since WebDriver expects an object. The answer's "value" member
// is returned, or null when there is none.
nlohmann::json Browser::call(const std::string& method, const std::string& path, const nlohmann::json& body) {
    httplib::Result r = method == "GET"      ? client_->Get(path.c_str())
                        : method == "DELETE" ? client_->Delete(path.c_str())
                                             : client_->Post(path.c_str(), body.is_null() ? "{}" : body.dump(),
                                                             "application/json");
    if (!r) throw std::runtime_error("chromedriver did not answer " + method + " " + path);
    // Parsing without exceptions gives a discarded value for bad JSON; it is no object, so the
    // error below reports it with the raw body. on_element() looks for its words in that message.
    const auto answer = nlohmann::json::parse(r->body, nullptr, false);
    if (r->status != 200 || !answer.is_object())
        throw std::runtime_error("webdriver " + method + " " + path + ": " + std::to_string(r->status) + " " + r->body);
    return answer.value("value", nlohmann::json());
}

void Browser::open(const std::string& url) { call("POST", "/session/" + session_ + "/url", {{"url", url}}); }

std::string Browser::element_path(const std::string& css, std::chrono::milliseconds wait) {
    return "/session/" + session_ + "/element/" + find(css, wait);
}

// The script returns the element in a list, so an empty list means not there yet. The deadline is
// checked after the search, so even a wait of zero looks once.
std::string Browser::find(const std::string& css, std::chrono::milliseconds wait) {
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const auto found = script("const e = document.querySelector(arguments[0]); return e ? [e] : [];", {css});
        if (!found.empty()) return found[0].at(ELEMENT_KEY).get<std::string>();
        if (std::chrono::steady_clock::now() > until) throw std::runtime_error("no element " + css);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Looks through all matches, not just the first, and returns the whole text of the one that
// contains the words. On a timeout the error quotes the page's visible text, to show what was
// there in its place.
std::string Browser::wait_text(const std::string& css, const std::string& text, std::chrono::milliseconds wait) {
    const auto until = std::chrono::steady_clock::now() + wait;
    std::string last;
    for (;;) {
        const auto found = script(
            "for (const e of document.querySelectorAll(arguments[0])) if (e.textContent.includes(arguments[1])) "
            "return e.textContent; return null;",
            {css, text});
        if (found.is_string()) return found.get<std::string>();
        if (std::chrono::steady_clock::now() > until)
            throw std::runtime_error("no " + css + " with \"" + text + "\"; the page: " + this->text("body"));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Looks once without waiting. To check that something is absent, first wait for a sign that the
// page has been drawn, or the answer may come too early.
bool Browser::exists(const std::string& css) {
    return script("return document.querySelector(arguments[0]) !== null;", {css}).get<bool>();
}

// Tries at most four times (attempts 0 to 3), finding the element anew each time because a redraw
// makes the old reference stale. Other errors go straight to the caller. The action may run more
// than once, so it must be able to bear that.
void Browser::on_element(const std::string& css, const std::function<void(const std::string& path)>& act) {
    for (int attempt = 0;; ++attempt) {
        const std::string path = element_path(css, std::chrono::seconds(10));
        try {
            act(path);
            return;
        } catch (const std::runtime_error& e) {
            // The page redrew the element between finding and using it: find it again.
            if (attempt == 3 || std::string(e.what()).find("stale element") == std::string::npos) throw;
        }
    }
}

void Browser::click(const std::string& css) {
    on_element(css, [&](const std::string& path) {
        // As a thumb would, first scroll the element out from under the bottom bar.
        script("document.querySelector(arguments[0]).scrollIntoView({block: 'center'});", {css});
        call("POST", path + "/click", {});
    });
}

// The keys are added to what the field already holds; nothing is cleared first.
void Browser::type(const std::string& css, const std::string& text) {
    on_element(css, [&](const std::string& path) { call("POST", path + "/value", {{"text", text}}); });
}

// Reads the text as displayed, at once; a missing element gives an empty string and no error,
// which lets wait_text() use it while reporting a failure.
std::string Browser::text(const std::string& css) {
    const auto t = script("const e = document.querySelector(arguments[0]); return e ? e.innerText : '';", {css});
    return t.is_string() ? t.get<std::string>() : std::string();
}

// The body is run as the inside of a function: it reads args as arguments[0], arguments[1] and so
// on, and must use return to give a result.
nlohmann::json Browser::script(const std::string& body, const nlohmann::json& args) {
    return call("POST", "/session/" + session_ + "/execute/sync", {{"script", body}, {"args", args}});
}

// A command of Chromium's own, outside the WebDriver standard. The throughputs of -1 set no limit,
// so offline(false) brings back the full connection.
void Browser::offline(bool off) {
    call("POST", "/session/" + session_ + "/chromium/network_conditions",
         {{"network_conditions",
           {{"offline", off}, {"latency", 0}, {"download_throughput", -1}, {"upload_throughput", -1}}}});
}

// The picture arrives as base64 text inside the JSON and is written in binary mode, so that its
// bytes reach the file unchanged.
void Browser::screenshot(const std::filesystem::path& png) {
    const std::string data = call("GET", "/session/" + session_ + "/screenshot").get<std::string>();
    const auto bytes = base64_decode_strict(data);
    if (!bytes) throw std::runtime_error("webdriver screenshot is not base64");
    std::ofstream(png, std::ios::binary) << *bytes;
}

}  // namespace korvella::testing
