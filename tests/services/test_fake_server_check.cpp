/*
 * Builds a signed sync post, then checks that the fake server accepts it untouched and names the
 * expected reason for each way of spoiling it. An empty string from the check means accepted.
 */
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "core/device_identity.h"
#include "support/fake_server.h"
#include "support/temp_root.h"

namespace korvella {
namespace {

using nlohmann::json;
using testing::ReceivedRequest;

// The fake server judges a sync post as the real one does: with the desktop's shared proof check.
class FakeServerCheck : public testing::DataRootTest {
  protected:
    // `change` runs after the proof is attached and before the body is dumped, so its edit is not
    // covered by the proof. The default is an empty function, which would throw if called, hence
    // the test before the call.
    ReceivedRequest post(const std::function<void(json&)>& change = {}) {
        json body = attach_device_proof(json{{"sync_id", "s-1"}, {"status", json::object()}}, "desktop-sync", "dev-1");
        if (change) change(body);
        ReceivedRequest r;
        r.body = body.dump();
        r.headers = {{"idempotency-key", "s-1"}, {"x-request-id", "s-1"}};
        return r;
    }
    testing::TestDeviceKey key;
};

TEST_F(FakeServerCheck, AcceptsTheDesktopsPostAndRefusesWhatTheServerRefuses) {
    EXPECT_EQ(testing::check_sync_request(post()), "");
    struct Case {
        const char* what;
        std::function<void(json&)> change;
        const char* reason;
    };
    // An edit outside the proof breaks the body hash; a new nonce leaves that hash matching and
    // fails only at the signature.
    const std::vector<Case> cases = {
        {"no proof", [](json& b) { b.erase("device_proof"); }, "no device proof"},
        {"extra proof entry", [](json& b) { b["device_proof"]["x"] = 1; }, "device proof malformed"},
        {"upper-case device", [](json& b) { b["device_proof"]["device_id"] = "DEV-1"; },
         "device_id not in lower case"},
        {"added scalar", [](json& b) { b["farm"] = "x"; }, "body hash differs"},
        {"changed nonce", [](json& b) { b["device_proof"]["nonce"] = "n"; }, "signature does not verify"},
    };
    // Each case gets a fresh post, so edits do not add up.
    for (const Case& c : cases) EXPECT_EQ(testing::check_sync_request(post(c.change)), c.reason) << c.what;

    // Body and proof stay valid here; only one header departs from "s-1".
    ReceivedRequest other_id = post();
    other_id.headers["x-request-id"] = "s-2";
    EXPECT_EQ(testing::check_sync_request(other_id), "Idempotency-Key, X-Request-Id and sync_id disagree");
}

}  // namespace
}  // namespace korvella
