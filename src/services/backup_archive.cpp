/*
 * Reads ZIP archives from a file or memory and builds new ones in memory; libzip handles the
 * container and libdeflate packs and unpacks whole buffers. A reader lists and checks its members
 * once, when opened, and read() then draws on a budget held by the caller. A writer collects
 * members, whose bytes libzip pulls only when finish() closes the archive, so adding must come
 * before finish(). Damaged or oversized archives end in BackupError, libzip failures while writing
 * in std::runtime_error.
 */
#include "services/backup_archive.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "core/text.h"
#include "services/services_backup.h"

namespace korvella::backup_detail {
namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const char* message) { throw BackupError(message); }

// Fast deflate: the database dominates the time of a backup, and level 1 packs it nearly as well.
constexpr int kDeflateLevel = 1;

// Owns a libdeflate compressor. A failed allocation leaves c null, which deflate_raw() tests;
// freeing null does nothing.
struct Compressor {
    libdeflate_compressor* c = libdeflate_alloc_compressor(kDeflateLevel);
    ~Compressor() { libdeflate_free_compressor(c); }
};

struct Decompressor {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    ~Decompressor() { libdeflate_free_decompressor(d); }
};

// More packed bytes than any deflate stream of `size` bytes needs (stored blocks add 5 bytes per
// block). A member beyond it is unusual but valid and is unpacked as a stream instead, so that the
// packed bytes held in memory stay bounded by the unpacked size.
std::uint64_t packed_limit(std::uint64_t size) { return size + size / 8 + 1024; }

std::uint32_t crc32_of(std::string_view bytes) {
    return static_cast<std::uint32_t>(libdeflate_crc32(0, bytes.data(), bytes.size()));
}

// Raw deflate data, as a ZIP member holds it.
LargeBytes deflate_raw(std::string_view bytes) {
    const Compressor packer;
    if (!packer.c) throw std::bad_alloc();
    // Sized for the worst case, because libdeflate returns 0 when the result does not fit. The
    // unused end is cut off below.
    LargeBytes out(libdeflate_deflate_compress_bound(packer.c, bytes.size()), '\0');
    const std::size_t n =
        libdeflate_deflate_compress(packer.c, bytes.data(), bytes.size(), out.data(), out.size());
    if (n == 0) throw std::runtime_error("Deflate failed");
    out.resize(n);
    return out;
}

// A libzip source of data that is already deflated: libzip copies it into the archive as it is
// and takes the size and CRC of the unpacked bytes from its description.
struct DeflatedData {
    LargeBytes packed;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    // How far libzip has read into `packed`. Opening sets it back to 0, so the data can be read
    // from the start again.
    std::size_t position = 0;
    zip_error_t error;
};

// Callback through which libzip drives a DeflatedData. What `data` points to depends on the
// command: an output buffer for READ, a zip_stat_t for STAT.
zip_int64_t deflated_source(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* d = static_cast<DeflatedData*>(state);
    switch (command) {
        case ZIP_SOURCE_OPEN:
            d->position = 0;
            return 0;
        case ZIP_SOURCE_READ: {
            // At the end n becomes 0, which tells libzip that the data is finished. With 10 packed
            // bytes and reads of 4, the calls return 4, 4, 2 and 0.
            const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(length),
                                                         d->packed.size() - d->position);
            std::memcpy(data, d->packed.data() + d->position, n);
            d->position += n;
            return static_cast<zip_int64_t>(n);
        }
        case ZIP_SOURCE_CLOSE:
            return 0;
        case ZIP_SOURCE_STAT: {
            auto* st = static_cast<zip_stat_t*>(data);
            zip_stat_init(st);
            // Each field flagged here must be filled in below. A size or CRC that does not match
            // the packed bytes would give a member that ZipReader::read() refuses.
            st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC |
                        ZIP_STAT_ENCRYPTION_METHOD;
            st->size = d->size;
            st->comp_size = d->packed.size();
            st->comp_method = ZIP_CM_DEFLATE;
            st->crc = d->crc;
            st->encryption_method = ZIP_EM_NONE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&d->error, data, length);
        // The last command for a source: it deletes the state, so nothing may touch `d`
        // afterwards.
        case ZIP_SOURCE_FREE:
            zip_error_fini(&d->error);
            delete d;
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                  ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                                  ZIP_SOURCE_SUPPORTS, -1);
        default:
            zip_error_set(&d->error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
    }
}

}  // namespace

