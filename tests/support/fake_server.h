#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace korvella::testing {

// One scripted answer of the fake server.
struct FakeResponse {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    // Waits this long before answering (cut short when the server stops).
    std::chrono::milliseconds delay{0};
    // When set, the body is sent in pieces of `chunk_size` bytes with this pause between them.
    std::chrono::milliseconds chunk_pause{0};
    std::size_t chunk_size = 1024;
    // Adds a Location header (use with a 3xx status).
    std::string location{};
    // When set, the body is followed by this text again and again: an answer without end, sent
    // until the client hangs up.
    std::string repeat{};
};

// What the fake server received.
struct ReceivedRequest {
    std::string method;
    std::string path;
    std::string body;
    std::map<std::string, std::string> headers;  // names in lower case
    // For sync posts: why the device proof or the request ids do not hold; empty when they do.
    std::string sync_check_error;

    std::string header(const std::string& name) const;
};

// A real HTTP server on 127.0.0.1 (random port) that answers scripted responses per path and
// records every request. Posts to the sync path must carry a valid device proof (Ed25519 over
// the canonical proof record, body hash of the scalar entries) and agreeing Idempotency-Key,
// X-Request-Id and sync_id; a post that does not is answered 401 and recorded with the reason.
class FakeServer {
  public:
    static constexpr const char* SYNC_PATH = "/functions/v1/desktop-sync";

    FakeServer();
    ~FakeServer();
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    // "http://127.0.0.1:<port>"
    std::string base_url() const;
    std::string url(const std::string& path) const { return base_url() + path; }

    // Answers the requests of `path` in turn; the last answer repeats once the list is used up.
    // Unscripted paths answer 404.
    void script(const std::string& path, std::vector<FakeResponse> responses);
    void serve(const std::string& path, FakeResponse response) { script(path, {std::move(response)}); }

    std::vector<ReceivedRequest> requests(const std::string& path) const;
    // Requests that have arrived, counted when they arrive (before any delay ends).
    int hits(const std::string& path) const;

    // Stops answering and cuts every delay short; also done by the destructor.
    void stop();

    struct State;

  private:
    std::shared_ptr<State> state_;
};

// Validates a sync post as the server would; returns the reason it fails, empty when it holds.
std::string check_sync_request(const ReceivedRequest& request);

// For the lifetime of the object the device key is stored without protection in the test's data
// root, so that signing works in any test without a keyring.
class TestDeviceKey {
  public:
    TestDeviceKey();
    ~TestDeviceKey();
    TestDeviceKey(const TestDeviceKey&) = delete;
    TestDeviceKey& operator=(const TestDeviceKey&) = delete;
};

}  // namespace korvella::testing
