/*
 * Checks which addresses count as secure, and then runs HttpClient against a FakeServer on this
 * computer. Each test serves prepared replies under a path, makes a request and looks at the
 * response, at the requests the server recorded or at the kind of HttpError thrown. The replies
 * can wait before answering, pause between pieces, redirect or go on without end, which brings out
 * time-outs, aborts and the size cap without an outside network.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "services/http_client.h"
#include "support/fake_server.h"

namespace korvella {
namespace {

using namespace std::chrono_literals;
using testing::FakeResponse;
using testing::FakeServer;

TEST(SecureAddress, AcceptsTlsAndOnlyThisComputerInTheClear) {
    struct Case {
        const char* url;
        bool secure;
    };
    const Case cases[] = {
        {"https://sync.example.org/functions", true},
        {"HTTPS://Sync.Example.org", true},
        {"http://localhost:8080/version.json", true},
        {"http://LOCALHOST/x", true},
        {"http://127.0.0.1/x", true},
        {"http://[::1]:9000/x", true},
        {"http://example.org/version.json", false},
        {"http://localhost.example.org/x", false},
        {"http://localhost@example.org/x", false},
        {"http://127.0.0.2/x", false},
        // Judged as written: libcurl would read each of these as 127.0.0.1 (or localhost).
        {"http://2130706433/", false},
        {"http://127.1/", false},
        {"http://0x7f.0.0.1/", false},
        {"http://0177.0.0.1/", false},
        {"http://127.0.0.1./x", false},
        {"http://%6cocalhost/x", false},
        {"http://[0:0:0:0:0:0:0:1]/x", false},
        {"http://user@localhost/x", false},
        {"http://evil.example\\@localhost/x", false},
        {"ftp://localhost/x", false},
        {"file:///etc/passwd", false},
        {"example.org/version.json", false},
        {"https://", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_secure_address(c.url), c.secure) << c.url;
}

// GoogleTest builds a new fixture for each test, so served paths and hit counts do not carry over.
class HttpClientTest : public ::testing::Test {
  protected:
    FakeServer server;
    HttpClient client;
};

// An error status is an ordinary response whose body stays readable. Exceptions are kept for
// transfers that did not complete.
TEST_F(HttpClientTest, GetReturnsStatusAndBodyAlsoForErrors) {
    server.serve("/a", FakeResponse{200, "hello"});
    server.serve("/missing", FakeResponse{404, "nope"});
    const HttpResponse ok = client.get(server.url("/a"));
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, "hello");
    const HttpResponse missing = client.get(server.url("/missing"));
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "nope");
}

TEST_F(HttpClientTest, PostSendsBodyAndHeadersWithJsonContentType) {
    server.serve("/p", FakeResponse{201, R"({"ok":true})"});
    // The letter outside ASCII shows that the body arrives byte for byte.
    const std::string body = R"({"ё":1})";
    const HttpResponse r =
        client.post_json(server.url("/p"), body, {{"apikey", "k1"}, {"X-Request-Id", "r1"}});
    EXPECT_EQ(r.status, 201);
    // The server's record is checked, not just the reply. The count is asserted first because the
    // lines below index the first request.
    const auto got = server.requests("/p");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].method, "POST");
    EXPECT_EQ(got[0].body, body);
    EXPECT_EQ(got[0].header("apikey"), "k1");
    // Sent as X-Request-Id and looked up in lower case, so the lookup ignores case.
    EXPECT_EQ(got[0].header("x-request-id"), "r1");
    // The caller did not pass this header; post_json adds it.
    EXPECT_EQ(got[0].header("content-type"), "application/json");
}

// Tells a reply that comes too late from a server that cannot be reached, since callers can
// distinguish them by kind().
TEST_F(HttpClientTest, TransportFailuresThrowWithTheirKind) {
    // The server waits 30 seconds before answering, far beyond the 200 ms limit below, so the
    // time-out has to come first.
    server.serve("/slow", FakeResponse{200, "late", "text/plain", 30000ms});
    HttpOptions quick;
    quick.timeout = 200ms;
    try {
        client.get(server.url("/slow"), quick);
        FAIL() << "no time-out";
    } catch (const HttpError& e) {
        EXPECT_EQ(e.kind(), HttpError::Kind::Timeout);
    }

    // The address is saved while the server is running. Once it has stopped, nothing listens on
    // that port and the connection fails.
    const std::string closed = server.base_url();
    server.stop();
    try {
        client.post_json(closed + "/p", "{}", {});
        FAIL() << "no connection error";
    } catch (const HttpError& e) {
        EXPECT_EQ(e.kind(), HttpError::Kind::Transport);
    }
}

// By default a redirect is handed back as it is. With following switched on, the target must pass
// the same judgement of secure addresses as written, before any request goes to it.
TEST_F(HttpClientTest, RedirectsFollowedOnlyWhenAskedAndOnlyToSecureAddresses) {
    server.serve("/old", FakeResponse{302, "", "text/plain", 0ms, 0ms, 1024, server.url("/new")});
    server.serve("/new", FakeResponse{200, "moved here"});
    server.serve("/away", FakeResponse{302, "", "text/plain", 0ms, 0ms, 1024, "http://example.org/x"});

    // Default options, so the 302 itself comes back and /new is not visited.
    EXPECT_EQ(client.get(server.url("/old")).status, 302);

    HttpOptions follow;
    follow.follow_redirects = true;
    const HttpResponse r = client.get(server.url("/old"), follow);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "moved here");

    // The last two lead to this very server, but only as libcurl rewrites the address.
    const std::string port = server.base_url().substr(server.base_url().rfind(':'));
    for (const std::string& target :
         {std::string("http://example.org/x"), "http://2130706433" + port + "/new", "//127.1" + port + "/new"}) {
        server.serve("/away", FakeResponse{302, "", "text/plain", 0ms, 0ms, 1024, target});
        try {
            client.get(server.url("/away"), follow);
            // Not fatal, so the remaining targets are still tried.
            ADD_FAILURE() << "insecure redirect followed: " << target;
        } catch (const HttpError& e) {
            EXPECT_EQ(e.kind(), HttpError::Kind::RedirectRefused) << target;
        }
    }
    // The one hit comes from the followed /old. Two of the refused targets lead to /new as well,
    // so a request made before the refusal would raise the count.
    EXPECT_EQ(server.hits("/new"), 1);
}

// The cap must hold whether the size is announced, becomes known piece by piece or has no end, and
// both for a collected and for a streamed body.
TEST_F(HttpClientTest, ABodyPastTheCapEndsTheTransfer) {
    struct Case {
        const char* what;
        FakeResponse response;
    };
    // The first two bodies hold 5000 bytes against a cap of 4096. In pieces of 1000, four make
    // 4000 and still fit, and the fifth passes the cap. The last reply repeats "1," without end,
    // so waiting for the whole body would not finish.
    const Case cases[] = {
        {"announced length", FakeResponse{200, std::string(5000, 'x')}},
        {"chunked", FakeResponse{200, std::string(5000, 'x'), "text/plain", 0ms, 1ms, 1000}},
        {"without end", FakeResponse{200, "[", "text/plain", 0ms, 0ms, 1024, "", "1,"}},
    };
    HttpOptions capped;
    capped.max_body_bytes = 4096;
    for (const Case& c : cases) {
        server.serve("/big", c.response);
        for (const bool streaming : {false, true}) {
            try {
                if (streaming)
                    client.get_stream(server.url("/big"), [](std::string_view) {}, capped);
                else
                    client.get(server.url("/big"), capped);
                ADD_FAILURE() << c.what << " accepted, streaming " << streaming;
            } catch (const HttpError& e) {
                EXPECT_EQ(e.kind(), HttpError::Kind::TooLarge) << c.what << ", streaming " << streaming;
            }
        }
    }

    // Exactly 4096 bytes are accepted, so the cap is the largest size allowed. The same limit
    // applies to the reply to a POST.
    server.serve("/fits", FakeResponse{200, std::string(4096, 'x')});
    EXPECT_EQ(client.get(server.url("/fits"), capped).body.size(), 4096u);
    const HttpResponse posted = client.post_json(server.url("/fits"), "{}", {}, capped);
    EXPECT_EQ(posted.body.size(), 4096u);
}

// The body goes to the callback and is not collected as well, so the body of the response stays
// empty.
TEST_F(HttpClientTest, StreamingGetDeliversTheBodyInPieces) {
    const std::string body(5000, 'x');
    server.serve("/file", FakeResponse{200, body, "application/octet-stream", 0ms, 5ms, 1000});
    std::string received;
    int pieces = 0;
    const HttpResponse r = client.get_stream(server.url("/file"), [&](std::string_view chunk) {
        received.append(chunk);
        ++pieces;
    });
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(r.body.empty());
    EXPECT_EQ(received, body);
    // The server sends five pieces, but the network may join or split them, so the exact number is
    // not fixed.
    EXPECT_GT(pieces, 1);
}

// The first 1000 bytes arrive and then the server pauses for 30 seconds. The read time-out
// measures this silence, and what was already delivered stays with the caller.
TEST_F(HttpClientTest, StreamingGetStopsWhenTheServerFallsSilent) {
    server.serve("/file",
                 FakeResponse{200, std::string(3000, 'x'), "application/octet-stream", 0ms, 30000ms, 1000});
    HttpOptions options;
    // Long enough for the first piece to arrive on a busy machine, far shorter than the pause.
    options.read_timeout = 2000ms;
    std::size_t received = 0;
    try {
        client.get_stream(
            server.url("/file"), [&](std::string_view chunk) { received += chunk.size(); }, options);
        FAIL() << "no read time-out";
    } catch (const HttpError& e) {
        EXPECT_EQ(e.kind(), HttpError::Kind::Timeout);
    }
    // Adds up bytes and not calls, so it holds even if the first piece arrives split.
    EXPECT_EQ(received, 1000u);
}

// The callback is asked while the client is still waiting for a first byte, and returning false
// ends the transfer with its own kind of error.
TEST_F(HttpClientTest, ProgressCallbackAbortsAWaitingTransfer) {
    server.serve("/slow", FakeResponse{200, "late", "text/plain", 10000ms});
    // Atomic because the stopper thread sets it while the transfer reads it.
    std::atomic<bool> quit{false};
    HttpOptions options;
    // Longer than the server's delay of 10 seconds, so a time-out cannot end the transfer before
    // the callback does.
    options.timeout = 30000ms;
    options.progress = [&](std::uint64_t, std::uint64_t) { return !quit.load(); };
    std::thread stopper([&] {
        std::this_thread::sleep_for(200ms);
        quit = true;
    });
    try {
        client.get(server.url("/slow"), options);
        FAIL() << "not aborted";
    } catch (const HttpError& e) {
        EXPECT_EQ(e.kind(), HttpError::Kind::Aborted);
    }
    stopper.join();
}

// The sink throws in the middle of a transfer, at its first chunk. The caller must get that
// exception out of get_stream, as when a download cannot be stored.
TEST_F(HttpClientTest, AnExceptionOfTheSinkEndsTheTransferAndReachesTheCaller) {
    server.serve("/file",
                 FakeResponse{200, std::string(4000, 'x'), "application/octet-stream", 0ms, 5ms, 1000});
    EXPECT_THROW(client.get_stream(server.url("/file"),
                                   [](std::string_view) { throw std::runtime_error("disk full"); }),
                 std::runtime_error);
}

}  // namespace
}  // namespace korvella