// ---- Reading ---------------------------------------------------------------------------------

std::unique_ptr<ZipReader> ZipReader::open_file(const fs::path& file) {
    // The overload with an error code turns a missing or unreadable file into kBadArchive instead
    // of a filesystem exception.
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(file, ec);
    // libzip takes an empty file for an empty archive; it is not a backup of ours.
    if (size == 0 || ec) fail(kBadArchive);
    int error = 0;
    zip_t* za = zip_open(utf8_path(file).c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!za) fail(kBadArchive);
    // make_unique cannot reach the private constructor. The reader takes over `za`, and its
    // constructor discards it if it throws.
    return std::unique_ptr<ZipReader>(new ZipReader(za, size));
}

std::unique_ptr<ZipReader> ZipReader::open_memory(std::string_view bytes) {
    if (bytes.empty()) fail(kBadArchive);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* za = src ? zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
    zip_error_fini(&error);
    if (!za) {
        // An opened archive takes over the source; after a failed open it is still ours to free.
        if (src) zip_source_free(src);
        fail(kBadArchive);
    }
    return std::unique_ptr<ZipReader>(new ZipReader(za, bytes.size()));
}

ZipReader::ZipReader(zip_t* za, std::uint64_t archive_size) : za_(za), archive_size_(archive_size) {
    const zip_int64_t count = zip_get_num_entries(za_, 0);
    // The destructor does not run for an object whose constructor throws, so the catch block has
    // to discard the archive itself.
    try {
        if (count < 0) fail(kBadArchive);
        members_.reserve(static_cast<std::size_t>(count));
        for (zip_int64_t i = 0; i < count; ++i) {
            zip_stat_t st;
            zip_stat_init(&st);
            const auto index = static_cast<zip_uint64_t>(i);
            constexpr zip_uint64_t needed =
                ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC;
            // Members lacking one of these fields are refused here, so the read methods can use
            // size, method and CRC without testing for them.
            if (zip_stat_index(za_, index, 0, &st) != 0 || (st.valid & needed) != needed) fail(kBadArchive);
            Member m{st.name,         index, st.size, st.comp_size, st.comp_method, st.crc,
                     (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE};
            // Two members of one name would let a check and a read see different bytes.
            if (!by_name_.emplace(m.name, members_.size()).second) fail(kBadArchive);
            members_.push_back(std::move(m));
        }
    } catch (...) {
        zip_discard(za_);
        throw;
    }
}

// Discarding closes the archive without trying to write anything.
ZipReader::~ZipReader() { zip_discard(za_); }

// The pointer stays valid as long as the reader, since the member list does not change after
// construction.
const Member* ZipReader::find(const std::string& name) const {
    const auto it = by_name_.find(name);
    return it == by_name_.end() ? nullptr : &members_[it->second];
}

std::uint64_t ZipReader::declared_total() const {
    std::uint64_t total = 0;
    // The sum stops at the maximum instead of wrapping: with 10 left below UINT64_MAX, a member of
    // 50 adds 10. A wrapped total could look small.
    for (const Member& m : members_) total += std::min<std::uint64_t>(m.size, UINT64_MAX - total);
    return total;
}

LargeBytes ZipReader::read(const Member& m, std::uint64_t& budget) const {
    if (m.size > budget) fail(kTooLarge);
    // No backup of ours is written with ZIP encryption; there is no password for it.
    if (m.encrypted) fail(kBadArchive);
    // For a declared size of 8000 the packed limit is 8000 + 1000 + 1024 = 10024 bytes. A deflated
    // member above that, or one of another method, is streamed.
    LargeBytes bytes = m.method == ZIP_CM_DEFLATE && m.compressed_size <= packed_limit(m.size)
                           ? read_deflated(m)
                           : read_streamed(m, budget);
    // Charged only after a successful read: with 1000 left, a 300-byte member leaves 700 for the
    // reads that follow.
    budget -= bytes.size();
    return bytes;
}

// The packed bytes, unpacked in one call into a buffer of the declared size: a stream that would
// unpack to more stops at the buffer's end.
LargeBytes ZipReader::read_deflated(const Member& m) const {
    // Packed data lies inside the archive; a size beyond it is a damaged directory.
    if (m.compressed_size > archive_size_) fail(kBadArchive);
    // ZIP_FL_COMPRESSED yields the packed bytes as stored, so the CRC of the unpacked bytes has to
    // be checked here, after unpacking.
    zip_file_t* file = zip_fopen_index(za_, m.index, ZIP_FL_COMPRESSED);
    if (!file) fail(kBadArchive);
    LargeBytes packed(static_cast<std::size_t>(m.compressed_size), '\0');
    std::size_t filled = 0;
    bool broken = false;
    while (filled < packed.size()) {
        const zip_int64_t n = zip_fread(file, packed.data() + filled, packed.size() - filled);
        // zip_fread may deliver less than asked, hence the loop. A 0 before the buffer is full
        // means that the data ends too early.
        if (n <= 0) {
            broken = true;
            break;
        }
        filled += static_cast<std::size_t>(n);
    }
    // The close comes first in the condition so that the file is released even when reading
    // failed.
    if (zip_fclose(file) != 0 || broken) fail(kBadArchive);

    const Decompressor unpacker;
    if (!unpacker.d) throw std::bad_alloc();
    LargeBytes out(static_cast<std::size_t>(m.size), '\0');
    std::size_t produced = 0;
    const libdeflate_result result = libdeflate_deflate_decompress(unpacker.d, packed.data(), packed.size(),
                                                                   out.data(), out.size(), &produced);
    if (result == LIBDEFLATE_INSUFFICIENT_SPACE) fail(kTooLarge);
    // Because `produced` is passed, libdeflate also reports success for a stream that ends short;
    // only the comparison with the declared size reveals it.
    if (result != LIBDEFLATE_SUCCESS || produced != m.size || crc32_of(out) != m.crc) fail(kBadArchive);
    return out;
}

// Any other method, through libzip, counted as it is unpacked.
LargeBytes ZipReader::read_streamed(const Member& m, std::uint64_t budget) const {
    // Without flags libzip unpacks the data and checks the CRC itself; a mismatch comes back as a
    // read error.
    zip_file_t* file = zip_fopen_index(za_, m.index, 0);
    if (!file) fail(kBadArchive);
    LargeBytes out;
    out.reserve(static_cast<std::size_t>(m.size));
    // One byte more than declared, so that a longer stream shows; small members need no big buffer.
    std::vector<char> chunk(static_cast<std::size_t>(std::min<std::uint64_t>(256 * 1024, m.size + 1)));
    bool too_large = false;
    bool broken = false;
    for (;;) {
        const zip_int64_t n = zip_fread(file, chunk.data(), chunk.size());
        if (n < 0) {
            broken = true;
            break;
        }
        if (n == 0) break;
        const auto count = static_cast<std::uint64_t>(n);
        // Tested before appending, so `out` stays within both limits. For a declared size of 10
        // the chunk holds 11 bytes, and an eleventh byte fails here.
        if (out.size() + count > m.size || out.size() + count > budget) {
            too_large = true;
            break;
        }
        out.append(chunk.data(), static_cast<std::size_t>(n));
    }
    const int closed = zip_fclose(file);
    if (too_large) fail(kTooLarge);
    // A stream that is too short ends the loop normally and shows only in this size comparison.
    if (broken || closed != 0 || out.size() != m.size) fail(kBadArchive);
    return out;
}

// ---- Writing ---------------------------------------------------------------------------------

ZipWriter::ZipWriter() {
    zip_error_t error;
    zip_error_init(&error);
    src_ = zip_source_buffer_create(nullptr, 0, 0, &error);
    za_ = src_ ? zip_open_from_source(src_, ZIP_TRUNCATE, &error) : nullptr;
    zip_error_fini(&error);
    if (!za_) {
        if (src_) zip_source_free(src_);
        throw std::runtime_error("Cannot create a ZIP archive in memory");
    }
    // Closing or discarding the archive gives up its reference to the source. This extra one keeps
    // the buffer alive for finish() to read and the destructor to free.
    zip_source_keep(src_);
}

ZipWriter::~ZipWriter() {
    // za_ is null after a successful close in finish(); otherwise the unfinished archive is
    // dropped unwritten.
    if (za_) zip_discard(za_);
    zip_source_free(src_);
}

void ZipWriter::add(const char* name, std::string_view bytes, std::time_t mtime) {
    zip_source_t* s = zip_source_buffer(za_, bytes.data(), bytes.size(), 0);
    if (!s) throw std::runtime_error(std::string("Cannot add ") + name + " to a ZIP archive");
    // Storing has to be requested, since libzip's default method may compress the member.
    if (zip_set_file_compression(za_, add_source(name, s, mtime), ZIP_CM_STORE, 0) != 0)
        throw std::runtime_error(std::string("Cannot set up ") + name + " in a ZIP archive");
}

void ZipWriter::add_deflated(const char* name, std::string_view bytes, std::time_t mtime) {
    add_packed(name, deflate_raw(bytes), bytes.size(), crc32_of(bytes), mtime);
}

void ZipWriter::add_packed(const char* name, LargeBytes packed, std::uint64_t size, std::uint32_t crc,
                           std::time_t mtime) {
    auto data = std::make_unique<DeflatedData>();
    data->packed = std::move(packed);
    data->size = size;
    data->crc = crc;
    zip_error_init(&data->error);
    zip_source_t* s = zip_source_function(za_, deflated_source, data.get());
    if (!s) {
        // The unique_ptr still owns the state here and will delete it, but the zip_error_t inside
        // needs its own cleanup.
        zip_error_fini(&data->error);
        throw std::runtime_error(std::string("Cannot add ") + name + " to a ZIP archive");
    }
    data.release();  // the source owns it now
    add_source(name, s, mtime);
}

zip_uint64_t ZipWriter::add_source(const char* name, zip_source_t* source, std::time_t mtime) {
    // Without ZIP_FL_OVERWRITE a name already in the archive is an error, so no duplicates arise
    // that ZipReader would reject.
    const zip_int64_t index = zip_file_add(za_, name, source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        // libzip takes over the source only on success. Freeing it here also deletes a
        // DeflatedData, through the FREE command.
        zip_source_free(source);
        throw std::runtime_error(std::string("Cannot add ") + name + " to a ZIP archive");
    }
    const auto i = static_cast<zip_uint64_t>(index);
    if (zip_file_set_mtime(za_, i, mtime, 0) != 0)
        throw std::runtime_error(std::string("Cannot set up ") + name + " in a ZIP archive");
    return i;
}

LargeBytes ZipWriter::finish(std::size_t spare) {
    // libzip reads the members' bytes during this call. On failure za_ stays set, so its error
    // text can be read and the destructor can discard it.
    if (zip_close(za_) != 0)
        throw std::runtime_error(std::string("Cannot write a ZIP archive: ") + zip_strerror(za_));
    // The close has freed the archive; a pointer left here would be discarded a second time by the
    // destructor.
    za_ = nullptr;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_source_stat(src_, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || zip_source_open(src_) != 0)
        throw std::runtime_error("Cannot read back a ZIP archive");
    LargeBytes out;
    // Reserving before resizing gets everything in one allocation: a 1000-byte archive with 16
    // spare has size 1000 and room for at least 1016.
    out.reserve(static_cast<std::size_t>(st.size) + spare);
    out.resize(static_cast<std::size_t>(st.size));
    const zip_int64_t n = zip_source_read(src_, out.data(), out.size());
    zip_source_close(src_);
    if (n < 0 || static_cast<std::uint64_t>(n) != st.size)
        throw std::runtime_error("Cannot read back a ZIP archive");
    return out;
}

}  // namespace korvella::backup_detail
