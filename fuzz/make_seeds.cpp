// Writes the seeds that only the program's own code can make: backups (made by create_backup
// with the harness's key derivation) and signed update manifests; and, per JSON target, an input
// nested far deeper than the program reads ("deep_nesting"). Usage: make_seeds <corpus dir>
#include <iostream>

#include "core/atomic_file.h"
#include "core/config.h"
#include "core/digest.h"
#include "fuzz_support.h"
#include "services/backup_archive.h"
#include "services/services_backup.h"

using namespace korvella;
using namespace korvella::backup_detail;
namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// One fixed time for all entries, so that the entry times do not differ between runs.
constexpr std::time_t kTime = 1718445600;

// An unencrypted archive as a backup holds it: the database, farm.json and their manifest.
std::string archive(const char* format, int version, const std::string& db, const std::string& config) {
    // ordered_json keeps the keys in the order they are added, where plain json would sort them.
    ordered_json manifest = {{"format", format},
                             {"version", version},
                             {"created_at", "2024-06-15T12:00:00"},
                             {"source_machine_hash", ""}};
    // The keys under "files" have to match the entry names given to the ZipWriter below. Hash and
    // size are those of the contents before compression.
    manifest["files"]["database/korvella305.db"] = {{"sha256", sha256_hex(db)}, {"size", db.size()}};
    manifest["files"]["config/farm.json"] = {{"sha256", sha256_hex(config)}, {"size", config.size()}};
    const std::string manifest_text = manifest.dump();
    ZipWriter zip;
    zip.add_deflated("database/korvella305.db", db, kTime);
    zip.add_deflated("config/farm.json", config, kTime);
    zip.add_deflated("manifest.json", manifest_text, kTime);
    const LargeBytes bytes = zip.finish();
    return std::string(bytes.data(), bytes.size());
}

std::string signed_manifest(const json& payload, bool valid_signature) {
    std::string signature = fuzz::publisher_signature(payload);
    // The replacement always differs from the character it replaces, and the text keeps its length
    // and alphabet. The fourth character carries six bits of the signature, while the last one
    // holds padding bits, where a change might not alter the decoded bytes.
    if (!valid_signature) signature[3] = signature[3] == 'A' ? 'B' : 'A';
    return json{{"signed", {{"payload", payload}, {"signature", signature}}}}.dump();
}

// Deep enough to overflow the stack of a recursive copy, as hostile files did.
std::string deep_array(std::size_t depth = 100'000) {
    return std::string(depth, '[') + std::string(depth, ']');
}

