/*
 * Exercises making, verifying and restoring backups on real files in a temporary data root. An
 * encrypted backup is an outer ZIP of a readable header and a sealed payload, and the payload is
 * an inner ZIP with the database, farm.json and a manifest of checksums. The helpers build, open
 * and damage such archives without the code under test, so that each layer can be checked or
 * broken separately. The suite shares one source farm and one encrypted backup, while SetUp gives
 * a test fresh live data with one animal more, which tells restored data from untouched data.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <QDateTime>
#include <cstring>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "core/base64.h"
#include "core/canonical_json.h"
#include "core/clock.h"
#include "core/config.h"
#include "core/digest.h"
#include "core/paths.h"
#include "data/database.h"
#include "platform/machine_facts.h"
#include "services/services_backup.h"
#include "support/temp_root.h"

namespace korvella {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

// Every scrypt derivation costs a noticeable fraction of a second, so the encrypted backup and
// its key are made once for the whole suite and the cases below reuse them.
const std::string kPassword = "correct horse battery";
// The two computers differ in all their facts, so their machine hashes differ and a backup made on
// one counts as foreign on the other. Tests choose between them with set_machine_facts_override.
const platform::MachineFacts kThisComputer{"Linux", "x86_64", "farm-office", 0x001122334455ULL, std::nullopt};
const platform::MachineFacts kOtherComputer{"Windows", "AMD64", "NEIGHBOUR", 0x665544332211ULL, "7d1c-guid"};

// ---- ZIP helpers ---------------------------------------------------------------------------------

struct Entry {
    std::string name;
    std::string bytes;
    // Members are deflated unless told otherwise; outer_with turns this off because the two outer
    // members of a backup are stored.
    bool deflate = true;
};

// Builds the archive in memory and returns its bytes, with the members in the order given. Tests
// rely on that order when they read members back by index.
std::string build_zip(const std::vector<Entry>& entries) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* za = zip_open_from_source(src, ZIP_TRUNCATE, &error);
    zip_error_fini(&error);
    if (!za) throw std::runtime_error("zip open");
    // zip_close gives up the archive's reference to the source. The extra reference taken here
    // keeps the buffer alive so that the finished bytes can be read from it afterwards.
    zip_source_keep(src);
    for (const Entry& e : entries) {
        // The source points at the entry's bytes and does not copy or own them (last argument 0).
        // libzip reads them in zip_close, so `entries` must stay unchanged until then.
        zip_source_t* s = zip_source_buffer(za, e.bytes.data(), e.bytes.size(), 0);
        // Adding a name the archive already has fails here, as no overwrite flag is given. A test
        // that needs two members of one name therefore has to rename one in the finished bytes.
        const zip_int64_t i = zip_file_add(za, e.name.c_str(), s, ZIP_FL_ENC_UTF_8);
        if (i < 0) throw std::runtime_error("zip add " + e.name);
        zip_set_file_compression(za, static_cast<zip_uint64_t>(i), e.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE,
                                 1);
    }
    // Compression and writing happen in this call; until it succeeds the buffer holds no archive.
    if (zip_close(za) != 0) throw std::runtime_error("zip close");
    zip_stat_t st;
    zip_source_stat(src, &st);
    std::string out(st.size, '\0');
    zip_source_open(src);
    zip_source_read(src, out.data(), out.size());
    zip_source_close(src);
    zip_source_free(src);
    return out;
}

struct ReadEntry {
    std::string name;
    std::string bytes;
    bool deflated;
};

// Returns the members in archive order, with their inflated bytes and whether they were deflated.
// Throws when the bytes cannot be opened as a ZIP.
std::vector<ReadEntry> read_zip(const std::string& bytes) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* za = zip_open_from_source(src, ZIP_RDONLY, &error);
    zip_error_fini(&error);
    if (!za) throw std::runtime_error("not a zip");
    std::vector<ReadEntry> out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
        std::string data(st.size, '\0');
        zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
        zip_fread(f, data.data(), data.size());
        zip_fclose(f);
        out.push_back({st.name, data, st.comp_method == ZIP_CM_DEFLATE});
    }
    // Closes the archive without writing anything and releases the source, which only borrowed
    // `bytes`.
    zip_discard(za);
    return out;
}

// Reads two bytes, low byte first, as ZIP headers store them. The casts to unsigned char keep a
// byte above 0x7F from being sign-extended over the other one. The caller makes sure that at + 1
// is inside the string.
std::uint16_t le16(const std::string& s, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) |
                                      (static_cast<unsigned char>(s[at + 1]) << 8));
}
// Writes the low byte first: 0x12345678 becomes 78 56 34 12. The four bytes are overwritten in
// place, so the length of the string and all offsets in the archive stay as they were.
void put32(std::string& s, std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k)
        s[at + static_cast<std::size_t>(k)] = static_cast<char>((v >> (8 * k)) & 0xFF);
}

// Makes the archive claim another uncompressed size for a member, in the local and the central
// header alike, as a crafted archive would.
// Writes `value` into a 32-bit field of the member's local header and of its directory entry.
void patch_member(std::string& zip, const std::string& name, std::size_t local_field,
                  std::size_t directory_field, std::uint32_t value) {
    int patched = 0;
    // A directory entry has 46 fixed bytes before its name, so this bound keeps the length fields
    // read below inside the string. A local header has its name at offset 30 and the name's length
    // at 26; a directory entry has them at 46 and 28. Comparing the length too keeps a longer name
    // with the same beginning from matching.
    for (std::size_t at = 0; at + 46 <= zip.size(); ++at) {
        if (zip.compare(at, 4, "PK\x03\x04") == 0 && zip.compare(at + 30, name.size(), name) == 0 &&
            le16(zip, at + 26) == name.size()) {
            put32(zip, at + local_field, value);
            ++patched;
        } else if (zip.compare(at, 4, "PK\x01\x02") == 0 && zip.compare(at + 46, name.size(), name) == 0 &&
                   le16(zip, at + 28) == name.size()) {
            put32(zip, at + directory_field, value);
            ++patched;
        }
    }
    // One local header and one directory entry must have been changed. Any other count means the
    // name is absent or occurs twice, and the test would go on with an archive it did not intend.
    if (patched != 2) throw std::runtime_error("member not found: " + name);
}

// The uncompressed size is at offset 22 of the local header and 24 of the directory entry. The
// compressed size and the data stay as they are, so the member still inflates to its real length
// and only the claim about it changes.
void patch_declared_size(std::string& zip, const std::string& name, std::uint32_t size) {
    patch_member(zip, name, 22, 24, size);
}

// The CRC-32 is at offset 14 of the local header and 16 of the directory entry. The member's data
// is not touched, so a reader finds a mismatch only by computing the sum itself.
void patch_crc(std::string& zip, const std::string& name, std::uint32_t crc) {
    patch_member(zip, name, 14, 16, crc);
}

// Valid JSON of nested empty arrays: depth 3 gives [[[]]]. The text is twice as long as the depth,
// so a million levels take 2,000,000 bytes before compression.
std::string deep_array(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// ---- Data helpers --------------------------------------------------------------------------------

std::int64_t animal_count(const fs::path& db) {
    return Database(db).fetchone("SELECT COUNT(*) AS n FROM animals")->integer("n");
}

// Also used on a path where no file exists yet: SetUpTestSuite relies on opening a Database to
// create the animals table. The temporary Database ends with the statement, so the file can be
// read as bytes afterwards.
void add_animal(const fs::path& db, const std::string& tag) {
    Database(db).execute(
        "INSERT INTO animals(tag, animal_type, sex, created_at, updated_at) VALUES (?, 'cow', 'female', ?, "
        "?)",
        {tag, "2024-01-01 00:00:00", "2024-01-01 00:00:00"});
}

// Every file below `dir` with the hash of its bytes: a change anywhere shows up as a difference.
std::map<std::string, std::string> tree(const fs::path& dir) {
    // A missing folder gives an empty map, the same as a folder without files, so an empty result
    // covers both. Folders themselves are not recorded.
    std::map<std::string, std::string> out;
    if (!fs::exists(dir)) return out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file())
            out[fs::relative(e.path(), dir).string()] = sha256_hex(testing::read_text(e.path()));
    return out;
}

// Describes exactly the entries passed in, so a manifest that disagrees with its archive is made
// by passing other entries here than to build_zip. The ordered type keeps the keys in the order
// they are assigned, which is the order the format test expects.
std::string manifest_for(const std::vector<Entry>& files,
                         const std::string& format = "korvella305-backup-payload", int version = 3) {
    ordered_json m;
    m["format"] = format;
    m["version"] = version;
    m["created_at"] = "2024-03-01T10:00:00";
    m["source_machine_hash"] = machine_hash(kThisComputer);
    // Starting from an explicit object keeps an empty list of entries as {} instead of null.
    ordered_json list = ordered_json::object();
    for (const Entry& e : files) list[e.name] = {{"sha256", sha256_hex(e.bytes)}, {"size", e.bytes.size()}};
    m["files"] = list;
    return m.dump();
}

// Encrypts with AES-256-GCM and returns the ciphertext followed by the 16-byte tag. GCM does not
// pad, so 10 bytes of text give 10 + 16 = 26. The key must have 32 bytes and the nonce 12, the
// length OpenSSL assumes when none is set.
std::string seal(const SecretBytes& key, const std::string& nonce, const std::string& plain,
                 const std::string& aad) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    std::string out(plain.size() + 16, '\0');
    auto* dst = reinterpret_cast<unsigned char*>(out.data());
    int len = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(),
                       reinterpret_cast<const unsigned char*>(nonce.data()));
    // A null output pointer makes this call take the bytes as associated data: they are covered by
    // the tag but not encrypted. It has to come before the first plaintext.
    EVP_EncryptUpdate(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()),
                      static_cast<int>(aad.size()));
    EVP_EncryptUpdate(ctx, dst, &len, reinterpret_cast<const unsigned char*>(plain.data()),
                      static_cast<int>(plain.size()));
    // Writes no further bytes in GCM, but the tag exists only after this call.
    EVP_EncryptFinal_ex(ctx, dst + len, &len);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, dst + plain.size());
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

// The reverse of seal, and independent of restore_backup, so the tests can look into a backup on
// their own. `sealed` must hold at least the 16 bytes of the tag. Returns nullopt when the key,
// nonce, associated data or ciphertext does not match the tag.
std::optional<std::string> open_sealed(const SecretBytes& key, const std::string& nonce,
                                       const std::string& sealed, const std::string& aad) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    std::string out(sealed.size() - 16, '\0');
    std::string tag = sealed.substr(sealed.size() - 16);
    auto* dst = reinterpret_cast<unsigned char*>(out.data());
    int len = 0;
    EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(),
                       reinterpret_cast<const unsigned char*>(nonce.data()));
    EVP_DecryptUpdate(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()),
                      static_cast<int>(aad.size()));
    EVP_DecryptUpdate(ctx, dst, &len, reinterpret_cast<const unsigned char*>(sealed.data()),
                      static_cast<int>(out.size()));
    // The expected tag has to be set before the final call, which does the comparison. Until that
    // succeeds the decrypted bytes are unverified, so they are not returned.
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, tag.data());
    const bool ok = EVP_DecryptFinal_ex(ctx, dst + len, &len) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) return std::nullopt;
    return out;
}

// ---- Fixture ---------------------------------------------------------------------------------------

class BackupTest : public testing::DataRootTest {
  protected:
    // What the whole suite shares. `dir` is declared first and so destroyed last, after the
    // members that describe files in it. The two optionals stay empty until a test asks for them
    // through backup() and key().
    struct Shared {
        testing::TempDir dir;
        fs::path db, config;
        std::string db_bytes;               // the database that backups are made of
        std::string config_bytes;           // its farm.json
        std::optional<std::string> backup;  // an encrypted backup of both
        std::optional<SecretBytes> key;     // the key of that backup
    };
    static inline Shared* shared_ = nullptr;

    // Makes the source farm with two animals and this computer's facts. Its files are kept as
    // bytes as well, because a test gets its live data and its plain archives from those bytes,
    // not from the files.
    static void SetUpTestSuite() {
        platform::set_machine_facts_override(kThisComputer);
        shared_ = new Shared;
        override_data_root(shared_->dir.path());
        shared_->db = shared_->dir.path() / "source.db";
        shared_->config = shared_->dir.path() / "farm.json";
        add_animal(shared_->db, "UZ-0001");
        add_animal(shared_->db, "UZ-0002");
        FarmConfig c{"ru",
                     "Ферма «Корвелла»",
                     "Иванова",
                     "4f0c8f4e-2a7b-4c1d-9e3f-5a6b7c8d9e0f",
                     "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d",
                     true};
        save_config(c, shared_->config);
        shared_->db_bytes = testing::read_text(shared_->db);
        shared_->config_bytes = testing::read_text(shared_->config);
    }
    // Made on first use and kept for the suite: ctest runs every case in a process of its own,
    // so only the cases that need the encrypted backup or its key pay for their derivations.
    static const std::string& backup() {
        if (!shared_->backup) {
            // A test may have switched to another computer before it first asks for the backup.
            // Without this change of facts the backup would carry that computer's hash, and a
            // restore there would no longer count as one from elsewhere. The facts found on entry
            // are put back afterwards.
            const platform::MachineFacts current = platform::machine_facts();
            platform::set_machine_facts_override(kThisComputer);
            const fs::path file = create_backup(shared_->dir.path() / "suite.k305backup", kPassword,
                                                shared_->db, shared_->config);
            platform::set_machine_facts_override(current);
            shared_->backup = testing::read_text(file);
        }
        return *shared_->backup;
    }
    // The exact bytes of the header, not a parsed copy: they are the associated data of the
    // payload, and one different byte makes it impossible to open.
    static std::string shared_header() { return read_zip(backup()).at(0).bytes; }
    static std::string header_field(const char* name) {
        return *base64_decode_strict(json::parse(shared_header())[name].get<std::string>());
    }
    static std::string nonce() { return header_field("nonce"); }
    static const SecretBytes& key() {
        // Derived from the salt in the backup's own header, so calling this makes the backup first
        // if there is none yet.
        if (!shared_->key) shared_->key = backup_detail::derive_key(kPassword, header_field("salt"));
        return *shared_->key;
    }
    static void TearDownTestSuite() {
        delete shared_;
        shared_ = nullptr;
        platform::set_machine_facts_override(std::nullopt);
    }

    // Leaves three animals in the live database against two in the suite's backup. The tests read
    // the outcome from that: 2 means the backup was restored, 3 that the live data stayed or came
    // back. The facts are set again because a test may have changed them.
    void SetUp() override {
        DataRootTest::SetUp();
        platform::set_machine_facts_override(kThisComputer);
        // The live data that a restore would replace: the same farm, one animal more.
        testing::write_text(db(), shared_->db_bytes);
        add_animal(db(), "UZ-LIVE");
        testing::write_text(config(), shared_->config_bytes);
    }
    void TearDown() override { platform::set_machine_facts_override(kThisComputer); }

    fs::path db() const { return root() / "database" / "korvella305.db"; }
    fs::path config() const { return root() / "config" / "farm.json"; }
    fs::path safety() const { return root() / "backups"; }

    // Puts the file offered for restore below root(). When the call is an argument of
    // expect_refused, the file exists before the first tree is taken, so the comparison also shows
    // that the source itself was left alone.
    fs::path write_source(const std::string& bytes, const std::string& name = "source.k305backup") const {
        const fs::path p = root() / "incoming" / name;
        testing::write_text(p, bytes);
        return p;
    }

    // The suite's backup with another header and/or payload, the header as associated data kept.
    static std::string outer_with(const std::string& header, const std::string& payload) {
        // Both members are stored, not deflated, as in a real backup. The payload was sealed over
        // the original header, so with any other header it can no longer be authenticated.
        return build_zip({{"header.json", header, false}, {"payload.enc", payload, false}});
    }
    static std::string payload() { return read_zip(backup()).at(1).bytes; }
    static std::string header_with(const std::function<void(json&)>& change) {
        // The changed header is written in canonical form again, so it differs from the original
        // by the change alone and not by its layout.
        json h = json::parse(shared_header());
        change(h);
        return canonical_json(h);
    }

    // A plain archive of the suite's data (no outer container), made of the given members.
    static std::vector<Entry> plain_members() {
        // Tests change these by index: 0 is the database, 1 is farm.json. Each call returns fresh
        // copies, so a damaged entry does not reach the next case.
        return {{"database/korvella305.db", shared_->db_bytes}, {"config/farm.json", shared_->config_bytes}};
    }
    // `files` is taken by value, so adding the manifest does not change the caller's list. The
    // manifest is used as given and may contradict the members.
    static std::string plain_archive(std::vector<Entry> files, const std::string& manifest) {
        files.push_back({"manifest.json", manifest});
        return build_zip(files);
    }

    // Demands the exact message and an unchanged tree. The tree covers the live data, the source
    // and the backups folder, so it also shows that no safety copy was made yet. An exception of
    // another type is not caught here and fails the test.
    void expect_refused(const fs::path& source, const std::string& password, const std::string& message) {
        const auto data_before = tree(root());
        try {
            restore_backup(source, password);
            ADD_FAILURE() << "restore succeeded, expected: " << message;
        } catch (const BackupError& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
        EXPECT_EQ(tree(root()), data_before) << "nothing may be written before the backup is verified";
    }
};

// ---- Format ----------------------------------------------------------------------------------------

TEST_F(BackupTest, WrittenInTheBackupFormat) {
    const auto outer = read_zip(backup());
    ASSERT_EQ(outer.size(), 2u);
    EXPECT_EQ(outer[0].name, "header.json");
    EXPECT_EQ(outer[1].name, "payload.enc");
    EXPECT_FALSE(outer[0].deflated);
    EXPECT_FALSE(outer[1].deflated);

    const json header = json::parse(outer[0].bytes);
    EXPECT_EQ(outer[0].bytes, canonical_json(header)) << "sorted keys, no blanks";
    EXPECT_EQ(header.size(), 7u);
    EXPECT_EQ(header["cipher"], "AES-256-GCM");
    EXPECT_EQ(header["format"], "korvella305-encrypted-backup");
    EXPECT_EQ(header["version"], 3);
    EXPECT_EQ(header["kdf"], (json{{"name", "scrypt"}, {"n", 65536}, {"r", 8}, {"p", 1}}));
    // Sixteen bytes of salt are 24 base64 characters with padding; twelve bytes of nonce are 16
    // characters without any.
    EXPECT_EQ(header["salt"].get<std::string>().size(), 24u);
    EXPECT_EQ(header["nonce"].get<std::string>().size(), 16u);
    EXPECT_TRUE(std::regex_match(header["created_at"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)")));

    // Opening succeeds only with the header's exact bytes as associated data, which shows that the
    // payload is bound to its header.
    const auto inner_bytes = open_sealed(key(), nonce(), outer[1].bytes, outer[0].bytes);
    ASSERT_TRUE(inner_bytes);
    const auto inner = read_zip(*inner_bytes);
    ASSERT_EQ(inner.size(), 3u);
    EXPECT_EQ(inner[0].name, "database/korvella305.db");
    EXPECT_EQ(inner[1].name, "config/farm.json");
    EXPECT_EQ(inner[2].name, "manifest.json");
    for (const auto& e : inner) EXPECT_TRUE(e.deflated) << e.name;
    EXPECT_EQ(inner[1].bytes, shared_->config_bytes);

    const std::string& manifest_text = inner[2].bytes;
    const ordered_json manifest = ordered_json::parse(manifest_text);
    // ordered_json keeps the order found in the text, so dumping it again gives the same text only
    // if the manifest was written without blanks.
    EXPECT_EQ(manifest_text, manifest.dump()) << "compact, in key order";
    std::vector<std::string> keys;
    for (const auto& item : manifest.items()) keys.push_back(item.key());
    EXPECT_EQ(keys,
              (std::vector<std::string>{"format", "version", "created_at", "source_machine_hash", "files"}));
    EXPECT_EQ(manifest["format"], "korvella305-backup-payload");
    EXPECT_EQ(manifest["version"], 3);
    EXPECT_EQ(manifest["created_at"], header["created_at"]);
    EXPECT_EQ(manifest["source_machine_hash"], machine_hash(kThisComputer));
    const ordered_json& files = manifest["files"];
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files.begin().key(), "database/korvella305.db");
    EXPECT_EQ(files["database/korvella305.db"]["sha256"], sha256_hex(inner[0].bytes));
    EXPECT_EQ(files["database/korvella305.db"]["size"], inner[0].bytes.size());
    EXPECT_EQ(files["config/farm.json"]["sha256"], sha256_hex(shared_->config_bytes));
    EXPECT_EQ(files["config/farm.json"]["size"], shared_->config_bytes.size());

    // The snapshot is a database of its own with the source's rows.
    const fs::path copy = root() / "snapshot.db";
    testing::write_text(copy, inner[0].bytes);
    EXPECT_NO_THROW(verify_database(copy));
    EXPECT_EQ(animal_count(copy), 2);
}

TEST_F(BackupTest, MachineHashIsTheHashOfTheFingerprint) {
    // The fingerprint is the hash of the facts joined with bars, and the machine hash is the hash
    // of that hex text. The number enters in decimal: 0x001122334455 is 73588229205. The last fact
    // is left out together with its bar when there is none, as the second computer, which has one,
    // shows.
    const std::string fingerprint = sha256_hex("Linux|x86_64|farm-office|73588229205");
    EXPECT_EQ(machine_hash(kThisComputer), sha256_hex(fingerprint));
    const std::string windows = sha256_hex("Windows|AMD64|NEIGHBOUR|112516402455057|7d1c-guid");
    EXPECT_EQ(machine_hash(kOtherComputer), sha256_hex(windows));
    EXPECT_EQ(machine_hash().size(), 64u);
}

TEST_F(BackupTest, StampsAreUniqueEvenOnAPinnedClock) {
    // With the clock standing still the date and time parts are the same in all 500 stamps, so the
    // last six digits alone must make them differ.
    const clock::Pinned pin("2024-03-07 14:25:30");
    std::set<std::string> seen;
    for (int i = 0; i < 500; ++i) {
        const std::string s = backup_stamp();
        EXPECT_TRUE(std::regex_match(s, std::regex(R"(20240307_142530_\d{6})"))) << s;
        EXPECT_TRUE(seen.insert(s).second) << s;
    }
}

TEST_F(BackupTest, DestinationNamesAndPasswordLength) {
    // Both passwords are longer than 12 bytes, so the pair shows that characters are counted: the
    // 22-byte one is refused, the 24-byte one accepted.
    const std::string cyrillic12 = "ПарольКорвел";  // 12 characters, 24 bytes
    const std::string cyrillic11 = "ПарольКорве";   // 11 characters, 22 bytes
    const fs::path out = root() / "out";

    try {
        create_backup(out / "short.k305backup", cyrillic11, db(), config());
        ADD_FAILURE() << "an 11-character password was accepted";
    } catch (const BackupError& e) {
        EXPECT_STREQ(e.what(), "Пароль резервной копии должен содержать не менее 12 символов");
    }
    EXPECT_TRUE(tree(out).empty()) << "no backup and no .part file is left";

    // A foreign extension is replaced by .k305backup, but the right one in capitals is kept as
    // typed. The returned path is the one actually written.
    EXPECT_EQ(create_backup(out / "copy.zip", cyrillic12, db(), config()), out / "copy.k305backup");
    EXPECT_EQ(create_backup(out / "COPY.K305BACKUP", kPassword, db(), config()), out / "COPY.K305BACKUP");
    EXPECT_EQ(tree(out).size(), 2u);
    EXPECT_FALSE(fs::exists(out / "copy.k305backup.part"));

    // Without a destination the backup goes to the backups folder of the data root, under a name
    // with a stamp.
    const fs::path named = create_backup(std::nullopt, kPassword, db(), config());
    EXPECT_EQ(named.parent_path(), root() / "backups");
    EXPECT_TRUE(std::regex_match(named.filename().string(),
                                 std::regex(R"(Korvella305_backup_\d{8}_\d{6}_\d{6}\.k305backup)")));
}

TEST_F(BackupTest, CreateRefusesAMissingOrDamagedDatabase) {
    const fs::path out = root() / "out" / "x.k305backup";
    struct Case {
        const char* name;
        fs::path database;
        std::string message;
    };
    // One page of text without the SQLite file header: the file exists, so the refusal has to come
    // from checking its contents.
    testing::write_text(root() / "garbage.db", std::string(4096, 'g'));
    const Case cases[] = {
        {"missing", root() / "none.db", "Файл базы данных не найден"},
        {"not a database", root() / "garbage.db", "Проверка базы не пройдена: file is not a database"},
    };
    for (const Case& c : cases) {
        try {
            create_backup(out, kPassword, c.database, config());
            ADD_FAILURE() << c.name;
        } catch (const BackupError& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.name;
        }
        // The destination folder must not exist either, so the database is checked before anything
        // is created for the backup.
        EXPECT_FALSE(fs::exists(out.parent_path())) << c.name;
    }
}

TEST_F(BackupTest, VerifyDatabaseReportsTheIntegrityCheck) {
    EXPECT_NO_THROW(verify_database(db()));
    // Point the first cell of every non-empty table leaf page outside its page, behind SQLite's back.
    std::string bytes = testing::read_text(db());
    // The database header keeps the page size at bytes 16 and 17, high byte first: 10 00 is 4096.
    // The value 1 stands for 65536, which does not fit two bytes.
    const std::size_t be =
        (static_cast<unsigned char>(bytes[16]) << 8) | static_cast<unsigned char>(bytes[17]);
    const std::size_t page_size = be == 1 ? 65536 : be;
    int broken_pages = 0;
    // Starts at the second page. The first one begins with the 100-byte file header, so the
    // offsets used below do not apply to it.
    for (std::size_t at = page_size; at + page_size <= bytes.size(); at += page_size) {
        // The first byte 0x0D marks a leaf page of a table, and bytes 3 and 4 count its cells. On
        // such a page the list of cell offsets starts at byte 8, so writing FF FF there sends the
        // first cell to offset 65535.
        const bool leaf = bytes[at] == 0x0D;
        const bool has_cells = bytes[at + 3] != 0 || bytes[at + 4] != 0;
        if (!leaf || !has_cells) continue;
        bytes[at + 8] = static_cast<char>(0xFF);
        bytes[at + 9] = static_cast<char>(0xFF);
        ++broken_pages;
    }
    // If no page had been changed, the check below would be looking at an intact database.
    ASSERT_GT(broken_pages, 0);
    const fs::path broken = root() / "broken.db";
    testing::write_text(broken, bytes);
    ASSERT_TRUE(fs::exists(broken));
    try {
        verify_database(broken);
        FAIL();
    } catch (const BackupError& e) {
        // Only the beginning of the message is compared, because the rest is SQLite's own wording
        // of what it found.
        EXPECT_EQ(std::string(e.what()).rfind("Проверка базы не пройдена: ", 0), 0u) << e.what();
        EXPECT_NE(std::string(e.what()), "Проверка базы не пройдена: ok");
    }
}

// ---- Restore -----------------------------------------------------------------------------------------

TEST_F(BackupTest, RestoreOnTheSameComputerBringsBackBothFilesExactly) {
    const fs::path source = write_source(backup());
    ASSERT_EQ(animal_count(db()), 3);
    // The live farm.json is made different first; otherwise it would equal the backup's copy and
    // the comparison after the restore would prove nothing.
    testing::write_text(config(), "{\n  \"changed\": true\n}");

    const fs::path safety_copy = restore_backup(source, kPassword);

    EXPECT_EQ(animal_count(db()), 2);
    EXPECT_EQ(testing::read_text(config()), shared_->config_bytes) << "farm.json byte for byte";
    EXPECT_EQ(safety_copy.parent_path(), safety());
    EXPECT_TRUE(std::regex_match(safety_copy.filename().string(),
                                 std::regex(R"(BEFORE_RESTORE_\d{8}_\d{6}_\d{6}\.k305backup)")));
    ASSERT_TRUE(fs::exists(safety_copy));

    // Nothing else is left beside the data: no temporary file, no kept old database.
    std::set<std::string> names;
    for (const auto& [name, bytes] : tree(root())) names.insert(name);
    EXPECT_EQ(names, (std::set<std::string>{"config/farm.json", "database/korvella305.db",
                                            "backups/" + safety_copy.filename().string(),
                                            "incoming/source.k305backup"}));

    // The safety copy holds the data as it was just before the restore.
    const auto outer = read_zip(testing::read_text(safety_copy));
    const json header = json::parse(outer.at(0).bytes);
    // The safety copy is sealed with the password given for the restore, but its salt and nonce
    // come from its own header. The suite's key cannot open it, so another derivation is needed.
    const auto key =
        backup_detail::derive_key(kPassword, *base64_decode_strict(header["salt"].get<std::string>()));
    const auto inner = open_sealed(key, *base64_decode_strict(header["nonce"].get<std::string>()),
                                   outer.at(1).bytes, outer.at(0).bytes);
    ASSERT_TRUE(inner);
    const auto members = read_zip(*inner);
    EXPECT_EQ(members.at(1).bytes, "{\n  \"changed\": true\n}");
    testing::write_text(root() / "before.db", members.at(0).bytes);
    EXPECT_EQ(animal_count(root() / "before.db"), 3);
}

TEST_F(BackupTest, ADatabaseOfSeveralMegabytesComesBackExactly) {
    // Random pages stay several megabytes when deflated, so every buffer on the way is a large one.
    {
        // The inner scope ends this connection before the file is measured and backed up.
        const Database live(db());
        live.execute("CREATE TABLE filler(bytes BLOB)");
        for (int i = 0; i < 5; ++i) live.execute("INSERT INTO filler VALUES (randomblob(1000000))");
    }
    ASSERT_GT(fs::file_size(db()), 5'000'000u);
    // One string with the hash of each blob in rowid order, so a lost, changed or swapped row
    // shows up without comparing megabytes of text.
    const auto content = [this] {
        std::string hashes;
        for (const Row& row : Database(db()).fetchall("SELECT hex(bytes) AS h FROM filler ORDER BY rowid"))
            hashes += sha256_hex(row.text("h")) + ",";
        return hashes;
    };
    const std::string made = content();
    const fs::path file = create_backup(root() / "big.k305backup", kPassword);
    EXPECT_GT(fs::file_size(file), 5'000'000u);
    // Both changes come after the backup: an animal too many and a row too few. The restore has to
    // undo both, which brings the count back from 4 to 3.
    add_animal(db(), "UZ-AFTER");
    Database(db()).execute("DELETE FROM filler WHERE rowid = 3");

    restore_backup(file, kPassword);

    EXPECT_EQ(content(), made);
    EXPECT_EQ(animal_count(db()), 3);
}

TEST_F(BackupTest, RestoreOnAnotherComputerGivesThisComputerANewDeviceId) {
    // backup() sets the first computer's facts only while it makes the backup, so the restore
    // itself runs as the other computer.
    platform::set_machine_facts_override(kOtherComputer);
    restore_backup(write_source(backup()), kPassword);

    const std::string restored = testing::read_text(config());
    ordered_json now = ordered_json::parse(restored);
    ordered_json before = ordered_json::parse(shared_->config_bytes);
    const std::string device_id = now["device_id"];
    EXPECT_NE(device_id, before["device_id"].get<std::string>());
    // The form of a random UUID: version digit 4, and 8, 9, a or b at the start of the fourth
    // group.
    EXPECT_TRUE(std::regex_match(
        device_id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    // With device_id taken out of both, the comparison covers all other keys and, since the type
    // is ordered, their order as well.
    now.erase("device_id");
    before.erase("device_id");
    EXPECT_EQ(now, before) << "only device_id differs; farm_uid is kept";
    EXPECT_EQ(restored, config_to_json_text(*load_config(config()))) << "written in the layout of farm.json";
    EXPECT_EQ(animal_count(db()), 2);
}

TEST_F(BackupTest, PlainArchivesOfEitherFormatAreRestoredAfterTheirChecksums) {
    // Version 2 of the older format, without farm.json, with an upper-case checksum.
    std::vector<Entry> files = {{"database/korvella305.db", shared_->db_bytes}};
    // The manifest is made from the database entry alone, before the photo is added. The archive
    // therefore holds a member the manifest does not name, which the restore ignores instead of
    // writing or refusing it.
    ordered_json manifest = ordered_json::parse(manifest_for(files, "korvella305-backup", 2));
    auto& entry = manifest["files"]["database/korvella305.db"]["sha256"];
    std::string upper = entry;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    entry = upper;
    files.push_back({"photos/ignored.jpg", "not named by the manifest"});
    const std::string config_before = testing::read_text(config());

    restore_backup(write_source(plain_archive(files, manifest.dump())), kPassword);
    EXPECT_EQ(animal_count(db()), 2);
    EXPECT_EQ(testing::read_text(config()), config_before) << "a backup without farm.json leaves it alone";
    EXPECT_FALSE(fs::exists(root() / "photos" / "ignored.jpg"));
}

// A few kilobytes that inflate to a manifest nested a million deep, made without any password.
TEST_F(BackupTest, AManifestNestedAMillionDeepIsRefusedBeforeItIsBuilt) {
    const std::string manifest =
        R"({"format":"korvella305-backup","version":2,"files":)" + deep_array(1'000'000) + "}";
    // The archive has no database at all, so this message also shows that the manifest is judged
    // before its files are looked for.
    expect_refused(write_source(build_zip({{"manifest.json", manifest}})), kPassword,
                   "Некорректный manifest резервной копии");
}

TEST_F(BackupTest, DamagedFarmJsonFailsBeforeAnythingIsTouched) {
    // Cut-off JSON, a list instead of an object, a byte that is not UTF-8, deep nesting, and an
    // object followed by a NUL byte and a second object. The length 11 is needed in the last one:
    // without it the string would end at the NUL and be a valid {}.
    for (const std::string& bad :
         {std::string("{\"language\": "), std::string("[1, 2]"), std::string("{\"farm_name\": \"\xff\"}"),
          deep_array(100'000), std::string("{}\0{\"a\": 1}", 11)}) {
        std::vector<Entry> files = plain_members();
        files[1].bytes = bad;
        // The manifest is computed from the damaged bytes, so the checksums agree and the refusal
        // must come from reading farm.json itself.
        expect_refused(write_source(plain_archive(files, manifest_for(files))), kPassword,
                       "Повреждена конфигурация фермы");
    }
}

// The checksum matches here too, so the bad file is discovered only when the database is opened.
// By then the safety copy has been made, which is why this test compares the files itself and does
// not use expect_refused.
TEST_F(BackupTest, BackupDatabaseThatIsNotADatabaseLeavesTheCurrentOneInPlace) {
    std::vector<Entry> files = plain_members();
    files[0].bytes = std::string(8192, 'x');
    const std::string db_before = testing::read_text(db());
    const std::string config_before = testing::read_text(config());
    try {
        restore_backup(write_source(plain_archive(files, manifest_for(files))), kPassword);
        FAIL();
    } catch (const BackupError& e) {
        EXPECT_STREQ(e.what(), "Проверка базы не пройдена: file is not a database");
    }
    EXPECT_EQ(testing::read_text(db()), db_before);
    EXPECT_EQ(testing::read_text(config()), config_before);
    EXPECT_EQ(tree(safety()).size(), 1u) << "the safety copy was made";
    EXPECT_EQ(tree(root() / "database").size(), 1u) << "no temporary database is left";
}

TEST_F(BackupTest, WhenFarmJsonCannotBeReplacedTheOldDatabaseIsPutBack) {
    // farm.json is a folder here (so the safety copy holds no farm.json), and renaming the new
    // farm.json over it fails after the database has already been renamed into place.
    fs::remove(config());
    // A folder with something in it cannot be replaced by renaming a file over it.
    fs::create_directories(config() / "blocker");
    const std::string db_before = testing::read_text(db());
    // The file system's own error comes through, not a BackupError. The database checks below show
    // that the rename already done was taken back before the exception left restore_backup.
    EXPECT_THROW(restore_backup(write_source(plain_archive(plain_members(), manifest_for(plain_members()))),
                                kPassword),
                 fs::filesystem_error);
    EXPECT_EQ(testing::read_text(db()), db_before);
    EXPECT_EQ(animal_count(db()), 3);
    EXPECT_EQ(tree(root() / "database").size(), 1u);
    EXPECT_EQ(tree(root() / "config").size(), 0u) << "the new farm.json is not left behind";
}

TEST_F(BackupTest, RestorePreconditions) {
    expect_refused(root() / "absent.k305backup", kPassword, "Резервная копия не найдена");
    // With the source in order but no live database, the safety copy cannot be made, and the
    // restore has to stop there even though nothing could be overwritten.
    fs::remove(db());
    try {
        restore_backup(write_source(plain_archive(plain_members(), manifest_for(plain_members()))),
                       kPassword);
        FAIL();
    } catch (const BackupError& e) {
        EXPECT_STREQ(e.what(), "Файл базы данных не найден");
    }
    EXPECT_FALSE(fs::exists(db())) << "nothing is restored without a safety copy";
    EXPECT_TRUE(tree(safety()).empty());
}

// ---- Refused input -----------------------------------------------------------------------------------

struct Attack {
    // One row of the tables of refused files. `make` builds the bytes when the row is run, not
    // when the table is filled. `password` comes last so that most rows can leave it out.
    const char* name;
    std::function<std::string()> make;  // the bytes of the file offered for restore
    std::string message;
    std::string password = kPassword;
};

TEST_F(BackupTest, RefusedEncryptedInput) {
    const std::string good_payload = payload();
    // Changes a single bit of one byte and returns a copy, so the shared payload stays intact for
    // the other rows.
    auto flip = [](std::string s, std::size_t at) {
        s[at] = static_cast<char>(s[at] ^ 0x40);
        return s;
    };
    auto with_header = [&](std::function<void(json&)> change) {
        // The returned function outlives this call, so it holds copies of `change` and the
        // payload; a reference to the parameter would dangle by the time the row is run.
        return [=] { return outer_with(header_with(change), good_payload); };
    };
    const std::string bad_auth = "Неверный пароль или резервная копия была изменена";
    const std::string bad_header = "Повреждённый заголовок резервной копии";
    const std::string unsafe = "Небезопасные или неизвестные параметры шифрования";
    // For a salt or nonce that is valid base64 but decodes to the wrong length. Text that is not
    // strict base64 is reported as a damaged header instead.
    const std::string bad_params = "Повреждены параметры шифрования";
    const std::string unsupported = "Неподдерживаемый формат зашифрованной копии";
    const std::string short_password = "Пароль резервной копии должен содержать не менее 12 символов";

    std::string created_changed = shared_header();
    // The searched text has 14 characters, so this is the first digit of the year. Exchanging it
    // leaves a well-formed header with accepted parameters, and only the authentication of the
    // payload can notice the change.
    const std::size_t digit = created_changed.find("\"created_at\":\"") + 14;
    created_changed[digit] = created_changed[digit] == '1' ? '2' : '1';

    // The strict base64 rows each break one rule: padding left off, a blank inside, characters of
    // the URL alphabet, padding in the wrong place, and unused bits that are not zero. In the
    // last, 22 characters carry 132 bits for 128, so the final B leaves a 1 in the spare four. The
    // row with "plain text" is sealed with the real key, so it passes authentication and fails as
    // an archive.
    const std::vector<Attack> attacks = {
        // These derive the key, so they are few.
        {"wrong password", [] { return backup(); }, bad_auth, "wrong horse battery"},
        {"created_at changed", [&] { return outer_with(created_changed, good_payload); }, bad_auth},
        {"first payload byte", [&] { return outer_with(shared_header(), flip(good_payload, 0)); }, bad_auth},
        {"tag byte", [&] { return outer_with(shared_header(), flip(good_payload, good_payload.size() - 1)); },
         bad_auth},
        {"payload shorter than a tag", [&] { return outer_with(shared_header(), "short"); }, bad_auth},
        {"decrypted payload is not a ZIP",
         [&] { return outer_with(shared_header(), seal(key(), nonce(), "plain text", shared_header())); },
         "Повреждённый архив резервной копии"},
        // These are refused before any key is derived.
        {"11 characters", [] { return backup(); }, short_password, "ПарольКорве"},
        {"header not JSON", [&] { return outer_with("{\"cipher\":", good_payload); }, bad_header},
        {"header not UTF-8", [&] { return outer_with("{\"format\":\"\xff\"}", good_payload); }, bad_header},
        {"header a list", [&] { return outer_with("[]", good_payload); }, bad_header},
        {"other format", with_header([](json& h) { h["format"] = "other"; }), unsupported},
        {"version 2", with_header([](json& h) { h["version"] = 2; }), unsupported},
        {"no version", with_header([](json& h) { h.erase("version"); }), unsupported},
        {"version as text", with_header([](json& h) { h["version"] = "3"; }), bad_header},
        {"weaker n", with_header([](json& h) { h["kdf"]["n"] = 16384; }), unsafe},
        {"stronger n", with_header([](json& h) { h["kdf"]["n"] = 1048576; }), unsafe},
        {"other r", with_header([](json& h) { h["kdf"]["r"] = 16; }), unsafe},
        {"other p", with_header([](json& h) { h["kdf"]["p"] = 2; }), unsafe},
        {"other kdf", with_header([](json& h) { h["kdf"]["name"] = "pbkdf2"; }), unsafe},
        {"no kdf", with_header([](json& h) { h.erase("kdf"); }), unsafe},
        {"n as fraction", with_header([](json& h) { h["kdf"]["n"] = 65536.0; }), bad_header},
        {"other cipher", with_header([](json& h) { h["cipher"] = "AES-128-CBC"; }), unsafe},
        {"salt of 15 bytes", with_header([](json& h) { h["salt"] = base64_encode(std::string(15, 's')); }),
         bad_params},
        {"salt of 17 bytes", with_header([](json& h) { h["salt"] = base64_encode(std::string(17, 's')); }),
         bad_params},
        {"nonce of 16 bytes", with_header([](json& h) { h["nonce"] = base64_encode(std::string(16, 'n')); }),
         bad_params},
        {"salt without padding",
         with_header([](json& h) { h["salt"] = h["salt"].get<std::string>().substr(0, 22); }), bad_header},
        {"salt with a blank", with_header([](json& h) { h["salt"] = "AAAAAAA AAAAAAAAAAAAAA=="; }),
         bad_header},
        {"salt URL-safe", with_header([](json& h) { h["salt"] = "______________________=="; }), bad_header},
        {"salt with stray bits", with_header([](json& h) { h["salt"] = "AAAAAAAAAAAAAAAAAAAAAB=="; }),
         bad_header},
        {"nonce not strict", with_header([](json& h) { h["nonce"] = "AAAAAAAAAAAAAA=A"; }), bad_header},
        {"no salt", with_header([](json& h) { h.erase("salt"); }), bad_header},
        {"nonce a number", with_header([](json& h) { h["nonce"] = 12; }), bad_header},
    };
    for (const Attack& a : attacks) {
        SCOPED_TRACE(a.name);
        expect_refused(write_source(a.make()), a.password, a.message);
    }
}

TEST_F(BackupTest, RefusedArchives) {
    const std::string bad_archive = "Повреждённый архив резервной копии";
    const std::string unsafe_member = "Архив содержит небезопасный путь";
    const std::string too_large = "Резервная копия слишком большая";
    const std::string bad_manifest = "Некорректный manifest резервной копии";
    const std::string unsupported = "Неподдерживаемый формат резервной копии";
    const std::string checksum = "Контрольная сумма не совпадает: database/korvella305.db";

    const std::vector<Entry> files = plain_members();
    const std::string manifest = manifest_for(files);
    // The extra member is not named by the manifest, so it is the archive's own list of names that
    // must be checked. The rest of the archive is in order.
    auto plain_with_extra = [&](const std::string& name) {
        return [=] {
            std::vector<Entry> f = files;
            f.push_back({name, "x"});
            return plain_archive(f, manifest);
        };
    };
    // Changes the manifest alone; the members stay as they are, so the expected message belongs to
    // the one altered field.
    auto manifest_changed = [&](std::function<void(ordered_json&)> change) {
        return [=] {
            ordered_json m = ordered_json::parse(manifest);
            change(m);
            return plain_archive(files, m.dump());
        };
    };
    // A database member that inflates to 16 MiB while the archive and the manifest say 4 KiB.
    auto bomb = [&] {
        // The manifest is made for 4096 zero bytes and the headers are altered to say the same, so
        // every declared size agrees. Only counting the bytes while inflating shows that there are
        // 16,777,216 of them.
        std::vector<Entry> f = {{"database/korvella305.db", std::string(16u << 20, '\0')}, files[1]};
        std::vector<Entry> declared = {{"database/korvella305.db", std::string(4096, '\0')}, files[1]};
        std::string zip = plain_archive(f, manifest_for(declared));
        patch_declared_size(zip, "database/korvella305.db", 4096);
        return zip;
    };
    auto declares_too_much = [&] {
        std::string zip = plain_archive(files, manifest);
        // 0x40000001 is 1,073,741,825, one byte more than 1 GiB, so the claim alone must be enough
        // for the refusal.
        patch_declared_size(zip, "database/korvella305.db", 0x40000001u);
        return zip;
    };
    auto duplicate = [&] {
        std::vector<Entry> f = files;
        // build_zip cannot add the same name twice, so the second member first gets a name of
        // equal length with another last letter.
        f.push_back({"database/korvella305.dX", "other bytes"});
        std::string zip = plain_archive(f, manifest);
        // Turns the X at index 13 into a b in the local header and in the directory entry. The
        // search ends because each change removes one match, and the equal length keeps all
        // offsets valid.
        for (std::size_t at = zip.find("korvella305.dX"); at != std::string::npos;
             at = zip.find("korvella305.dX"))
            zip[at + 13] = 'b';
        return zip;
    };

    // Several rows differ only in kind: a version given as text is a bad manifest, while a number
    // outside the accepted ones is an unsupported format. A size that is text is a bad manifest
    // too, but a missing or wrong one counts as a checksum mismatch. The length 5 after "\0junk"
    // keeps the NUL byte, which would otherwise end the string at once.
    const std::vector<Attack> attacks = {
        {"not a ZIP", [] { return std::string("just some text, not an archive"); }, bad_archive},
        {"empty file", [] { return std::string(); }, bad_archive},
        {"truncated", [&] { return plain_archive(files, manifest).substr(0, 300); }, bad_archive},
        {"last byte cut",
         [&] {
             const std::string zip = plain_archive(files, manifest);
             return zip.substr(0, zip.size() - 1);
         },
         bad_archive},
        {"two members of one name", duplicate, bad_archive},
        {"member ../x", plain_with_extra("../x"), unsafe_member},
        {"member /x", plain_with_extra("/x"), unsafe_member},
        {"member a\\b", plain_with_extra("a\\b"), unsafe_member},
        {"member a/../../b", plain_with_extra("a/../../b"), unsafe_member},
        {"declares more than 1 GiB", declares_too_much, too_large},
        {"deflate bomb", bomb, too_large},
        {"CRC of the database wrong",
         [&] {
             std::string zip = plain_archive(files, manifest);
             patch_crc(zip, "database/korvella305.db", 0x12345678u);
             return zip;
         },
         bad_archive},
        {"no manifest", [&] { return build_zip(files); }, "В резервной копии отсутствует manifest.json"},
        {"manifest not JSON", [&] { return plain_archive(files, "{\"format\""); }, bad_manifest},
        {"manifest a list", [&] { return plain_archive(files, "[]"); }, bad_manifest},
        {"manifest with a NUL byte and junk after it",
         [&] { return plain_archive(files, manifest + std::string("\0junk", 5)); }, bad_manifest},
        {"version as text", manifest_changed([](ordered_json& m) { m["version"] = "3"; }), bad_manifest},
        {"size as text",
         manifest_changed([](ordered_json& m) { m["files"]["database/korvella305.db"]["size"] = "10"; }),
         bad_manifest},
        {"files a list", manifest_changed([](ordered_json& m) { m["files"] = ordered_json::array(); }),
         bad_manifest},
        {"other format", manifest_changed([](ordered_json& m) { m["format"] = "other"; }), unsupported},
        {"version 4", manifest_changed([](ordered_json& m) { m["version"] = 4; }), unsupported},
        {"version 1", manifest_changed([](ordered_json& m) { m["version"] = 1; }), unsupported},
        {"no database named",
         manifest_changed([](ordered_json& m) { m["files"].erase("database/korvella305.db"); }),
         "В резервной копии отсутствует база данных"},
        {"no files at all", manifest_changed([](ordered_json& m) { m["files"] = nullptr; }),
         "В резервной копии отсутствует база данных"},
        {"manifest names ../x", manifest_changed([](ordered_json& m) {
             m["files"]["../x"] = {{"sha256", ""}, {"size", 1}};
         }),
         "Manifest содержит небезопасный путь"},
        {"manifest names a missing member", [&] { return plain_archive({files[0]}, manifest); },
         "В архиве отсутствует файл: config/farm.json"},
        {"size mismatch",
         manifest_changed([](ordered_json& m) { m["files"]["database/korvella305.db"]["size"] = 1; }),
         checksum},
        {"size absent",
         manifest_changed([](ordered_json& m) { m["files"]["database/korvella305.db"].erase("size"); }),
         checksum},
        {"checksum mismatch", manifest_changed([](ordered_json& m) {
             m["files"]["database/korvella305.db"]["sha256"] = sha256_hex("x");
         }),
         checksum},
    };
    for (const Attack& a : attacks) {
        SCOPED_TRACE(a.name);
        expect_refused(write_source(a.make()), a.password, a.message);
    }
}

// ---- The live database during a restore -----------------------------------------------------------

// Another process in the middle of writing `rows` rows to the database: the old pages are in its
// journal on disk, and once the rows no longer fit the small page cache SQLite has already written
// some of them into the file itself.
class Writer {
  public:
    Writer(const fs::path& db, int rows) {
        // The pipe tells the parent when the child has written its rows. Without it the test could
        // start the restore before the transaction holds any lock.
        int ready[2];
        if (::pipe(ready) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork");
        if (pid_ == 0) {
            ::close(ready[0]);
            // Opened in the child, after the fork, because an SQLite connection must not be
            // carried across one.
            Connection c(db);
            // Nothing commits this transaction. With a cache of 10 pages, 400 rows of 4000 bytes,
            // about 1.6 MB, cannot stay in memory and spill into the file; a single row can.
            c.execute_script("PRAGMA cache_size = 10; BEGIN; CREATE TABLE spill(bytes BLOB)");
            for (int i = 0; i < rows; ++i) c.execute("INSERT INTO spill VALUES (randomblob(4000))");
            if (::write(ready[1], "x", 1) != 1) ::_exit(1);
            // The child stays here, holding its transaction, until it is killed. It must not
            // return, or it would go on running the tests as a second copy of the program.
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char byte = 0;
        // Blocks until the child reports. The parent has closed its own writing end, so if the
        // child exits early the read returns 0 and the constructor throws instead of waiting
        // forever.
        const bool started = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        if (!started) throw std::runtime_error("the writer did not start");
    }
    ~Writer() { kill(); }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Ends the writer as a crash would: no rollback, its journal stays behind.
    void kill() {
        // Makes a second call do nothing, so a test may end the writer itself and the destructor
        // can still run. Resetting the id also keeps a later signal from reaching an unrelated
        // process with the same number. Waiting for the child means its file locks are gone on
        // return.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
};

// Appends to the whole name, as SQLite names its side files: korvella305.db gives
// korvella305.db-journal. Replacing the extension would give another file.
fs::path with_suffix(const fs::path& file, const char* suffix) { return fs::path(file.string() + suffix); }

TEST_F(BackupTest, RestoreIsRefusedWhileAnotherWriterIsInTheMiddleOfATransaction) {
    // A few rows stay in the writer's cache; many spill into the file.
    for (const int rows : {1, 400}) {
        SCOPED_TRACE(rows);
        // Run again for each round, so both start from a fresh live database with three animals,
        // whatever the writer of the round before left behind.
        SetUp();
        const fs::path source = write_source(plain_archive(plain_members(), manifest_for(plain_members())));
        Writer writer(db(), rows);
        ASSERT_TRUE(fs::exists(with_suffix(db(), "-journal")));

        // The tree compared here includes the writer's journal, so the refused restore may not
        // change or remove that either.
        expect_refused(source, kPassword,
                       "База данных занята: в неё сейчас записывает другая программа или другая копия "
                       "Korvella 305. Восстановление не выполнено, данные не изменены");

        // When the writer dies, its journal goes back into the file it belongs to.
        writer.kill();
        verify_database(db());
        EXPECT_EQ(animal_count(db()), 3);
    }
}

TEST_F(BackupTest, NoJournalOfTheOldDatabaseIsLeftBesideTheRestoredOne) {
    // With 400 rows some pages of the database file are already overwritten, and the journal holds
    // their old contents. The file is whole again only once that journal has been played back.
    Writer(db(), 400).kill();
    ASSERT_TRUE(fs::exists(with_suffix(db(), "-journal"))) << "a hot journal of a writer that died";
    testing::write_text(with_suffix(db(), "-wal"), "left over");
    testing::write_text(with_suffix(db(), "-shm"), "left over");

    const fs::path safety_copy = restore_backup(
        write_source(plain_archive(plain_members(), manifest_for(plain_members()))), kPassword);

    // SQLite finds these files by name alone. One left from the old database would be taken as
    // belonging to the restored file and could be applied to it.
    for (const char* suffix : {"-journal", "-wal", "-shm"})
        EXPECT_FALSE(fs::exists(with_suffix(db(), suffix))) << suffix;
    verify_database(db());
    EXPECT_EQ(animal_count(db()), 2);
    // The dead writer's journal went back into the old file before its safety copy was taken.
    restore_backup(safety_copy, kPassword);
    // Two animals after the first restore and three after this one: the safety copy held the farm
    // as it was before the unfinished transaction.
    EXPECT_EQ(animal_count(db()), 3);
}

// A restore must never leave a farm whose next start fails: the settings page, the one way back
// to the safety copy, would be out of reach.
TEST_F(BackupTest, FilesTheNextStartWouldRefuseAreRefusedWithItsOwnMessage) {
    const fs::path newer = root() / "incoming" / "newer.db";
    testing::write_text(newer, shared_->db_bytes);
    // Raises the version in the file to 4, one above the 3 this program knows, as the expected
    // message shows. The connection ends with the statement, before the bytes are read back.
    Connection(newer).execute("INSERT OR REPLACE INTO meta(key, value) VALUES ('schema_version', '4')");
    std::vector<Entry> files = plain_members();
    files[0].bytes = testing::read_text(newer);
    // The database is intact and its checksum agrees, so the version alone is the reason. The
    // unchanged tree shows that it is looked at before the live files are replaced.
    expect_refused(write_source(plain_archive(files, manifest_for(files))), kPassword,
                   "База создана более новой версией Korvella 305: 4 > 3");

    struct Case {
        const char* name;
        std::function<void(ordered_json&)> change;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"language not text", [](auto& c) { c["language"] = 5; },
         "Поле language в farm.json должно быть текстом"},
        {"unknown key", [](auto& c) { c["extra"] = true; }, "Неизвестное поле в farm.json: extra"},
        {"missing key", [](auto& c) { c.erase("farm_uid"); }, "В farm.json нет поля farm_uid"},
        {"flag not boolean", [](auto& c) { c["farm_name_locked"] = "да"; },
         "Поле farm_name_locked в farm.json должно быть true или false"},
    };
    // On another computer farm.json is rewritten with a new device_id; the rewritten file is checked.
    for (const auto& computer : {kThisComputer, kOtherComputer}) {
        // The four damaged configurations run on both computers, eight refusals in all. On the
        // second one the file would get a new device_id, and that rewriting must not hide the bad
        // field or change the message.
        platform::set_machine_facts_override(computer);
        for (const Case& c : cases) {
            SCOPED_TRACE(computer.computer_name + ": " + c.name);
            ordered_json config = ordered_json::parse(shared_->config_bytes);
            c.change(config);
            std::vector<Entry> members = plain_members();
            members[1].bytes = config.dump(2);
            // The manifest is made anew for each altered farm.json, so that its checksum agrees
            // and the message comes from the fields.
            expect_refused(write_source(plain_archive(members, manifest_for(members))), kPassword, c.message);
        }
    }
}

}  // namespace
}  // namespace korvella
