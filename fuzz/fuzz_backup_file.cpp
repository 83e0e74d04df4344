// A backup file given to the restore: everything the restore checks before it writes anything
// (outer archive, header, decryption, inner archive, manifest, checksums). The key derivation is
// the harness's cheap one; the seeds are backups made by create_backup with it.
#include "fuzz_support.h"
#include "services/backup_archive.h"
#include "services/services_backup.h"

using namespace korvella;
using namespace korvella::backup_detail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool cheap = (replace_key_derivation(fuzz::cheap_backup_key), true);
    (void)cheap;
    try {
        read_backup(*ZipReader::open_memory(fuzz::as_text(data, size)), fuzz::BACKUP_PASSWORD);
    } catch (const BackupError&) {
    }
    return 0;
}
