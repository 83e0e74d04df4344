#include "services/services_backup.h"

#include <openssl/evp.h>
#include <sqlite3.h>

#include <QDateTime>
#include <QFile>
#include <QString>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <future>
#include <map>
#include <nlohmann/json.hpp>

#include "core/atomic_file.h"
#include "core/base64.h"
#include "core/canonical_json.h"
#include "core/clock.h"
#include "core/config.h"
#include "core/digest.h"
#include "core/folders.h"
#include "core/json_read.h"
#include "core/logging_setup.h"
#include "core/paths.h"
#include "core/text.h"
#include "core/uuid.h"
#include "data/database.h"
#include "data/table_changes.h"
#include "platform/process_state.h"
#include "services/backup_archive.h"

namespace korvella {
namespace fs = std::filesystem;
using namespace backup_detail;
using ordered_json = nlohmann::ordered_json;

namespace {

// Messages shown to the user.
constexpr const char* kShortPassword = "Пароль резервной копии должен содержать не менее 12 символов";
constexpr const char* kNoDatabaseFile = "Файл базы данных не найден";
constexpr const char* kCheckFailed = "Проверка базы не пройдена: ";
constexpr const char* kNoAnswer = "нет ответа";
constexpr const char* kSourceMissing = "Резервная копия не найдена";
constexpr const char* kBadHeader = "Повреждённый заголовок резервной копии";
constexpr const char* kUnsupportedEncrypted = "Неподдерживаемый формат зашифрованной копии";
constexpr const char* kUnsafeParameters = "Небезопасные или неизвестные параметры шифрования";
constexpr const char* kBadParameters = "Повреждены параметры шифрования";
constexpr const char* kAuthFailed = "Неверный пароль или резервная копия была изменена";
constexpr const char* kUnsafeMember = "Архив содержит небезопасный путь";
constexpr const char* kNoManifest = "В резервной копии отсутствует manifest.json";
constexpr const char* kBadManifest = "Некорректный manifest резервной копии";
constexpr const char* kUnsupportedFormat = "Неподдерживаемый формат резервной копии";
constexpr const char* kNoDatabaseInBackup = "В резервной копии отсутствует база данных";
constexpr const char* kUnsafeManifestPath = "Manifest содержит небезопасный путь";
constexpr const char* kMissingMember = "В архиве отсутствует файл: ";
constexpr const char* kChecksumMismatch = "Контрольная сумма не совпадает: ";
constexpr const char* kBadConfig = "Повреждена конфигурация фермы";
constexpr const char* kDatabaseBusy =
    "База данных занята: в неё сейчас записывает другая программа или другая копия Korvella 305. "
    "Восстановление не выполнено, данные не изменены";
constexpr const char* kOldJournalStays = "Не удалось убрать журнал прежней базы данных: ";
constexpr const char* kJournalRefused =
    "Файл прерванного восстановления создан не этой программой и не выполнен, база данных и farm.json "
    "не изменены. Файл отложен как ";

constexpr const char* kHeaderMember = "header.json";
constexpr const char* kPayloadMember = "payload.enc";
constexpr const char* kManifestMember = "manifest.json";
constexpr const char* kDatabaseMember = "database/korvella305.db";
constexpr const char* kConfigMember = "config/farm.json";

constexpr const char* kEncryptedFormat = "korvella305-encrypted-backup";
constexpr const char* kPayloadFormat = "korvella305-backup-payload";
constexpr const char* kPlainFormat = "korvella305-backup";
constexpr const char* kCipher = "AES-256-GCM";
constexpr int kFormatVersion = 3;

constexpr std::uint64_t kScryptN = 65536;
constexpr std::uint64_t kScryptR = 8;
constexpr std::uint64_t kScryptP = 1;
// scrypt with N=65536, r=8 needs 64 MiB; OpenSSL refuses anything above 32 MiB by default.
constexpr std::uint64_t kScryptMaxMem = 129ULL * 1024 * 1024;
constexpr std::size_t kKeySize = 32;
constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
constexpr std::size_t kMinPasswordChars = 12;

// The header is a few hundred bytes; anything near this is not ours.
constexpr std::uint64_t kHeaderMaxBytes = 64 * 1024;
// Room for the inner archive's own structure and the tag around up to 1 GiB of content.
constexpr std::uint64_t kOuterSlack = 64ULL * 1024 * 1024;

[[noreturn]] void fail(const std::string& message) { throw BackupError(message); }

// Characters, not bytes: every byte that does not continue a UTF-8 sequence starts one.
std::size_t character_count(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

void check_password(const std::string& password) {
    if (character_count(password) < kMinPasswordChars) fail(kShortPassword);
}

bool is_safe_name(const std::string& name) {
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos) return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = name.find('/', start);
        if (name.compare(start, end == std::string::npos ? std::string::npos : end - start, "..") == 0)
            return false;
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}

std::string iso_seconds(const QDateTime& t) {
    return t.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")).toStdString();
}

// "." + name + "." + stamp + suffix, beside `target`.
fs::path sibling_temp(const fs::path& target, const std::string& suffix) {
    std::string name = ".";
    name += target.filename().string();
    name += '.';
    name += backup_stamp();
    name += suffix;
    return target.parent_path() / name;
}

// Whether `name` is one that sibling_temp(target, suffix) makes: the stamp YYYYMMDD_HHMMSS_ffffff
// and nothing else between the target's name and the suffix.
bool is_sibling_temp_name(const std::string& name, const fs::path& target, const std::string& suffix) {
    const std::string head = "." + target.filename().string() + ".";
    constexpr std::size_t kStampSize = 22;
    if (name.size() != head.size() + kStampSize + suffix.size() || !name.starts_with(head) ||
        !name.ends_with(suffix))
        return false;
    for (std::size_t i = 0; i < kStampSize; ++i) {
        const char c = name[head.size() + i];
        if (i == 8 || i == 15 ? c != '_' : (c < '0' || c > '9')) return false;
    }
    return true;
}

// ---- SQLite ----------------------------------------------------------------------------------

struct SqliteHandle {
    sqlite3* db = nullptr;
    ~SqliteHandle() { sqlite3_close(db); }
};

// ---- Scratch files ---------------------------------------------------------------------------

constexpr const char* kScratchPrefix = "korvella305-backup-";

// A private temporary folder, removed with everything in it. Its name carries the process id, so
// a start after a crash can tell its leftover from the folder of a backup still running.
class ScratchDir {
  public:
    ScratchDir() {
        const fs::path base = fs::temp_directory_path();
        const std::string prefix = kScratchPrefix + std::to_string(platform::current_process_id()) + "-";
        for (int attempt = 0;; ++attempt) {
            path_ = base / (prefix + to_hex(random_bytes(8)));
            if (fs::create_directory(path_)) break;
            if (attempt > 8) throw std::runtime_error("Cannot create a temporary folder in " + base.string());
        }
        // The snapshot is farm data: nobody else may look into the folder.
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::replace);
    }
    ~ScratchDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// Removes the file when destroyed unless released.
class TempFile {
  public:
    explicit TempFile(fs::path path = {}) : path_(std::move(path)) {}
    ~TempFile() {
        if (path_.empty()) return;
        std::error_code ec;
        fs::remove(path_, ec);
        fs::remove(fs::path(path_.string() + "-journal"), ec);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const fs::path& path() const { return path_; }
    void release() { path_.clear(); }

  private:
    fs::path path_;
};

// ---- AES-256-GCM -----------------------------------------------------------------------------

struct CipherContext {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
};

constexpr std::size_t kCipherChunk = 64 * 1024 * 1024;

// Encrypts `data` in place and appends the 16-byte tag.
void encrypt_in_place(const SecretBytes& key, std::string_view nonce, LargeBytes& data,
                      std::string_view aad) {
    const std::size_t size = data.size();
    data.resize(size + kTagSize);
    auto* p = reinterpret_cast<unsigned char*>(data.data());
    CipherContext c;
    int len = 0;
    bool ok =
        c.ctx && EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) == 1 &&
        EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, key.data(),
                           reinterpret_cast<const unsigned char*>(nonce.data())) == 1 &&
        EVP_EncryptUpdate(c.ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()),
                          static_cast<int>(aad.size())) == 1;
    std::size_t done = 0;
    while (ok && done < size) {
        const int n = static_cast<int>(std::min(kCipherChunk, size - done));
        ok = EVP_EncryptUpdate(c.ctx, p + done, &len, p + done, n) == 1 && len == n;
        done += static_cast<std::size_t>(n);
    }
    ok = ok && EVP_EncryptFinal_ex(c.ctx, p + size, &len) == 1 &&
         EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), p + size) == 1;
    if (!ok) throw std::runtime_error("Encryption failed");
}