void write_deep_seeds(const fs::path& corpus) {
    const std::string deep = deep_array();
    const std::string commands =
        R"([{"command_uuid":"d1","command_type":"milk_daily","payload":{"total_milk":1,"note":)" + deep +
        "}}]";
    const std::pair<const char*, std::string> seeds[] = {
        {"farm_config", deep},
        {"server_config", R"({"url":)" + deep + "}"},
        {"update_config", R"({"version_json_url":)" + deep + "}"},
        {"mobile_command", commands},
        // First bytes as the targets read them: status 200, and the manifest signed anew.
        {"sync_response", std::string(1, '\0') + R"({"ok":true,"commands":)" + commands + "}"},
        {"update_manifest",
         std::string(1, '\1') + R"({"signed":{"payload":{"version":"v1.2.0","notes":)" + deep + "}}}"},
        {"backup_payload", std::string(1, '\1') + "manifest.json" + std::string(1, '\0') +
                               R"({"format":"korvella305-backup-payload","version":3,"files":)" + deep + "}"},
    };
    for (const auto& [target, bytes] : seeds) {
        fs::create_directories(corpus / target);
        fuzz::write_file(corpus / target / "deep_nesting", bytes);
    }
    // A few kilobytes that inflate to a manifest a million deep.
    ZipWriter zip;
    zip.add_deflated("manifest.json",
                     R"({"format":"korvella305-backup","version":2,"files":)" + deep_array(1'000'000) + "}",
                     kTime);
    const LargeBytes bytes = zip.finish();
    fuzz::write_file(corpus / "backup_file" / "deep_nesting.k305backup",
                     std::string_view(bytes.data(), bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_seeds <corpus dir>\n";
        return 2;
    }
    const fs::path corpus = argv[1];
    replace_key_derivation(fuzz::cheap_backup_key);

    const Database& db = fuzz::FarmDatabase::instance().fresh();
    const fs::path config = fuzz::data_root() / "farm.json";
    save_config({"ru", "Ферма", "Иванов", "11111111-2222-4333-8444-555555555555",
                 "66666666-7777-4888-9999-000000000000", true},
                config);
    const std::string db_bytes = read_file(db.path());
    const std::string config_bytes = read_file(config);

    fs::create_directories(corpus / "backup_file");
    const fs::path encrypted = create_backup(corpus / "backup_file" / "encrypted.k305backup",
                                             fuzz::BACKUP_PASSWORD, db.path(), config);
    // Its header alone: the target packs an input that is no archive as header.json.
    const std::string encrypted_bytes = read_file(encrypted);
    const auto encrypted_zip = ZipReader::open_memory(encrypted_bytes);
    std::uint64_t budget = encrypted_bytes.size();
    const LargeBytes header = encrypted_zip->read(*encrypted_zip->find("header.json"), budget);
    fuzz::write_file(corpus / "backup_file" / "header.json", std::string_view(header.data(), header.size()));
    fuzz::write_file(corpus / "backup_file" / "plain.k305backup",
                     archive("korvella305-backup", 2, db_bytes, config_bytes));
    // The inner archive's checks read the database only as bytes: a small one keeps runs fast.
    fs::create_directories(corpus / "backup_payload");
    const std::string small_db = db_bytes.substr(0, 512);
    fuzz::write_file(corpus / "backup_payload" / "inner.zip",
                     std::string(1, '\0') + archive("korvella305-backup-payload", 3, small_db, config_bytes));
    // The same members for the harness to pack; the database bytes without NULs, as the form needs.
    const std::string db_text = "SQLite format 3 (no NUL bytes here)";
    ordered_json manifest = {
        {"format", "korvella305-backup-payload"}, {"version", 3}, {"source_machine_hash", ""}};
    manifest["files"]["database/korvella305.db"] = {{"sha256", sha256_hex(db_text)},
                                                    {"size", db_text.size()}};
    manifest["files"]["config/farm.json"] = {{"sha256", sha256_hex(config_bytes)},
                                             {"size", config_bytes.size()}};
    std::string members = std::string(1, '\1');
    for (const std::string& part :
         {std::string("manifest.json"), manifest.dump(), std::string("database/korvella305.db"), db_text,
          std::string("config/farm.json"), config_bytes})
        members += part + '\0';
    members.pop_back();
    fuzz::write_file(corpus / "backup_payload" / "members", members);

    fs::create_directories(corpus / "update_manifest");
    const json newer = {{"version", "v1.2.0"},
                        {"published", true},
                        {"download_url", "https://updates.example.com/Korvella305_Setup_v1.2.0.exe"},
                        {"sha256", std::string(64, 'a')},
                        {"notes", "Исправления"}};
    const json older = {{"version", "1.0.post1"}, {"published", true}, {"description", "Старая"}};
    const json pre = {{"version", "1.1.3rc1.dev2"}, {"published", false}};
    // The first byte 0 reads the manifest as it stands, 1 signs its payload first.
    fuzz::write_file(corpus / "update_manifest" / "newer",
                     std::string(1, '\0') + signed_manifest(newer, true));
    fuzz::write_file(corpus / "update_manifest" / "older",
                     std::string(1, '\1') + signed_manifest(older, true));
    fuzz::write_file(corpus / "update_manifest" / "prerelease",
                     std::string(1, '\1') + signed_manifest(pre, true));
    fuzz::write_file(corpus / "update_manifest" / "forged",
                     std::string(1, '\0') + signed_manifest(newer, false));
    write_deep_seeds(corpus);
    std::cout << "public key " << fuzz::publisher_public_key_b64() << "\n";
    return 0;
}
