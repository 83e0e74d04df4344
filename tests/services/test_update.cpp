/*
 * Drives the update path from end to end: storing the manifest address, checking a signed
 * manifest, downloading the installer and starting it. The fixture's set-up stores the publisher's
 * public key and serves the installer, so a test alters one part and looks at the result or the
 * error text. The UpdateInfo returned by a check is what download_update takes, so download tests
 * run a check first. Where no request may happen, a recording client replaces the local server,
 * and a listing of the updates folder shows what a download left behind.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/base64.h"
#include "core/canonical_json.h"
#include "core/digest.h"
#include "core/paths.h"
#include "services/cloud.h"
#include "services/http_client.h"
#include "services/update.h"
#include "support/fake_server.h"
#include "support/temp_root.h"
#include "support/update_publisher.h"

namespace korvella {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::FakeResponse;
using testing::FakeServer;
using testing::read_text;
using testing::write_text;

using Publisher = testing::UpdatePublisher;

// Computed bytes, so content and digest are the same on each run: index 1 gives 131 >> 3 = 16,
// index 2 gives 32, index 3 gives 49. The size is 3158073 bytes, which is 48 blocks of 65536 and a
// remainder of 12345, so a transfer in such blocks ends on a partial one.
const std::string kInstaller = [] {
    std::string bytes(3 * 1048576 + 12345, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131) >> 3);
    return bytes;
}();

// Turns a thrown message into a value that can be compared. An empty result means the work
// finished without throwing; an exception that is not a std::runtime_error passes through and
// fails the test.
std::string error_of(const std::function<void()>& work) {
    try {
        work();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return {};
}

// An HTTP client that records the addresses it was asked for and fetches nothing.
class RecordingClient : public HttpClient {
  public:
    HttpResponse get(const std::string& url, const HttpOptions&) override {
        urls.push_back(url);
        return {404, ""};
    }
    // The sink is never called, so a caller that got this far would receive no bytes; the recorded
    // address is what gives the request away.
    HttpResponse get_stream(const std::string& url, const HttpSink&, const HttpOptions&) override {
        urls.push_back(url);
        return {404, ""};
    }
    std::vector<std::string> urls;
};

// Tests share no state through the members: GoogleTest builds a new fixture for each test, with
// its own key pair holder and server.
class UpdateTest : public testing::DataRootTest {
  protected:
    void SetUp() override {
        // The base set-up comes first because the settings saved next belong under the data root
        // it prepares.
        DataRootTest::SetUp();
        save_server_config("", "", publisher.public_key_b64());
        server.serve("/setup.exe", FakeResponse{200, kInstaller, "application/octet-stream"});
    }

    // A payload that passes every check as it stands: newer version, real digest of the served
    // bytes, published. Tests change single fields, so a refusal can be put down to that one
    // change.
    json payload(const std::string& version = "2.0") const {
        return json{{"version", version},
                    {"download_url", server.url("/setup.exe")},
                    {"sha256", sha256_hex(kInstaller)},
                    {"published", true},
                    {"notes", "Новые отчёты"}};
    }

    // Signs the payload with the fixture's key, serves it at a fixed path and checks that address.
    // The signature is made after the caller's changes, so a bad field is met as a content error
    // and not as a broken signature.
    UpdateInfo check(const json& manifest_payload) {
        server.serve("/version.json", FakeResponse{200, publisher.manifest(manifest_payload).dump()});
        return check_update(server.url("/version.json"));
    }
    std::string check_error(const json& manifest_payload) {
        return error_of([&] { check(manifest_payload); });
    }
    // Serves the body exactly as given, without signing it, for manifests whose signature or JSON
    // is itself under test. An empty result means the manifest was accepted.
    std::string check_body_error(const std::string& body) {
        server.serve("/version.json", FakeResponse{200, body});
        return error_of([&] { check_update(server.url("/version.json")); });
    }

    // File names only. A folder that does not exist gives the same empty list as an empty one, so
    // "nothing left behind" covers both. Directory order is unspecified, which does not matter
    // while the expected lists hold at most one name.
    std::vector<fs::path> updates_folder() const {
        std::vector<fs::path> files;
        if (fs::exists(updates_dir()))
            for (const auto& entry : fs::directory_iterator(updates_dir()))
                files.push_back(entry.path().filename());
        return files;
    }

    Publisher publisher;
    FakeServer server;
};

TEST_F(UpdateTest, TheAddressIsStoredTrimmedInUpdatesJson) {
    EXPECT_EQ(update_url(), "");
    save_update_url("  https://updates.example.org/ферма/version.json \n");
    EXPECT_EQ(update_url(), "https://updates.example.org/ферма/version.json");
    // The exact text is compared: two-space indent, Cyrillic written unescaped and no line break
    // at the end. The check after it makes sure no temporary file remains beside the settings.
    EXPECT_EQ(read_text(root() / "config" / "updates.json"),
              "{\n  \"version_json_url\": \"https://updates.example.org/ферма/version.json\"\n}");
    EXPECT_FALSE(fs::exists(root() / "config" / "updates.tmp"));

    // Broken JSON, a list, a number in place of the text and a missing key all read as "no
    // address" instead of throwing.
    for (const char* unusable : {"{not json", "[]", "{\"version_json_url\": 5}", "{}"}) {
        write_text(update_config_path(), unusable);
        EXPECT_EQ(update_url(), "") << unusable;
    }
}

// The rule works on the address as text, before any name lookup. Being on localhost does not help
// ftp, and an address without a scheme is refused as insecure, while one of blanks alone counts as
// missing.
TEST_F(UpdateTest, AnAddressBreakingTheSecureRuleIsRefusedBeforeAnyRequest) {
    struct Case {
        std::string url;
        const char* error;
    };
    const Case cases[] = {
        {"", UPDATE_URL_MISSING},
        {"   ", UPDATE_URL_MISSING},
        {"http://updates.example.org/version.json", UPDATE_URL_INSECURE},
        {"ftp://localhost/version.json", UPDATE_URL_INSECURE},
        {"updates.example.org/version.json", UPDATE_URL_INSECURE},
        // 127.0.0.1 only as libcurl rewrites them; judged as written, they are not this computer.
        {"http://2130706433/version.json", UPDATE_URL_INSECURE},
        {"http://127.1/version.json", UPDATE_URL_INSECURE},
        {"http://0x7f.0.0.1/version.json", UPDATE_URL_INSECURE},
    };
    for (const Case& c : cases) {
        // A new client for each case, so an address recorded in one case cannot show up in the
        // next.
        RecordingClient client;
        EXPECT_EQ(error_of([&] { check_update(c.url, client); }), c.error) << c.url;
        EXPECT_TRUE(client.urls.empty()) << c.url;
    }
    // The stored address is used when none is given, trimmed.
    save_update_url("http://elsewhere.example.org/v.json");
    RecordingClient client;
    EXPECT_EQ(error_of([&] { check_update("", client); }), UPDATE_URL_INSECURE);
    EXPECT_TRUE(client.urls.empty());
}

TEST_F(UpdateTest, ThisComputerIsReachedInTheClearAndTheStoredAddressIsUsed) {
    server.serve("/version.json", FakeResponse{200, publisher.manifest(payload()).dump()});
    // Keeps the colon: a base address ending in ":8080" gives ":8080", ready to be put after
    // "localhost". The search runs from the end because the scheme has a colon of its own.
    const std::string port = server.base_url().substr(server.base_url().rfind(':'));
    save_update_url(" http://localhost" + port + "/version.json ");
    // Called without an address, so the stored one has to be found and its surrounding blanks
    // dropped.
    const UpdateInfo info = check_update();
    EXPECT_TRUE(info.available);
    EXPECT_EQ(info.latest_version, "2.0");
    EXPECT_EQ(info.download_url, server.url("/setup.exe"));
    EXPECT_EQ(info.sha256, sha256_hex(kInstaller));
    EXPECT_EQ(info.notes, "Новые отчёты");
    // One check makes exactly one request for the manifest.
    EXPECT_EQ(server.hits("/version.json"), 1);
}

// The cases hold for a running version of 1.1.2. Parts compare as numbers, so 1.1.10 is newer
// although it sorts before 1.1.2 as text; a development release comes before its release and a
// post-release after it. Publication has to be the boolean true: a text, a number or a missing
// field means no offer, and none of them is an error.
TEST_F(UpdateTest, VersionsAndPublicationDecideWhetherAnUpdateIsOffered) {
    struct Case {
        const char* what;
        json changes;
        bool available;
    };
    const Case cases[] = {
        {"same version with v", {{"version", "v1.1.2"}}, false},
        {"older", {{"version", "1.1.1"}}, false},
        {"1.1.10 after 1.1.9 and 1.1.2", {{"version", "1.1.10"}}, true},
        {"candidate of a later release", {{"version", "1.2.0rc1"}}, true},
        {"development release of this one", {{"version", "1.1.2.dev3"}}, false},
        {"post-release of this one", {{"version", "1.1.2.post1"}}, true},
        {"published false", {{"published", false}}, false},
        {"published as a text", {{"published", "true"}}, false},
        {"published as a number", {{"published", 1}}, false},
        // Not offered, so neither the address nor the checksum is looked at.
        {"unpublished with unusable download fields",
         {{"published", false}, {"download_url", "http://example.org/x.exe"}, {"sha256", "xyz"}},
         false},
    };
    for (const Case& c : cases) {
        json p = payload();
        // Overwrites only the keys named in the case and leaves the rest of the valid payload in
        // place.
        p.update(c.changes);
        EXPECT_EQ(check(p).available, c.available) << c.what;
    }
    // A missing key cannot be written as a change, since update only adds or replaces, so it is
    // erased here.
    json absent = payload();
    absent.erase("published");
    EXPECT_FALSE(check(absent).available);
}

TEST_F(UpdateTest, ManifestFieldsAreReadAsPublished) {
    json p = payload("V2.0");
    // The checksum is accepted in capitals and handed on in lower case. It need not match the
    // served installer, because a check only reads the field and the bytes are compared at
    // download.
    p["sha256"] = "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789";
    p.erase("notes");
    p["description"] = "Описание";
    const UpdateInfo info = check(p);
    EXPECT_TRUE(info.available);
    EXPECT_EQ(info.latest_version, "V2.0");
    EXPECT_EQ(info.sha256, "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789");
    EXPECT_EQ(info.notes, "Описание");
    // The version keeps its spelling in the result, but the file name drops any leading run of v
    // or V and puts back one small v: "vV3.1rc1" becomes "v3.1rc1".
    EXPECT_EQ(installer_file_name(info.latest_version), "Korvella305_Setup_v2.0.exe");
    EXPECT_EQ(installer_file_name("vV3.1rc1"), "Korvella305_Setup_v3.1rc1.exe");

    // An empty note counts as absent and falls back to the description; with neither, the result
    // is empty text.
    p["notes"] = "";
    EXPECT_EQ(check(p).notes, "Описание");
    p.erase("description");
    EXPECT_EQ(check(p).notes, "");
}

// These payloads are all properly signed, so the errors come from the fields. Each is newer or has
// an unreadable version, which matters because the download fields are looked at only for an
// update that would be offered.
TEST_F(UpdateTest, ManifestContentErrorsHaveTheirMessages) {
    struct Case {
        const char* what;
        json changes;
        const char* error;
    };
    const Case cases[] = {
        {"no version", {{"version", ""}}, UPDATE_VERSION_MISSING},
        {"version not a text", {{"version", nullptr}}, UPDATE_VERSION_MISSING},
        {"version not valid", {{"version", "2.0-beta"}}, UPDATE_VERSION_INVALID},
        {"only v", {{"version", "vv"}}, UPDATE_VERSION_INVALID},
        {"installer over http", {{"download_url", "http://example.org/setup.exe"}}, INSTALLER_URL_INSECURE},
        {"installer without address", {{"download_url", ""}}, INSTALLER_URL_INSECURE},
        {"checksum too short", {{"sha256", std::string(63, 'a')}}, INSTALLER_CHECKSUM_INVALID},
        {"checksum not hex", {{"sha256", std::string(63, 'a') + "g"}}, INSTALLER_CHECKSUM_INVALID},
        {"no checksum", {{"sha256", ""}}, INSTALLER_CHECKSUM_INVALID},
    };
    for (const Case& c : cases) {
        json p = payload();
        p.update(c.changes);
        EXPECT_EQ(check_error(p), c.error) << c.what;
    }
    json no_version = payload();
    no_version.erase("version");
    EXPECT_EQ(check_error(no_version), UPDATE_VERSION_MISSING);
}

TEST_F(UpdateTest, OnlyAValidSignatureLetsTheManifestThrough) {
    const json p = payload();
    // The signature covers the canonical form of the payload, not the bytes of the file, which is
    // why other spacing and key order below still verify.
    const std::string signature = publisher.sign(canonical_json(p));
    const auto manifest = [&](const json& signed_part) { return json{{"signed", signed_part}}.dump(); };

    // Both spellings of the signature verify.
    EXPECT_TRUE(
        check_body_error(manifest({{"payload", p}, {"signature", base64_encode(signature)}})).empty());
    EXPECT_TRUE(
        check_body_error(manifest({{"payload", p}, {"signature", base64url_encode_unpadded(signature)}}))
            .empty());
    // Other key order and blanks in the file are the same payload.
    const std::string reordered = "{ \"signed\" : {\n  \"signature\": \"" + base64_encode(signature) +
                                  "\",\n  \"payload\": {\"published\": true, \"notes\": \"Новые отчёты\",\n"
                                  "    \"sha256\": \"" +
                                  sha256_hex(kInstaller) + "\", \"download_url\": \"" +
                                  server.url("/setup.exe") + "\", \"version\": \"2.0\"}\n} }\n";
    EXPECT_TRUE(check_body_error(reordered).empty());

    json changed = p;
    std::string digest = sha256_hex(kInstaller);
    // Always changes the digit, and the result is still 64 hex digits. The altered payload is well
    // formed, so only the signature can give it away.
    digest[10] = digest[10] == '0' ? '1' : '0';
    changed["sha256"] = digest;
    json extended = p;
    extended["extra"] = 1;
    // Signs the very same payload with a different key, so nothing but the key differs from the
    // accepted manifest.
    const Publisher stranger;
    struct Case {
        const char* what;
        std::string body;
    };
    // All of these end in one error, whether the signature is wrong, unreadable or absent. A bare
    // payload without the signed wrapper belongs here too: it is valid JSON and an object, so it
    // is not reported as an unreadable manifest.
    const Case refused[] = {
        {"changed checksum", manifest({{"payload", changed}, {"signature", base64_encode(signature)}})},
        {"added field", manifest({{"payload", extended}, {"signature", base64_encode(signature)}})},
        {"other key",
         manifest({{"payload", p}, {"signature", base64_encode(stranger.sign(canonical_json(p)))}})},
        {"no signature", manifest({{"payload", p}})},
        {"empty signature", manifest({{"payload", p}, {"signature", ""}})},
        {"signature not a text", manifest({{"payload", p}, {"signature", 5}})},
        {"signature not base64", manifest({{"payload", p}, {"signature", "***"}})},
        {"short signature",
         manifest({{"payload", p}, {"signature", base64_encode(signature.substr(0, 63))}})},
        {"empty payload", manifest({{"payload", json::object()}, {"signature", base64_encode(signature)}})},
        {"no payload", manifest({{"signature", base64_encode(signature)}})},
        {"signed not an object", json{{"signed", "x"}}.dump()},
        {"no signed part", p.dump()},
    };
    for (const Case& c : refused) EXPECT_EQ(check_body_error(c.body), UPDATE_SIGNATURE_INVALID) << c.what;
}

TEST_F(UpdateTest, ThePublicKeyOfTheServerSettingsDecides) {
    const json signed_part = publisher.manifest(payload())["signed"];
    // Blanks and line breaks in a pasted key are ignored.
    const std::string key = publisher.public_key_b64();
    EXPECT_TRUE(
        verify_manifest_signature(signed_part, " " + key.substr(0, 20) + "\n" + key.substr(20) + " "));
    // A key that is empty, not base64, of 31 bytes or simply another publisher's gives false
    // rather than an exception.
    for (const std::string& wrong : {std::string(), std::string("!!!"), base64_encode(std::string(31, 'k')),
                                     Publisher().public_key_b64()})
        EXPECT_FALSE(verify_manifest_signature(signed_part, wrong)) << wrong;

    // The fixture still signs with its own key, so the manifest that passed before is now refused:
    // the stored key is read at check time.
    save_server_config("", "", Publisher().public_key_b64());
    EXPECT_EQ(check_error(payload()), UPDATE_SIGNATURE_INVALID);
}

// The program has no key of its own: until the farm sets one, no manifest is even fetched.
TEST_F(UpdateTest, WithoutAKeyNoUpdateIsLookedFor) {
    save_update_url(server.url("/version.json"));
    // Configured means that both an address and a key are set. The loop below takes the key away,
    // and the end of the test takes the address away.
    EXPECT_TRUE(update_check_configured());
    const std::string unset[] = {
        R"({"url":"","publishable_key":""})",
        R"({"public_key_b64":"hQ8X74wjDhAt6gjBGMfVhi5Rqh//O+lcfeMBw0zi6/k="})",  // the former built-in one
    };
    for (const std::string& content : unset) {
        write_text(server_config_path(), content);
        EXPECT_FALSE(update_check_configured()) << content;
        RecordingClient client;
        EXPECT_EQ(error_of([&] { check_update("", client); }), UPDATE_KEY_MISSING) << content;
        EXPECT_TRUE(client.urls.empty()) << content;
    }
    // The key is put back first, so the empty address is the only reason left for the answer to be
    // false.
    save_server_config("", "", publisher.public_key_b64());
    save_update_url("");
    EXPECT_FALSE(update_check_configured());
}

TEST_F(UpdateTest, FetchFailuresAndUnreadableManifests) {
    // Text that does not parse and JSON that is not an object share one error.
    EXPECT_EQ(check_body_error("{not json"), UPDATE_MANIFEST_INVALID);
    EXPECT_EQ(check_body_error("[1, 2]"), UPDATE_MANIFEST_INVALID);
    server.serve("/version.json", FakeResponse{500, "oops"});
    EXPECT_EQ(error_of([&] { check_update(server.url("/version.json")); }), UPDATE_CHECK_FAILED);
    server.serve("/moved.json",
                 FakeResponse{302, "", "text/plain", 0ms, 0ms, 1024, "http://example.org/v.json"});
    // The target of a redirect is held to the same rule as the first address; otherwise a local
    // address could lead on to plain http elsewhere.
    EXPECT_EQ(error_of([&] { check_update(server.url("/moved.json")); }), UPDATE_URL_INSECURE);

    // Taken while the server still runs. Afterwards nothing answers there, and a failed connection
    // is reported just like the 500 above.
    const std::string address = server.url("/version.json");
    server.stop();
    EXPECT_EQ(error_of([&] { check_update(address); }), UPDATE_CHECK_FAILED);
}

// Blanks after the closing brace are legal JSON, so both answers would parse and verify if read
// whole; their size alone gets them refused. The cap is inclusive: the last manifest is padded to
// exactly the limit and still accepted.
TEST_F(UpdateTest, AManifestPastOneMebibyteIsRefusedUnread) {
    const std::string manifest = publisher.manifest(payload()).dump();
    const FakeResponse answers[] = {
        // A server that never ends its answer.
        FakeResponse{200, manifest, "application/json", 0ms, 0ms, 1024, "", std::string(4096, ' ')},
        FakeResponse{200, manifest + std::string(UPDATE_MANIFEST_MAX_BYTES, ' ')},
    };
    for (const FakeResponse& answer : answers) {
        server.serve("/version.json", answer);
        EXPECT_EQ(error_of([&] { check_update(server.url("/version.json")); }), UPDATE_MANIFEST_INVALID);
    }
    // Up to the cap, blanks and all, it is read.
    const std::string padded = manifest + std::string(UPDATE_MANIFEST_MAX_BYTES - manifest.size(), ' ');
    server.serve("/version.json", FakeResponse{200, padded});
    EXPECT_TRUE(check_update(server.url("/version.json")).available);
}

TEST_F(UpdateTest, AVerifiedDownloadReplacesAnEarlierInstallerAndLeavesNothingElse) {
    const UpdateInfo info = check(payload("V2.0"));
    // Takes the target name before the download, so the new installer has to replace an existing
    // file rather than fail on it.
    write_text(updates_dir() / "Korvella305_Setup_v2.0.exe", "old installer");
    const fs::path path = download_update(info);
    EXPECT_EQ(path, updates_dir() / "Korvella305_Setup_v2.0.exe");
    // Compared inside EXPECT_TRUE, so a mismatch does not print two texts of three megabytes each.
    EXPECT_TRUE(read_text(path) == kInstaller);
    EXPECT_EQ(updates_folder(), std::vector<fs::path>{"Korvella305_Setup_v2.0.exe"});
}

TEST_F(UpdateTest, TwoDownloadsOfOneVersionAtOnceBothEndVerified) {
    server.serve("/setup.exe", FakeResponse{200, kInstaller, "application/octet-stream", 0ms, 1ms, 65536});
    const UpdateInfo info = check(payload());
    // The async policy forces a real thread for each download, so both work towards the same file
    // name together.
    auto first = std::async(std::launch::async, [&] { return download_update(info); });
    auto second = std::async(std::launch::async, [&] { return download_update(info); });
    // get rethrows whatever a download threw, so reaching the comparison means that neither run
    // failed because of the other. The single name in the folder also rules out leftover partial
    // files.
    EXPECT_EQ(first.get(), second.get());
    EXPECT_TRUE(read_text(updates_dir() / "Korvella305_Setup_v2.0.exe") == kInstaller);
    EXPECT_EQ(updates_folder(), std::vector<fs::path>{"Korvella305_Setup_v2.0.exe"});
}

TEST_F(UpdateTest, AFailedDownloadLeavesNothingBehind) {
    // Checked once, before the answers change: the same valid info is used throughout and only the
    // server's reply differs.
    const UpdateInfo info = check(payload());
    struct Case {
        const char* what;
        FakeResponse response;
        const char* error;
    };
    const Case cases[] = {
        {"wrong checksum", FakeResponse{200, kInstaller + "x", "application/octet-stream"},
         INSTALLER_CHECKSUM_MISMATCH},
        {"not found", FakeResponse{404, "missing"}, UPDATE_DOWNLOAD_FAILED},
        {"redirected to plain http",
         FakeResponse{302, "", "text/plain", 0ms, 0ms, 1024, "http://example.org/setup.exe"},
         INSTALLER_URL_INSECURE},
    };
    for (const Case& c : cases) {
        server.serve("/setup.exe", c.response);
        EXPECT_EQ(error_of([&] { download_update(info); }), c.error) << c.what;
        EXPECT_TRUE(updates_folder().empty()) << c.what;
    }
}

TEST_F(UpdateTest, AnUpdatesFolderThatCannotBeMadeFailsInRussianBeforeTheDownload) {
    const UpdateInfo info = check(payload());
    fs::remove_all(updates_dir());
    // A plain file in the folder's place makes creating the folder impossible. The file must
    // survive, and no hit on the installer shows that the folder is settled before anything is
    // fetched.
    write_text(updates_dir(), "a file, not a folder");
    EXPECT_EQ(error_of([&] { download_update(info); }), INSTALLER_SAVE_FAILED);
    EXPECT_EQ(read_text(updates_dir()), "a file, not a folder");
    EXPECT_EQ(server.hits("/setup.exe"), 0);
}

TEST_F(UpdateTest, AnInterruptedDownloadLeavesNothingBehind) {
    // The body has to arrive slowly enough for the server to be stopped midway.
    server.serve("/setup.exe", FakeResponse{200, kInstaller, "application/octet-stream", 0ms, 20ms, 65536});
    const UpdateInfo info = check(payload());
    auto download = std::async(std::launch::async, [&] { return error_of([&] { download_update(info); }); });
    // Some of the body has been written when the server goes away.
    for (int i = 0; i < 1000 && updates_folder().empty(); ++i) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(100ms);
    server.stop();
    // Waiting for the result first matters: the folder may be judged only once the download has
    // finished its clean-up.
    EXPECT_EQ(download.get(), UPDATE_DOWNLOAD_FAILED);
    EXPECT_TRUE(updates_folder().empty());
}

TEST_F(UpdateTest, OnlyACheckedUpdateIsDownloaded) {
    const UpdateInfo checked = check(payload());
    struct Case {
        const char* what;
        UpdateInfo info;
        const char* error;
    };
    // Each copy spoils one field of a good result, so each refusal has one cause.
    UpdateInfo unavailable = checked;
    unavailable.available = false;
    UpdateInfo no_address = checked;
    no_address.download_url.clear();
    UpdateInfo no_checksum = checked;
    no_checksum.sha256.clear();
    UpdateInfo path_version = checked;
    // The version becomes part of the installer's file name, so one that contains path steps must
    // be refused before a path is built from it.
    path_version.latest_version = "../../evil";
    UpdateInfo insecure = checked;
    insecure.download_url = "http://example.org/setup.exe";
    const Case cases[] = {
        {"not available", unavailable, UPDATE_NOT_CHECKED},
        {"no address", no_address, UPDATE_NOT_CHECKED},
        {"no checksum", no_checksum, UPDATE_NOT_CHECKED},
        {"version that is a path", path_version, UPDATE_NOT_CHECKED},
        {"insecure address", insecure, INSTALLER_URL_INSECURE},
    };
    for (const Case& c : cases) {
        RecordingClient client;
        EXPECT_EQ(error_of([&] { download_update(c.info, client); }), c.error) << c.what;
        EXPECT_TRUE(client.urls.empty()) << c.what;
    }
    EXPECT_TRUE(updates_folder().empty());
}

TEST_F(UpdateTest, TheInstallerStartsOnlyWhenItExistsAndOnWindows) {
    EXPECT_EQ(error_of([&] { launch_installer(updates_dir() / "Korvella305_Setup_v2.0.exe"); }),
              INSTALLER_MISSING);
    // A path that is not a regular file, here the folder itself, counts as a missing installer as
    // well.
    EXPECT_EQ(error_of([&] { launch_installer(updates_dir()); }), INSTALLER_MISSING);
    write_text(updates_dir() / "Korvella305_Setup_v2.0.exe", "MZ");
#ifndef _WIN32
    // This error belongs to the other platforms, so the expectation is left out of a Windows
    // build.
    EXPECT_EQ(error_of([&] { launch_installer(updates_dir() / "Korvella305_Setup_v2.0.exe"); }),
              INSTALLER_WINDOWS_ONLY);
#endif
}

}  // namespace
}  // namespace korvella