// Decrypts ciphertext-and-tag in place and drops the tag. False when the tag does not
// authenticate the ciphertext and the associated data; the bytes are then of no use.
bool decrypt_in_place(const SecretBytes& key, std::string_view nonce, LargeBytes& data,
                      std::string_view aad) {
    if (data.size() < kTagSize) return false;
    const std::size_t size = data.size() - kTagSize;
    unsigned char tag[kTagSize];
    std::memcpy(tag, data.data() + size, kTagSize);
    auto* p = reinterpret_cast<unsigned char*>(data.data());
    CipherContext c;
    int len = 0;
    bool ok =
        c.ctx && EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) == 1 &&
        EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, key.data(),
                           reinterpret_cast<const unsigned char*>(nonce.data())) == 1 &&
        EVP_DecryptUpdate(c.ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()),
                          static_cast<int>(aad.size())) == 1;
    std::size_t done = 0;
    while (ok && done < size) {
        const int n = static_cast<int>(std::min(kCipherChunk, size - done));
        ok = EVP_DecryptUpdate(c.ctx, p + done, &len, p + done, n) == 1 && len == n;
        done += static_cast<std::size_t>(n);
    }
    ok = ok && EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag) == 1 &&
         EVP_DecryptFinal_ex(c.ctx, p + size, &len) == 1;
    if (!ok) return false;
    data.resize(size);
    return true;
}

