#pragma once

// The ZIP archives of a backup file: a reader that refuses to unpack more than it may, and a
// writer that builds an archive in memory. Deflate runs through libdeflate, which packs and
// unpacks whole buffers two to three times faster than zlib.

#include <zip.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/large_memory.h"

namespace korvella::backup_detail {

inline constexpr const char* kBadArchive = "Повреждённый архив резервной копии";
inline constexpr const char* kTooLarge = "Резервная копия слишком большая";

struct Member {
    std::string name;
    zip_uint64_t index = 0;
    std::uint64_t size = 0;  // uncompressed size, as declared by the archive
    std::uint64_t compressed_size = 0;
    std::uint16_t method = ZIP_CM_STORE;
    std::uint32_t crc = 0;
    bool encrypted = false;
};

// A read-only ZIP archive with its member list. Opening fails with BackupError(kBadArchive).
class ZipReader {
  public:
    static std::unique_ptr<ZipReader> open_file(const std::filesystem::path& file);
    // `bytes` must outlive the reader.
    static std::unique_ptr<ZipReader> open_memory(std::string_view bytes);

    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    const std::vector<Member>& members() const { return members_; }
    const Member* find(const std::string& name) const;
    std::uint64_t declared_total() const;

    // The member's bytes, checked against its CRC. Unpacking more than the declared size, or more
    // than `budget` for all reads together, is refused (kTooLarge) before it is held in memory.
    LargeBytes read(const Member& m, std::uint64_t& budget) const;

  private:
    ZipReader(zip_t* za, std::uint64_t archive_size);
    LargeBytes read_deflated(const Member& m) const;
    LargeBytes read_streamed(const Member& m, std::uint64_t budget) const;

    zip_t* za_;
    std::uint64_t archive_size_;
    std::vector<Member> members_;
    std::map<std::string, std::size_t> by_name_;
};

// Builds a ZIP archive in memory. Bytes given to add() must stay alive until finish().
class ZipWriter {
  public:
    ZipWriter();
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // A member stored as it is.
    void add(const char* name, std::string_view bytes, std::time_t mtime);
    // A deflated member; the bytes are packed now and need not outlive the call.
    void add_deflated(const char* name, std::string_view bytes, std::time_t mtime);
    // A member of raw deflate data packed elsewhere, with the size and CRC-32 of its unpacked bytes.
    void add_packed(const char* name, LargeBytes packed, std::uint64_t size, std::uint32_t crc,
                    std::time_t mtime);

    // `spare` bytes of capacity are kept free after the archive, so that a tag fits without a copy.
    LargeBytes finish(std::size_t spare = 0);

  private:
    zip_uint64_t add_source(const char* name, zip_source_t* source, std::time_t mtime);

    zip_source_t* src_ = nullptr;
    zip_t* za_ = nullptr;
};

}  // namespace korvella::backup_detail
