#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/large_memory.h"
#include "platform/machine_facts.h"
#include "platform/secret_bytes.h"

namespace korvella {

// A failed backup or restore; the Russian message is shown to the user unchanged.
class BackupError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// What a backup may hold once unpacked: 1 GiB.
inline constexpr std::uint64_t BACKUP_SIZE_LIMIT = 1073741824;
inline constexpr const char* BACKUP_EXTENSION = ".k305backup";

// Writes the database and farm.json into one password-encrypted backup file and returns its
// path. Without a destination: backups/Korvella305_backup_<stamp>.k305backup; another extension
// than .k305backup is replaced. The database and farm.json default to those of the data root.
std::filesystem::path create_backup(const std::optional<std::filesystem::path>& destination,
                                    const std::string& password,
                                    const std::optional<std::filesystem::path>& db_path = std::nullopt,
                                    const std::optional<std::filesystem::path>& config_path = std::nullopt);

// Verifies the whole backup, makes an encrypted safety copy of the current data in `safety_dir`
// (default: backups), then replaces the database and farm.json. Returns the safety copy's path.
std::filesystem::path restore_backup(const std::filesystem::path& source, const std::string& password,
                                     const std::optional<std::filesystem::path>& db_path = std::nullopt,
                                     const std::optional<std::filesystem::path>& config_path = std::nullopt,
                                     const std::optional<std::filesystem::path>& safety_dir = std::nullopt);

// Completes or undoes a restore that stopped while swapping the database and farm.json in, as
// its journal beside the database says; nothing when there is none. Run before either is opened.
// A journal that this program did not write for these two files is not followed but moved aside;
// the Russian notice for the farmer is returned then.
std::optional<std::string> finish_interrupted_restore(
    const std::optional<std::filesystem::path>& db_path = std::nullopt,
    const std::optional<std::filesystem::path>& config_path = std::nullopt);

// Removes the private temporary folders of backups whose process has ended.
void remove_stale_backup_scratch();

// Throws BackupError unless the file exists and passes SQLite's integrity check.
void verify_database(const std::filesystem::path& path);

// 64 lower-case hex digits identifying a computer: of the given facts, or of this computer.
std::string machine_hash(const platform::MachineFacts& facts);
std::string machine_hash();

// Local time as YYYYMMDD_HHMMSS_ffffff; never the same twice in one process.
std::string backup_stamp();

namespace backup_detail {
// The backup key: scrypt N=65536 r=8 p=1 over the UTF-8 password and the salt, 32 bytes.
SecretBytes derive_key(std::string_view password, std::string_view salt);

// The key derivation backups and restores use: derive_key unless replaced. The fuzzing harness
// replaces it, since a full scrypt per run would leave it a few runs a second; nullptr restores it.
using KeyDerivation = SecretBytes (*)(std::string_view password, std::string_view salt);
void replace_key_derivation(KeyDerivation derivation);

class ZipReader;

struct VerifiedBackup {
    std::map<std::string, LargeBytes> files;  // every file the manifest names, checked
    std::string source_machine_hash;
};

// Reads and checks a whole backup file, opened as `outer`: header, decryption, the inner archive
// and every checksum. Throws BackupError for anything that does not pass.
VerifiedBackup read_backup(const ZipReader& outer, const std::string& password);
}  // namespace backup_detail

}  // namespace korvella