// ---- Reading and verifying a backup ----------------------------------------------------------

// An integer JSON value, or `absent` when missing; nullopt when present but not an integer.
template <class Json>
std::optional<std::int64_t> integer_field(const Json& object, const char* key, std::int64_t absent) {
    const auto it = object.find(key);
    if (it == object.end()) return absent;
    if (it->is_number_unsigned()) {
        const auto v = it->template get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(v);
    }
    if (it->is_number_integer()) return it->template get<std::int64_t>();
    return std::nullopt;
}

template <class Json>
std::string text_field(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->template get<std::string>() : std::string();
}

VerifiedBackup validate_inner(const ZipReader& zip) {
    for (const Member& m : zip.members())
        if (!is_safe_name(m.name)) fail(kUnsafeMember);
    if (zip.declared_total() > BACKUP_SIZE_LIMIT) fail(kTooLarge);
    const Member* manifest_member = zip.find(kManifestMember);
    if (!manifest_member) fail(kNoManifest);

    std::uint64_t budget = BACKUP_SIZE_LIMIT;
    ordered_json manifest;
    try {
        manifest = read_json<ordered_json>(zip.read(*manifest_member, budget));
    } catch (const nlohmann::json::exception&) {
        fail(kBadManifest);
    }
    if (!manifest.is_object()) fail(kBadManifest);
    const auto version = integer_field(manifest, "version", 0);
    if (!version) fail(kBadManifest);
    const std::string format = text_field(manifest, "format");
    if ((format != kPlainFormat && format != kPayloadFormat) || (*version != 2 && *version != 3))
        fail(kUnsupportedFormat);

    ordered_json files = ordered_json::object();
    if (const auto it = manifest.find("files"); it != manifest.end() && !it->is_null()) files = *it;
    if (!files.is_object()) fail(kBadManifest);
    if (!files.contains(kDatabaseMember)) fail(kNoDatabaseInBackup);

    VerifiedBackup result;
    for (const auto& [name, entry] : files.items()) {
        if (!is_safe_name(name)) fail(kUnsafeManifestPath);
        const Member* member = zip.find(name);
        if (!member) fail(kMissingMember + name);
        if (!entry.is_object()) fail(kBadManifest);
        const auto size = integer_field(entry, "size", -1);
        if (!size) fail(kBadManifest);
        const std::string expected = lower_ascii(text_field(entry, "sha256"));
        if (*size < 0 || static_cast<std::uint64_t>(*size) != member->size) fail(kChecksumMismatch + name);
        LargeBytes bytes = zip.read(*member, budget);
        if (sha256_hex(bytes) != expected) fail(kChecksumMismatch + name);
        result.files.emplace(name, std::move(bytes));
    }
    result.source_machine_hash = text_field(manifest, "source_machine_hash");
    return result;
}

struct HeaderParams {
    std::string salt;
    std::string nonce;
};

HeaderParams check_header(std::string_view header_bytes) {
    nlohmann::json header;
    try {
        header = read_json(header_bytes);
    } catch (const nlohmann::json::exception&) {
        fail(kBadHeader);
    }
    if (!header.is_object()) fail(kBadHeader);
    const auto version = integer_field(header, "version", 0);
    if (!version) fail(kBadHeader);
    if (text_field(header, "format") != kEncryptedFormat || *version != kFormatVersion)
        fail(kUnsupportedEncrypted);

    nlohmann::json kdf = nlohmann::json::object();
    if (const auto it = header.find("kdf"); it != header.end() && !it->is_null()) kdf = *it;
    if (!kdf.is_object()) fail(kBadHeader);
    const auto n = integer_field(kdf, "n", 0);
    const auto r = integer_field(kdf, "r", 0);
    const auto p = integer_field(kdf, "p", 0);
    if (!n || !r || !p) fail(kBadHeader);
    if (text_field(kdf, "name") != "scrypt" || *n != static_cast<std::int64_t>(kScryptN) ||
        *r != static_cast<std::int64_t>(kScryptR) || *p != static_cast<std::int64_t>(kScryptP))
        fail(kUnsafeParameters);
    // Only AES-256-GCM is ever written; a header naming another cipher is not ours.
    if (const auto it = header.find("cipher"); it != header.end() && (!it->is_string() || *it != kCipher))
        fail(kUnsafeParameters);

    const auto salt_it = header.find("salt");
    const auto nonce_it = header.find("nonce");
    if (salt_it == header.end() || nonce_it == header.end() || !salt_it->is_string() ||
        !nonce_it->is_string())
        fail(kBadHeader);
    auto salt = base64_decode_strict(salt_it->get<std::string>());
    auto nonce = base64_decode_strict(nonce_it->get<std::string>());
    if (!salt || !nonce) fail(kBadHeader);
    if (salt->size() != kSaltSize || nonce->size() != kNonceSize) fail(kBadParameters);
    return {std::move(*salt), std::move(*nonce)};
}

