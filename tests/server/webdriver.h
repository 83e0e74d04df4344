#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace httplib {
class Client;
}

namespace korvella::testing {

// A headless Chromium driven through chromedriver's W3C WebDriver HTTP protocol: the phone's
// browser of the end-to-end tests, at a phone's screen size.
class Browser {
  public:
    // Starts chromedriver and a browser session; throws when either cannot be started.
    Browser(int width, int height);
    ~Browser();
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    static bool available();

    void open(const std::string& url);
    // The element's id; throws when `css` finds nothing within the wait.
    std::string find(const std::string& css, std::chrono::milliseconds wait = std::chrono::seconds(10));
    // Waits until `css` finds an element whose text contains `text`; returns that text.
    std::string wait_text(const std::string& css, const std::string& text,
                          std::chrono::milliseconds wait = std::chrono::seconds(10));
    bool exists(const std::string& css);
    void click(const std::string& css);
    void type(const std::string& css, const std::string& text);
    std::string text(const std::string& css);
    nlohmann::json script(const std::string& body, const nlohmann::json& args = nlohmann::json::array());
    // Cuts the browser off the network (or gives it back), as a phone without signal.
    void offline(bool off);
    void screenshot(const std::filesystem::path& png);

  private:
    nlohmann::json call(const std::string& method, const std::string& path, const nlohmann::json& body = nullptr);
    std::string element_path(const std::string& css, std::chrono::milliseconds wait);
    // `act(path)` on the element `css` finds, found again when the page redrew it in between.
    void on_element(const std::string& css, const std::function<void(const std::string& path)>& act);

    pid_t driver_ = -1;
    std::unique_ptr<httplib::Client> client_;
    std::string session_;
};

}  // namespace korvella::testing
