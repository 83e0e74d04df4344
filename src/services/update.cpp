/*
 * Checks for an update of the program, downloads its installer and starts it. A check fetches a
 * small JSON manifest, verifies the Ed25519 signature over its payload and only then reads
 * version, address and checksum into an UpdateInfo. The download takes that UpdateInfo, streams
 * the installer through a hashing writer into a temporary file, and gives it its final name once
 * the SHA-256 equals the one in the signed payload. Launching is a separate last step that takes
 * the returned path. Failures these steps foresee are thrown as runtime_error with a message
 * constant from the header; caught network and file errors are logged first.
 */
#include "services/update.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>

#include "constants.h"
#include "core/atomic_file.h"
#include "core/base64.h"
#include "core/canonical_json.h"
#include "core/device_proof.h"
#include "core/digest.h"
#include "core/folders.h"
#include "core/json_read.h"
#include "core/logging_setup.h"
#include "core/paths.h"
#include "core/text.h"
#include "core/uuid.h"
#include "platform/process_launch.h"
#include "services/cloud.h"
#include "services/http_client.h"
#include "services/release_version.h"

namespace korvella {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::size_t kChunkSize = 1048576;
constexpr std::chrono::milliseconds kCheckTimeout{20000};
constexpr std::chrono::milliseconds kConnectTimeout{15000};
constexpr std::chrono::milliseconds kReadTimeout{120000};

[[noreturn]] void fail(const char* message) { throw std::runtime_error(message); }

// Drops the whole run of leading letters, so "vV1.2" gives "1.2"; a text made only of them gives
// an empty string.
std::string without_leading_v(const std::string& version) {
    const auto start = version.find_first_not_of("vV");
    return start == std::string::npos ? std::string() : version.substr(start);
}

// A text field of the payload; other types count as absent.
std::string text_field(const json& payload, const char* key) {
    const auto it = payload.find(key);
    return it != payload.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Standard base64 after dropping every character outside its alphabet.
std::optional<std::string> decode_lenient_base64(const std::string& text) {
    // Spaces or line breaks pasted into a key do no harm this way. The base64url characters "-"
    // and "_" are dropped too, not translated as decode_signature does.
    std::string kept;
    std::copy_if(text.begin(), text.end(), std::back_inserter(kept), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
               c == '/' || c == '=';
    });
    return base64_decode_strict(kept);
}

std::optional<std::string> decode_signature(std::string text) {
    // Turns base64url into standard base64 and leaves standard text as it is, so one path serves
    // both. An unpadded 64-byte signature has 86 characters and gets two "=" to reach 88.
    std::replace(text.begin(), text.end(), '-', '+');
    std::replace(text.begin(), text.end(), '_', '/');
    while (text.size() % 4 != 0) text += '=';
    return base64_decode_strict(text);
}

// Upper-case digits are refused, so the caller lowers the text first.
bool is_sha256_hex(const std::string& text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// The version text of the payload: a text as it stands, a number as written.
std::string version_field(const json& payload) {
    const auto it = payload.find("version");
    if (it == payload.end()) return {};
    if (it->is_string()) return it->get<std::string>();
    if (it->is_number()) return it->dump();
    // Empty stands for a version that is absent or of another type; read_update_manifest reports
    // both as missing.
    return {};
}

// Collects a download in pieces of one chunk, hashing and writing each.
class ChunkWriter {
  public:
    explicit ChunkWriter(const fs::path& file) : file_(file), out_(file, std::ios::binary | std::ios::trunc) {
        if (!out_) throw std::runtime_error("Cannot create " + file.string());
        pending_.reserve(kChunkSize);
    }

    // Pieces may have any size: 2.5 MiB arriving at an empty buffer causes two flushes of 1 MiB
    // and leaves 0.5 MiB pending for the next call.
    void add(std::string_view bytes) {
        while (!bytes.empty()) {
            const std::size_t room = kChunkSize - pending_.size();
            const std::size_t taken = std::min(room, bytes.size());
            pending_.append(bytes.substr(0, taken));
            bytes.remove_prefix(taken);
            if (pending_.size() == kChunkSize) flush();
        }
    }

    // Call once, after the last add(): it writes the remainder shorter than a chunk. The stream is
    // tested after close() because buffered bytes may reach the disk only then, and a full disk
    // would otherwise go unnoticed.
    std::string finish_hex() {
        flush();
        out_.close();
        if (!out_) throw std::runtime_error("Cannot write " + file_.string());
        return hash_.finish_hex();
    }

  private:
    void flush() {
        if (pending_.empty()) return;
        // Hash and file receive the same bytes in the same order, so the digest describes exactly
        // what was written.
        hash_.update(pending_);
        out_.write(pending_.data(), static_cast<std::streamsize>(pending_.size()));
        if (!out_) throw std::runtime_error("Cannot write " + file_.string());
        pending_.clear();
    }

    fs::path file_;
    std::ofstream out_;
    std::string pending_;
    Sha256Stream hash_;
};

// Removes the temporary download however the download ends.
struct RemoveOnExit {
    fs::path file;
    ~RemoveOnExit() {
        // The error_code form keeps the destructor from throwing. After a successful rename
        // nothing has this name any more, and the removal does nothing.
        std::error_code ignored;
        fs::remove(file, ignored);
    }
};

}  // namespace

fs::path update_config_path() { return config_dir() / "updates.json"; }

std::string update_url() {
    try {
        const json stored = read_json_file(update_config_path());
        const auto it = stored.find("version_json_url");
        return it != stored.end() && it->is_string() ? it->get<std::string>() : std::string();
    } catch (const std::exception&) {
        return {};
    }
}

void save_update_url(const std::string& url) {
    ensure_folder(config_dir());
    nlohmann::ordered_json stored;
    stored["version_json_url"] = trimmed(url);
    // With the replace handler, invalid UTF-8 in the address is stored as replacement characters
    // instead of making dump() throw.
    atomic_write(update_config_path(), stored.dump(2, ' ', false, json::error_handler_t::replace),
                 "updates.tmp");
}

bool verify_manifest_signature(const json& signed_part, const std::string& public_key_b64) {
    try {
        if (!signed_part.is_object() || public_key_b64.empty()) return false;
        const auto payload = signed_part.find("payload");
        const auto signature = signed_part.find("signature");
        if (payload == signed_part.end() || !payload->is_object() || payload->empty()) return false;
        if (signature == signed_part.end() || !signature->is_string()) return false;
        const std::string signature_text = signature->get<std::string>();
        if (signature_text.empty()) return false;
        const auto key = decode_lenient_base64(public_key_b64);
        const auto signature_bytes = decode_signature(signature_text);
        // A raw Ed25519 public key is 32 bytes long; a text that decodes to another length cannot
        // be one.
        if (!key || key->size() != 32 || !signature_bytes) return false;
        // The signed text is rebuilt from the parsed payload, not taken from the bytes received,
        // so the manifest's whitespace does not affect the result.
        return ed25519_verify(*key, canonical_json(*payload), *signature_bytes);
    } catch (const std::exception&) {
        return false;
    }
}

UpdateInfo read_update_manifest(std::string_view body, const std::string& public_key_b64) {
    json manifest;
    try {
        manifest = read_json(body);
    } catch (const json::exception&) {
        fail(UPDATE_MANIFEST_INVALID);
    }
    if (!manifest.is_object()) fail(UPDATE_MANIFEST_INVALID);
    const auto signed_part = manifest.find("signed");
    // Nothing is read from the payload before this passes, and fields beside "signed" are ignored
    // because no signature covers them.
    if (signed_part == manifest.end() || !verify_manifest_signature(*signed_part, public_key_b64))
        fail(UPDATE_SIGNATURE_INVALID);
    const json& payload = signed_part->at("payload");

    UpdateInfo info;
    info.latest_version = version_field(payload);
    if (info.latest_version.empty()) fail(UPDATE_VERSION_MISSING);
    const auto published_version = parse_release_version(without_leading_v(info.latest_version));
    if (!published_version) fail(UPDATE_VERSION_INVALID);
    const auto published = payload.find("published");
    // Needs a strictly newer version and a boolean true in "published"; a missing flag or the text
    // "true" counts as not published. APP_VERSION is dereferenced unchecked, so it must itself be
    // a version the parser accepts.
    info.available = *published_version > *parse_release_version(APP_VERSION) && published != payload.end() &&
                     published->is_boolean() && published->get<bool>();

    info.download_url = text_field(payload, "download_url");
    info.sha256 = lower_ascii(text_field(payload, "sha256"));
    // Address and checksum are demanded only for an update on offer, so a manifest for the current
    // version reads without error even when it lacks them.
    if (info.available) {
        if (!is_secure_address(info.download_url)) fail(INSTALLER_URL_INSECURE);
        if (!is_sha256_hex(info.sha256)) fail(INSTALLER_CHECKSUM_INVALID);
    }
    info.notes = text_field(payload, "notes");
    if (info.notes.empty()) info.notes = text_field(payload, "description");
    return info;
}

UpdateInfo check_update(const std::string& url) {
    HttpClient client;
    return check_update(url, client);
}

bool update_check_configured() {
    return !trimmed(update_url()).empty() && !server_config().public_key_b64.empty();
}

UpdateInfo check_update(const std::string& url, HttpClient& client) {
    // The stored address stands in only for an empty argument. A url of spaces does not fall back
    // to it: it trims to nothing and fails as missing.
    const std::string address = trimmed(url.empty() ? update_url() : url);
    if (address.empty()) fail(UPDATE_URL_MISSING);
    if (!is_secure_address(address)) fail(UPDATE_URL_INSECURE);
    // Without a key nothing could be believed: the manifest is not even fetched.
    const std::string public_key = server_config().public_key_b64;
    if (public_key.empty()) fail(UPDATE_KEY_MISSING);

    HttpOptions options;
    options.timeout = kCheckTimeout;
    options.follow_redirects = true;
    options.max_body_bytes = UPDATE_MANIFEST_MAX_BYTES;
    HttpResponse response;
    try {
        response = client.get(address, options);
    } catch (const HttpError& e) {
        log_error("Update check failed", &e);
        // An answer over the size limit is a bad manifest, not a connection problem, so the user
        // is not told to check the internet.
        if (e.kind() == HttpError::Kind::TooLarge) fail(UPDATE_MANIFEST_INVALID);
        fail(e.kind() == HttpError::Kind::RedirectRefused ? UPDATE_URL_INSECURE : UPDATE_CHECK_FAILED);
    }
    // Checked before parsing, so a server's error page is reported as a failed check and not as an
    // invalid manifest.
    if (response.status >= 400) {
        log_warning("Update check: HTTP " + std::to_string(response.status));
        fail(UPDATE_CHECK_FAILED);
    }
    return read_update_manifest(response.body, public_key);
}

// "v1.2.3" gives Korvella305_Setup_v1.2.3.exe. The text goes into the name unchecked, so
// download_update validates the version before calling this.
std::string installer_file_name(const std::string& version) {
    return "Korvella305_Setup_v" + without_leading_v(version) + ".exe";
}

fs::path download_update(const UpdateInfo& info) {
    HttpClient client;
    return download_update(info, client);
}

fs::path download_update(const UpdateInfo& info, HttpClient& client) {
    // The version names the file: only a valid version keeps the name inside the updates folder.
    if (!info.available || info.download_url.empty() || info.sha256.empty() ||
        !parse_release_version(without_leading_v(info.latest_version)))
        fail(UPDATE_NOT_CHECKED);
    // Checked again because UpdateInfo is a plain struct that need not come from
    // read_update_manifest.
    if (!is_secure_address(info.download_url)) fail(INSTALLER_URL_INSECURE);

    const fs::path target = updates_dir() / installer_file_name(info.latest_version);
    // A name of its own per download, so two downloads of one version never share a file.
    const RemoveOnExit part{updates_dir() /
                            (target.filename().string() + "." + to_hex(random_bytes(6)) + ".part")};

    // Must be declared after `part`: locals are destroyed in reverse order, so on an early exit
    // the writer closes the file before RemoveOnExit deletes it. Windows normally refuses to
    // delete an open file.
    std::optional<ChunkWriter> writer;
    HttpResponse response;
    try {
        ensure_folder(updates_dir());
        writer.emplace(part.file);
        HttpOptions options;
        options.timeout = kConnectTimeout;
        options.read_timeout = kReadTimeout;
        options.follow_redirects = true;
        response = client.get_stream(
            info.download_url, [&writer](std::string_view chunk) { writer->add(chunk); }, options);
    } catch (const HttpError& e) {
        log_error("Update download failed", &e);
        fail(e.kind() == HttpError::Kind::RedirectRefused ? INSTALLER_URL_INSECURE : UPDATE_DOWNLOAD_FAILED);
    } catch (const std::exception& e) {
        // Errors that are not HttpError, such as ChunkWriter failing to create its file, are
        // reported as a saving problem.
        log_error("Saving the update failed", &e);
        fail(INSTALLER_SAVE_FAILED);
    }
    // The body of an error answer may already be in the temporary file; RemoveOnExit deletes it.
    if (response.status >= 400) {
        log_warning("Update download: HTTP " + std::to_string(response.status));
        fail(UPDATE_DOWNLOAD_FAILED);
    }
    std::string actual;
    try {
        actual = writer->finish_hex();
    } catch (const std::exception& e) {
        log_error("Saving the update failed", &e);
        fail(INSTALLER_SAVE_FAILED);
    }
    writer.reset();
    // Compared before the rename, so this function never puts a file with the wrong checksum under
    // the installer's name.
    if (actual != lower_ascii(info.sha256)) fail(INSTALLER_CHECKSUM_MISMATCH);
    try {
        // Both names lie in the updates folder, so the rename does not cross volumes.
        rename_over(part.file, target);
    } catch (const std::exception& e) {
        log_error("Saving the update failed", &e);
        fail(INSTALLER_SAVE_FAILED);
    }
    log_info("Update installer downloaded and verified: " + target.filename().string());
    return target;
}

void launch_installer(const fs::path& path) {
    if (!fs::is_regular_file(path)) fail(INSTALLER_MISSING);
    if (!platform::runs_installers()) fail(INSTALLER_WINDOWS_ONLY);
    try {
        platform::start_detached(path, path.parent_path());
    } catch (const std::exception& e) {
        log_error("Starting the installer failed", &e);
        fail(INSTALLER_START_FAILED);
    }
}

}  // namespace korvella
