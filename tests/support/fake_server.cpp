/*
 * Runs an HTTP server on a loopback port in a thread of its own and answers GET and POST requests
 * from a list of responses kept per path. The handler checks a sync post first, then records the
 * request and picks its answer under one mutex, and sends the answer only after releasing it, so a
 * slow answer does not hold up the test's own queries. Stopping sets a flag under that mutex and
 * wakes the answers that are waiting. A small protector that leaves bytes unchanged lets tests
 * store a device key.
 */
#include "support/fake_server.h"

#include <httplib.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

#include "core/device_proof.h"
#include "core/text.h"
#include "platform/user_data_protection.h"

namespace korvella::testing {

// The handler and the content providers hold plain references to this object, so it has to outlive
// the server thread; stop() joins that thread before the owner lets go.
struct FakeServer::State {
    httplib::Server server;
    std::thread thread;
    int port = 0;

    // Guards the stop flag, the scripts, the counters and the received requests. The port needs no
    // lock because it is set before the thread starts.
    mutable std::mutex mutex;
    std::condition_variable stopped_cv;
    bool stopping = false;
    std::map<std::string, std::vector<FakeResponse>> scripts;
    std::map<std::string, std::size_t> answered;
    std::vector<ReceivedRequest> received;

    bool stopping_now() {
        std::lock_guard lock(mutex);
        return stopping;
    }
    // False when the server stopped during the wait.
    bool wait(std::chrono::milliseconds how_long) {
        // wait_for returns the value of the predicate, true meaning the server is stopping, hence
        // the negation. The predicate also covers spurious wake-ups and a stop that came before
        // the wait, which then returns at once.
        std::unique_lock lock(mutex);
        return !stopped_cv.wait_for(lock, how_long, [this] { return stopping; });
    }
};

// Works for any spelling of the name because record() stores the names in lower case. A missing
// header and an empty one both give an empty string.
std::string ReceivedRequest::header(const std::string& name) const {
    const auto found = headers.find(lower_ascii(name));
    return found == headers.end() ? std::string() : found->second;
}

namespace {

ReceivedRequest record(const httplib::Request& req) {
    ReceivedRequest r;
    r.method = req.method;
    r.path = req.path;
    r.body = req.body;
    // When a header name occurs more than once, the value met last replaces the earlier ones.
    for (const auto& [name, value] : req.headers) r.headers[lower_ascii(name)] = value;
    return r;
}

// Needs a non-empty `repeat`, which answer() checks: with an empty one the loop below would never
// end. A 10-byte text is appended 6554 times and gives a block of 65540 bytes.
void answer_without_end(FakeServer::State& state, const FakeResponse& scripted, httplib::Response& res) {
    // Pieces of about 64 KiB keep the stream fast.
    auto block = std::make_shared<std::string>();
    while (block->size() < 65536) *block += scripted.repeat;
    // The provider is called again and again after this function has returned, so its progress
    // lives on the heap, shared by the copies of the lambda.
    auto started = std::make_shared<bool>(false);
    res.set_chunked_content_provider(
        scripted.content_type, [&state, scripted, block, started](std::size_t, httplib::DataSink& sink) {
            if (state.stopping_now()) return false;
            const std::string& piece = *started ? *block : scripted.body;
            *started = true;
            // An empty body is skipped without a write, since a zero-length chunk marks the end of
            // a chunked HTTP body; the next call goes on with the block.
            return piece.empty() || sink.write(piece.data(), piece.size());
        });
}

// The order decides which mode wins: the delay comes first, then `repeat` takes precedence over
// `chunk_pause`, and a body with neither is sent whole.
void answer(FakeServer::State& state, const FakeResponse& scripted, httplib::Response& res) {
    if (scripted.delay.count() > 0 && !state.wait(scripted.delay)) {
        res.status = 503;
        return;
    }
    res.status = scripted.status;
    if (!scripted.location.empty()) res.set_header("Location", scripted.location);
    if (!scripted.repeat.empty()) {
        answer_without_end(state, scripted, res);
        return;
    }
    if (scripted.chunk_pause.count() == 0) {
        res.set_content(scripted.body, scripted.content_type.c_str());
        return;
    }
    auto sent = std::make_shared<std::size_t>(0);
    res.set_chunked_content_provider(
        scripted.content_type, [&state, scripted, sent](std::size_t, httplib::DataSink& sink) {
            // The pause stands between pieces, not before the first. A body of 2500 bytes with the
            // default chunk size goes out as 1024, 1024 and 452 bytes with two pauses. The chunk
            // size must be above zero, or `sent` would never grow.
            if (*sent > 0 && !state.wait(scripted.chunk_pause)) return false;
            const std::size_t size = std::min(scripted.chunk_size, scripted.body.size() - *sent);
            if (size > 0 && !sink.write(scripted.body.data() + *sent, size)) return false;
            *sent += size;
            // An empty body gets here on the first call with nothing written, so the answer still
            // ends properly.
            if (*sent >= scripted.body.size()) sink.done();
            return true;
        });
}

}  // namespace

std::string check_sync_request(const ReceivedRequest& request) {
    nlohmann::json body;
    try {
        body = nlohmann::json::parse(request.body);
    } catch (const std::exception&) {
        return "body is not JSON";
    }
    // Comes before the lookup of sync_id because value() throws on JSON that is not an object.
    if (!body.is_object()) return "body is not an object";
    const std::string key = request.header("Idempotency-Key");
    // The test for an empty key matters: without it, a request lacking all three ids would count
    // as agreeing.
    if (key.empty() || key != request.header("X-Request-Id") || body.value("sync_id", "") != key) {
        return "Idempotency-Key, X-Request-Id and sync_id disagree";
    }
    switch (check_device_proof(body, "desktop-sync").fault) {
        case ProofFault::None: return {};
        case ProofFault::Missing: return "no device proof";
        case ProofFault::Malformed: return "device proof malformed";
        case ProofFault::WrongAction: return "wrong action";
        case ProofFault::DeviceIdCase: return "device_id not in lower case";
        case ProofFault::BodyHash: return "body hash differs";
        case ProofFault::Signature: return "signature does not verify";
    }
    // Reached only when the fault has a value that the switch does not list, so a new kind of
    // fault is reported as a failure instead of passing.
    return "device proof not checked";
}

FakeServer::FakeServer() : state_(std::make_shared<State>()) {
    State& state = *state_;
    // One request per connection, so no worker stays behind waiting for the next request on an
    // idle connection.
    state.server.set_keep_alive_max_count(1);
    auto handler = [&state](const httplib::Request& req, httplib::Response& res) {
        ReceivedRequest r = record(req);
        const bool is_sync = req.method == "POST" && req.path == SYNC_PATH;
        if (is_sync) r.sync_check_error = check_sync_request(r);
        FakeResponse scripted{404, R"({"ok":false,"error":"not found"})"};
        {
            std::lock_guard lock(state.mutex);
            state.received.push_back(r);
            const auto found = state.scripts.find(req.path);
            if (found != state.scripts.end() && !found->second.empty()) {
                std::size_t& n = state.answered[req.path];
                // Clamps the turn to the last response: with two responses, turns 0, 1 and 2 give
                // the first, the second and the second again.
                scripted = found->second[std::min(n, found->second.size() - 1)];
                ++n;
            }
        }
        // Overrides the scripted answer after its turn was counted, so a rejected sync post still
        // uses up one response of the script.
        if (is_sync && !r.sync_check_error.empty()) {
            scripted = FakeResponse{401, nlohmann::json{{"ok", false}, {"error", r.sync_check_error}}.dump()};
        }
        answer(state, scripted, res);
    };
    state.server.Get(".*", handler);
    state.server.Post(".*", handler);
    // Binding here, before the thread starts, makes the port known to base_url() and lets a
    // failure be thrown to the test.
    state.port = state.server.bind_to_any_port("127.0.0.1");
    if (state.port <= 0) throw std::runtime_error("fake server cannot bind");
    state.thread = std::thread([&state] { state.server.listen_after_bind(); });
    // A stop before the loop runs would be missed by cpp-httplib, and the join would wait for ever.
    for (int waited = 0; !state.server.is_running() && waited < 10000; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeServer::~FakeServer() { stop(); }

// The flag and the wake-up come before the join, which would otherwise wait for the delays to run
// out. A second call finds the thread no longer joinable, so the destructor may follow an explicit
// stop.
void FakeServer::stop() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->stopped_cv.notify_all();
    state_->server.stop();
    if (state_->thread.joinable()) state_->thread.join();
}

std::string FakeServer::base_url() const { return "http://127.0.0.1:" + std::to_string(state_->port); }

// Scripting a path again replaces its list and starts from the first response. An empty list
// leaves the path answering 404.
void FakeServer::script(const std::string& path, std::vector<FakeResponse> responses) {
    std::lock_guard lock(state_->mutex);
    state_->scripts[path] = std::move(responses);
    state_->answered[path] = 0;
}

// Returns copies in order of arrival, so the test can look at them while the server goes on
// recording.
std::vector<ReceivedRequest> FakeServer::requests(const std::string& path) const {
    std::lock_guard lock(state_->mutex);
    std::vector<ReceivedRequest> matching;
    for (const auto& r : state_->received) {
        if (r.path == path) matching.push_back(r);
    }
    return matching;
}

int FakeServer::hits(const std::string& path) const { return static_cast<int>(requests(path).size()); }

namespace {

// The length is given because the prefix ends in a zero byte: built from the pointer alone, the
// view would stop after 8 characters instead of 9.
constexpr std::string_view kMemoryPrefix{"TESTMEM1\0", 9};

// Reversible "protection" for tests: the key never leaves the process's test data root.
class PlainProtector : public platform::UserDataProtector {
  public:
    std::string_view file_prefix() const override { return kMemoryPrefix; }
    std::string protect(std::string_view plain) override { return std::string(plain); }
    SecretBytes unprotect(std::string_view blob) override { return SecretBytes(blob); }
};

}  // namespace

TestDeviceKey::TestDeviceKey() { platform::set_user_data_protector(std::make_shared<PlainProtector>()); }
TestDeviceKey::~TestDeviceKey() { platform::set_user_data_protector(nullptr); }

}  // namespace korvella::testing
