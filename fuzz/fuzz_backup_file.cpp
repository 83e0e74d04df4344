// A backup file given to the restore: everything the restore checks before it writes anything
// (outer archive, header, decryption, inner archive, manifest, checksums). The key derivation is
// the harness's cheap one; the seeds are backups made by create_backup with it. An input that
// is no ZIP archive (not starting "PK") is taken as header.json and packed beside a payload, so
// that mutations of the header are not all lost to the archive's checksums.
#include "fuzz_support.h"
#include "services/backup_archive.h"
#include "services/services_backup.h"

using namespace korvella;
using namespace korvella::backup_detail;

namespace {

LargeBytes with_header(std::string_view header) {
    static const std::string payload(64, '\x5a');
    ZipWriter zip;
    zip.add("header.json", header, 1718445600);
    zip.add("payload.enc", payload, 1718445600);
    return zip.finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool cheap = (replace_key_derivation(fuzz::cheap_backup_key), true);
    (void)cheap;
    const std::string_view input = fuzz::as_text(data, size);
    const LargeBytes file = input.starts_with("PK") ? LargeBytes(input) : with_header(input);
    try {
        read_backup(*ZipReader::open_memory(file), fuzz::BACKUP_PASSWORD);
    } catch (const BackupError&) {
    }
    return 0;
}