std::atomic<KeyDerivation> key_derivation{nullptr};

SecretBytes current_key(std::string_view password, std::string_view salt) {
    const KeyDerivation replaced = key_derivation.load();
    return replaced ? replaced(password, salt) : backup_detail::derive_key(password, salt);
}

// The farm.json to write: the backup's bytes on the computer that made it; elsewhere the same
// object with a new device_id, in the layout of farm.json.
std::string restored_config(std::string_view bytes, const std::string& source_hash,
                            const std::string& this_machine) {
    ordered_json config;
    try {
        config = read_json<ordered_json>(bytes);
    } catch (const nlohmann::json::exception&) {
        fail(kBadConfig);
    }
    if (!config.is_object()) fail(kBadConfig);
    if (!source_hash.empty() && source_hash == this_machine) return std::string(bytes);
    config["device_id"] = new_uuid4();
    return config.dump(2, ' ', false);
}

fs::path with_backup_extension(fs::path destination) {
    if (lower_ascii(destination.extension().string()) != BACKUP_EXTENSION)
        destination.replace_extension(BACKUP_EXTENSION);
    return destination;
}

// ---- Restore journal -------------------------------------------------------------------------

// Written once the new database and farm.json are staged beside their targets, before either is
// renamed into place. A start after a crash finishes what it names, so the database and farm.json
// are never left one new and one old. "back" marks a restore that failed and is being undone.
struct RestoreJournal {
    bool forward = true;
    std::string staged_database;  // file names, beside the database
    std::string previous_database;
    fs::path config;            // empty when the backup holds no farm.json
    std::string staged_config;  // a file name beside farm.json
};

fs::path journal_path(const fs::path& db) { return fs::path(db.string() + ".restore.json"); }

fs::path from_utf8(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

void write_journal(const fs::path& db, const RestoreJournal& journal) {
    const ordered_json content = {
        {"direction", journal.forward ? "forward" : "back"},
        {"staged_database", journal.staged_database},
        {"previous_database", journal.previous_database},
        {"config", journal.config.empty() ? std::string() : utf8_path(journal.config)},
        {"staged_config", journal.staged_config},
    };
    atomic_write(journal_path(db), content.dump(2));
}

// Nothing unless the journal is exactly one that swap_in writes for this database and this farm.json:
// both directions, the five keys, and the names of the restore's own staged and previous files.
// Anything else, followed, could rename over or delete any file it names.
std::optional<RestoreJournal> read_journal(const fs::path& file, const fs::path& db, const fs::path& config) {
    constexpr std::uintmax_t kJournalMaxBytes = 64 * 1024;
    std::error_code ec;
    // A link is not followed; the size cap is read_json_file's.
    if (fs::symlink_status(file, ec).type() != fs::file_type::regular) return std::nullopt;
    ordered_json content;
    try {
        content = read_json_file<ordered_json>(file, kJournalMaxBytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!content.is_object() || content.size() != 5) return std::nullopt;
    for (const char* key : {"direction", "staged_database", "previous_database", "config", "staged_config"})
        if (!content.contains(key) || !content[key].is_string()) return std::nullopt;
    const std::string direction = content["direction"];
    if (direction != "forward" && direction != "back") return std::nullopt;
    RestoreJournal journal;
    journal.forward = direction == "forward";
    journal.staged_database = content["staged_database"];
    journal.previous_database = content["previous_database"];
    journal.staged_config = content["staged_config"];
    const std::string named_config = content["config"];
    if (!is_sibling_temp_name(journal.staged_database, db, ".tmp") ||
        !is_sibling_temp_name(journal.previous_database, db, ".old"))
        return std::nullopt;
    if (named_config.empty() && journal.staged_config.empty()) return journal;
    if (from_utf8(named_config).lexically_normal() != config.lexically_normal() ||
        !is_sibling_temp_name(journal.staged_config, config, ".tmp"))
        return std::nullopt;
    journal.config = config;
    return journal;
}

void remove_quietly(const fs::path& file) {
    std::error_code ec;
    fs::remove(file, ec);
}

bool exists_quietly(const fs::path& file) {
    std::error_code ec;
    return fs::exists(file, ec);
}

// Brings the files to the state the journal is heading for, then drops the journal.
void complete_journal(const fs::path& db, const RestoreJournal& journal) {
    const fs::path folder = db.parent_path();
    const fs::path staged_db = folder / journal.staged_database;
    const fs::path previous = folder / journal.previous_database;
    const fs::path staged_config =
        journal.staged_config.empty() ? fs::path() : journal.config.parent_path() / journal.staged_config;
    if (journal.forward) {
        if (exists_quietly(staged_db)) rename_over(staged_db, db);
        if (!staged_config.empty() && exists_quietly(staged_config))
            rename_over(staged_config, journal.config);
    } else {
        if (exists_quietly(previous)) rename_over(previous, db);
        remove_quietly(staged_db);
        if (!staged_config.empty()) remove_quietly(staged_config);
    }
    remove_quietly(previous);
    fs::remove(journal_path(db));
}

// SQLite's journal files of the database being replaced. Beside the new file SQLite would apply
// them to it. Under the restore's lock they are only leftovers: a hot journal has been rolled back
// into the old file when the lock was taken, and no other writer can start one.
void remove_old_journals(const fs::path& db) {
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        const fs::path file(db.string() + suffix);
        std::error_code ec;
        fs::remove(file, ec);
        if (ec) fail(kOldJournalStays + file.filename().string());
    }
}

// Keeps every other writer off the live database, from before its safety copy is taken until the
// new file is in place: a writer half-way through a transaction when the file is renamed would
// leave its journal beside the new file, and SQLite would roll that journal into it. Readers go on.
class LiveDatabaseLock {
  public:
    explicit LiveDatabaseLock(const fs::path& db) {
        if (!exists_quietly(db)) fail(kNoDatabaseFile);
        int rc = sqlite3_open_v2(utf8_path(db).c_str(), &handle_.db, SQLITE_OPEN_READWRITE, nullptr);
        if (rc == SQLITE_OK) {
            sqlite3_busy_timeout(handle_.db, kLockWaitMs);
            // Taking the lock rolls a hot journal left by a dead writer back into the old file.
            rc = sqlite3_exec(handle_.db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        }
        if ((rc & 0xFF) == SQLITE_BUSY) fail(kDatabaseBusy);
        if (rc != SQLITE_OK) {
            const std::string error = handle_.db ? sqlite3_errmsg(handle_.db) : sqlite3_errstr(rc);
            verify_database(db);  // a damaged file gets the check's own message
            fail(kCheckFailed + error);
        }
    }

  private:
    // As every connection of the program waits for a lock.
    static constexpr int kLockWaitMs = 5000;
    SqliteHandle handle_;  // closing it ends the transaction, which wrote nothing
};

// Puts the new database and farm.json in place, under the caller's LiveDatabaseLock. The old
// database stays reachable under a hard link until farm.json has been renamed, so a failure there
// puts it back.
void swap_in(TempFile& new_db, const fs::path& db, TempFile& new_config, const fs::path& config) {
    remove_old_journals(db);
    TempFile old_db(sibling_temp(db, ".old"));
    std::error_code ec;
    fs::create_hard_link(db, old_db.path(), ec);
    if (ec) fs::copy_file(db, old_db.path(), fs::copy_options::overwrite_existing);

    RestoreJournal journal;
    journal.staged_database = new_db.path().filename().string();
    journal.previous_database = old_db.path().filename().string();
    if (!new_config.path().empty()) {
        journal.config = config;
        journal.staged_config = new_config.path().filename().string();
    }
    write_journal(db, journal);
    try {
        fs::rename(new_db.path(), db);
        mark_store_replaced(db);
        sync_directory(db.parent_path());
        if (!new_config.path().empty()) {
            fs::rename(new_config.path(), config);
            sync_directory(config.parent_path());
        }
    } catch (...) {
        journal.forward = false;
        write_journal(db, journal);
        complete_journal(db, journal);
        mark_store_replaced(db);
        throw;
    }
    new_db.release();
    new_config.release();
    // The restore is done; a journal left here would only find nothing more to do.
    remove_quietly(journal_path(db));
}

// Refuses new files that the next start would refuse, with its own message: a farm that no longer
// starts has no settings page left to restore the safety copy from. `staged_config` is empty when
// farm.json stays as it is.
void check_as_next_start(const fs::path& staged_db, const fs::path& staged_config) {
    try {
        Connection c(staged_db);
        refuse_newer_schema(c);
    } catch (const DatabaseError& e) {
        fail(e.what());
    }
    if (staged_config.empty()) return;
    try {
        load_config(staged_config);
    } catch (const ConfigError& e) {
        fail(e.what());
    }
}

// Thrown inside a safety copy that is no longer wanted.
struct Cancelled {};

// A consistent copy of the current database. The online backup copies its pages as they are, so
// the check of the copy (by the caller) is the check of the current file; a file that cannot even
// be copied (not a database at all) is checked itself, for the check's own message.
void take_snapshot(const fs::path& db, const fs::path& snapshot) {
    std::error_code ec;
    if (!fs::exists(db, ec)) fail(kNoDatabaseFile);
    try {
        Connection source(db);
        copy_database(source, snapshot, /*scratch=*/true);
    } catch (const DatabaseError&) {
        verify_database(db);
        throw;
    }
}

// A file's bytes mapped into memory, read-only, for as long as the object lives.
class MappedFile {
  public:
    explicit MappedFile(const fs::path& path) : file_(QString::fromStdString(utf8_path(path))) {
        if (!file_.open(QIODevice::ReadOnly)) throw std::runtime_error("Cannot read " + path.string());
        const qint64 size = file_.size();
        if (size == 0) return;
        const uchar* data = file_.map(0, size);
        if (!data) throw std::runtime_error("Cannot read " + path.string());
        bytes_ = std::string_view(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
    }
    std::string_view bytes() const { return bytes_; }

  private:
    QFile file_;
    std::string_view bytes_;
};

// The backup file's bytes for the database and farm.json. The key is derived on a second thread
// while the snapshot is taken and checked. `cancel` stops the work between its steps.
LargeBytes build_backup(const fs::path& db, const fs::path& config, const std::string& password,
                        const std::string& this_machine, const std::atomic<bool>* cancel = nullptr) {
    auto check_cancel = [cancel] {
        if (cancel && cancel->load()) throw Cancelled{};
    };
    const std::string salt = random_bytes(kSaltSize);
    const std::string nonce = random_bytes(kNonceSize);
    check_cancel();

    const ScratchDir scratch;
    const fs::path snapshot = scratch.path() / "korvella305.db";
    take_snapshot(db, snapshot);
    check_cancel();
    // A short password is refused below, in its place; no key is derived for it.
    std::future<SecretBytes> key;
    if (character_count(password) >= kMinPasswordChars)
        key = std::async(std::launch::async, [&password, &salt] { return current_key(password, salt); });
    verify_database(snapshot);
    check_cancel();
    // The snapshot is hashed and packed straight from its file.
    const MappedFile snapshot_file(snapshot);
    const std::string_view db_bytes = snapshot_file.bytes();
    const std::uint64_t db_size = db_bytes.size();
    const std::string db_sha256 = sha256_hex(db_bytes);
    std::optional<std::string> config_bytes;
    if (fs::is_regular_file(config)) config_bytes = read_file(config);

    const QDateTime created = clock::local_now();
    const std::string created_at = iso_seconds(created);
    const time_t mtime = static_cast<time_t>(created.toSecsSinceEpoch());

    ordered_json manifest = ordered_json::object();
    manifest["format"] = kPayloadFormat;
    manifest["version"] = kFormatVersion;
    manifest["created_at"] = created_at;
    manifest["source_machine_hash"] = this_machine;
    ordered_json files = ordered_json::object();
    files[kDatabaseMember] = ordered_json{{"sha256", db_sha256}, {"size", db_size}};
    if (config_bytes)
        files[kConfigMember] =
            ordered_json{{"sha256", sha256_hex(*config_bytes)}, {"size", config_bytes->size()}};
    manifest["files"] = std::move(files);
    const std::string manifest_text = manifest.dump();

    // A backup that its own restore would refuse is not written at all.
    const std::uint64_t content = db_size + (config_bytes ? config_bytes->size() : 0) + manifest_text.size();
    if (content > BACKUP_SIZE_LIMIT) fail(kTooLarge);

    ZipWriter inner;
    inner.add_deflated(kDatabaseMember, db_bytes, mtime);
    if (config_bytes) inner.add_deflated(kConfigMember, *config_bytes, mtime);
    inner.add_deflated(kManifestMember, manifest_text, mtime);
    LargeBytes payload = inner.finish(kTagSize);
    check_cancel();

    const nlohmann::json header = {
        {"cipher", kCipher},
        {"created_at", created_at},
        {"format", kEncryptedFormat},
        {"kdf", {{"name", "scrypt"}, {"n", kScryptN}, {"p", kScryptP}, {"r", kScryptR}}},
        {"nonce", base64_encode(nonce)},
        {"salt", base64_encode(salt)},
        {"version", kFormatVersion},
    };
    const std::string header_bytes = canonical_json(header);

    check_password(password);
    encrypt_in_place(key.get(), nonce, payload, header_bytes);

    ZipWriter outer;
    outer.add(kHeaderMember, header_bytes, mtime);
    outer.add(kPayloadMember, payload, mtime);
    return outer.finish();
}

}  // namespace

namespace backup_detail {

SecretBytes derive_key(std::string_view password, std::string_view salt) {
    SecretBytes key(kKeySize);
    if (EVP_PBE_scrypt(password.data(), password.size(), reinterpret_cast<const unsigned char*>(salt.data()),
                       salt.size(), kScryptN, kScryptR, kScryptP, kScryptMaxMem, key.data(), key.size()) != 1)
        throw std::runtime_error("Key derivation failed");
    return key;
}

void replace_key_derivation(KeyDerivation derivation) { key_derivation = derivation; }

VerifiedBackup read_backup(const ZipReader& outer, const std::string& password) {
    const Member* header_member = outer.find(kHeaderMember);
    const Member* payload_member = outer.find(kPayloadMember);
    if (!header_member || !payload_member) return validate_inner(outer);

    if (outer.declared_total() > BACKUP_SIZE_LIMIT + kOuterSlack) fail(kTooLarge);
    if (header_member->size > kHeaderMaxBytes) fail(kBadHeader);
    std::uint64_t budget = BACKUP_SIZE_LIMIT + kOuterSlack;
    const LargeBytes header_bytes = outer.read(*header_member, budget);
    const HeaderParams params = check_header(header_bytes);
    check_password(password);
    // Too short to hold even the tag: no key can make it authentic.
    if (payload_member->size < kTagSize) fail(kAuthFailed);
    const SecretBytes key = current_key(password, params.salt);
    LargeBytes inner = outer.read(*payload_member, budget);
    if (!decrypt_in_place(key, params.nonce, inner, header_bytes)) fail(kAuthFailed);
    return validate_inner(*ZipReader::open_memory(inner));
}

}  // namespace backup_detail

std::string machine_hash(const platform::MachineFacts& facts) {
    std::string text = facts.os_name + "|" + facts.architecture + "|" + facts.computer_name + "|" +
                       std::to_string(facts.hardware_address);
    if (facts.machine_guid) text += "|" + *facts.machine_guid;
    return sha256_hex(sha256_hex(text));
}

std::string machine_hash() { return machine_hash(platform::machine_facts()); }

std::string backup_stamp() { return clock::file_stamp(); }

void verify_database(const fs::path& path) {
    std::error_code ec;
    if (!fs::exists(path, ec)) fail(kNoDatabaseFile);
    SqliteHandle h;
    int rc = sqlite3_open_v2(utf8_path(path).c_str(), &h.db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) fail(kCheckFailed + std::string(h.db ? sqlite3_errmsg(h.db) : sqlite3_errstr(rc)));
    sqlite3_busy_timeout(h.db, 5000);
    sqlite3_stmt* stmt = nullptr;
    rc = sqlite3_prepare_v2(h.db, "PRAGMA integrity_check", -1, &stmt, nullptr);
    if (rc != SQLITE_OK) fail(kCheckFailed + std::string(sqlite3_errmsg(h.db)));
    rc = sqlite3_step(stmt);
    std::string first;
    if (rc == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        first = text ? text : "";
    }
    const std::string error = rc == SQLITE_ROW || rc == SQLITE_DONE ? std::string() : sqlite3_errmsg(h.db);
    sqlite3_finalize(stmt);
    if (!error.empty()) fail(kCheckFailed + error);
    if (rc == SQLITE_DONE) fail(std::string(kCheckFailed) + kNoAnswer);
    if (lower_ascii(first) != "ok") fail(kCheckFailed + first);
}

fs::path create_backup(const std::optional<fs::path>& destination, const std::string& password,
                       const std::optional<fs::path>& db_path, const std::optional<fs::path>& config_path) {
    const fs::path db = db_path ? *db_path : default_database_path();
    const fs::path config = config_path ? *config_path : default_config_path();

    fs::path target = with_backup_extension(
        destination ? *destination
                    : backups_dir() / ("Korvella305_backup_" + backup_stamp() + BACKUP_EXTENSION));
    const LargeBytes bytes = build_backup(db, config, password, machine_hash());
    ensure_folder(target.parent_path());
    atomic_write(target, bytes, target.filename().string() + ".part", /*owner_only=*/true);
    return target;
}

fs::path restore_backup(const fs::path& source, const std::string& password,
                        const std::optional<fs::path>& db_path, const std::optional<fs::path>& config_path,
                        const std::optional<fs::path>& safety_dir) {
    const fs::path db = db_path ? *db_path : default_database_path();
    const fs::path config = config_path ? *config_path : default_config_path();
    const fs::path safety = safety_dir ? *safety_dir : backups_dir();

    std::error_code ec;
    if (!fs::exists(source, ec)) fail(kSourceMissing);

    // Held until the new database is in place; the safety copy therefore holds the very data that
    // is replaced, and a writer still at work refuses the restore before anything is written.
    const LiveDatabaseLock live(db);

    // The computer's facts are read once: both the safety copy and farm.json need its hash.
    const std::string this_machine = machine_hash();

    // The safety copy of the current data is prepared while the backup is read and checked, and
    // written only once the backup has passed every check. If the restore stops earlier, the
    // preparation is called off (the guard is destroyed before the future, which then waits).
    std::atomic<bool> cancel{false};
    std::future<LargeBytes> safety_bytes = std::async(std::launch::async, [&] {
        if (cancel) throw Cancelled{};
        return build_backup(db, config, password, this_machine, &cancel);
    });
    struct CancelOnExit {
        std::atomic<bool>& flag;
        ~CancelOnExit() { flag = true; }
    } cancel_on_exit{cancel};

    // Everything is read and checked before anything is written, farm.json included.
    const VerifiedBackup backup = read_backup(*ZipReader::open_file(source), password);
    const LargeBytes& db_bytes = backup.files.at(kDatabaseMember);
    std::optional<std::string> new_config;
    if (const auto it = backup.files.find(kConfigMember); it != backup.files.end())
        new_config = restored_config(it->second, backup.source_machine_hash, this_machine);

    // The new database is written to a temporary file beside the current one and checked there,
    // still while the safety copy is prepared. The file renamed into place is the very file that
    // passed the check, so it needs no staging copy and no second check after the rename. A
    // failure here is reported after the safety copy, whose own failure (a missing or damaged
    // current database) comes first.
    TempFile new_db(sibling_temp(db, ".tmp"));
    std::exception_ptr staging_error;
    try {
        ensure_folder(db.parent_path());
        write_file_synced(new_db.path(), db_bytes);
        verify_database(new_db.path());
    } catch (...) {
        staging_error = std::current_exception();
    }

    const LargeBytes safety_file = safety_bytes.get();
    TempFile new_config_file(new_config && !staging_error ? sibling_temp(config, ".tmp") : fs::path());
    if (!staging_error) {
        if (new_config) {
            if (config.has_parent_path()) ensure_folder(config.parent_path());
            // Written and flushed now, renamed over farm.json only together with the database.
            write_file_synced(new_config_file.path(), *new_config);
        }
        check_as_next_start(new_db.path(), new_config_file.path());
    }
    ensure_folder(safety);
    const fs::path safety_copy = safety / ("BEFORE_RESTORE_" + backup_stamp() + BACKUP_EXTENSION);
    atomic_write(safety_copy, safety_file, safety_copy.filename().string() + ".part", /*owner_only=*/true);
    if (staging_error) std::rethrow_exception(staging_error);

    swap_in(new_db, db, new_config_file, config);
    return safety_copy;
}

std::optional<std::string> finish_interrupted_restore(const std::optional<fs::path>& db_path,
                                                      const std::optional<fs::path>& config_path) {
    const fs::path db = db_path ? *db_path : default_database_path();
    const fs::path config = config_path ? *config_path : default_config_path();
    const fs::path file = journal_path(db);
    std::error_code ec;
    if (fs::symlink_status(file, ec).type() == fs::file_type::not_found) return std::nullopt;
    const auto journal = read_journal(file, db, config);
    if (!journal) {
        // Kept for whoever looks into it; the next start does not meet it again.
        const fs::path aside(file.string() + "." + backup_stamp() + ".refused");
        fs::rename(file, aside, ec);
        const std::string kept = ec ? file.filename().string() : aside.filename().string();
        log_warning("Refused a restore journal that this program did not write, kept as " + kept);
        return kJournalRefused + kept;
    }
    log_info(journal->forward ? "Finishing an interrupted restore" : "Undoing an interrupted restore");
    try {
        complete_journal(db, *journal);
    } catch (const std::exception& e) {
        // The journal stays, so the next start tries again.
        throw std::runtime_error(
            std::string("Не удалось завершить прерванное восстановление из резервной копии: ") + e.what());
    }
    return std::nullopt;
}

void remove_stale_backup_scratch() {
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    if (ec) return;
    for (auto it = fs::directory_iterator(base, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(kScratchPrefix)) continue;
        // korvella305-backup-<process id>-<random>
        const std::string rest = name.substr(std::strlen(kScratchPrefix));
        const std::size_t dash = rest.find('-');
        if (dash == 0 || dash == std::string::npos || dash > 18 ||
            !std::all_of(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(dash),
                         [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        if (platform::process_running(std::stoll(rest.substr(0, dash)))) continue;
        std::error_code removed;
        fs::remove_all(it->path(), removed);
    }
}

}  // namespace korvella
