/*
 * Gives the fuzz targets a throwaway world to run in: a temporary data root, a pinned clock, a
 * small farm database and a fixed signing key. The root, the key and the farm are built on first
 * use and live until the process exits. Building the farm asks for the data root first, so the
 * root is finished earlier and, as statics are destroyed in reverse, its folder is removed only
 * after the farm's Database is gone. Failures in the setup shown here are thrown as
 * std::runtime_error.
 */
#include "fuzz_support.h"

#include <openssl/evp.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "core/atomic_file.h"
#include "core/base64.h"
#include "core/canonical_json.h"
#include "core/clock.h"
#include "core/digest.h"
#include "core/paths.h"
#include "domain/animals.h"

namespace korvella::fuzz {
namespace fs = std::filesystem;

namespace {

fs::path make_root() {
    // mkdtemp overwrites the six X's in place with the name it made, so the pattern has to be a
    // writable string, and that string is then the path returned.
    std::string pattern = (fs::temp_directory_path() / "korvella305-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("Cannot create a temporary folder");
    return pattern;
}

struct Root {
    fs::path path = make_root();
    clock::Pinned pinned{std::string("2024-06-15")};
    Root() {
        // The override comes first, so that ensure_directories() runs with the temporary folder as
        // data root and not the usual one.
        override_data_root(path);
        ensure_directories();
    }
    ~Root() {
        // With an error_code, remove_all reports a failure there instead of throwing, which would
        // end the process from inside a destructor.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

// Fixed test key; it signs nothing but the seeds of this harness.
constexpr unsigned char kPublisherSeed[32] = {
    0x4b, 0x6f, 0x72, 0x76, 0x65, 0x6c, 0x6c, 0x61, 0x2d, 0x66, 0x75, 0x7a, 0x7a, 0x2d, 0x70, 0x75,
    0x62, 0x6c, 0x69, 0x73, 0x68, 0x65, 0x72, 0x2d, 0x6b, 0x65, 0x79, 0x2d, 0x30, 0x30, 0x30, 0x31};

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

EVP_PKEY* publisher_key() {
    // The static pointer owns the key until exit; callers only borrow it and must not free it. The
    // null check below runs on each call, so a failed creation is reported every time.
    static const std::unique_ptr<EVP_PKEY, PkeyFree> key(
        EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, kPublisherSeed, sizeof kPublisherSeed));
    if (!key) throw std::runtime_error("Ed25519 key");
    return key.get();
}

// Herd and group are the same for every animal; only the tag, type, sex and birth date vary.
AnimalInput animal(const char* tag, const char* type, const char* sex, const char* birth) {
    AnimalInput input;
    input.tag = tag;
    input.animal_type = type;
    input.sex = sex;
    input.birth_date = birth;
    input.herd_no = "1";
    input.group_name = "A";
    return input;
}

}  // namespace

const fs::path& data_root() {
    static const Root root;
    return root.path;
}

void write_file(const fs::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing here brings a failed open or write to light as an exception; left to the stream's
    // destructor, it would go unnoticed.
    if (!out.flush()) throw std::runtime_error("Cannot write " + file.string());
}

SecretBytes cheap_backup_key(std::string_view password, std::string_view salt) {
    return SecretBytes(sha256_bytes(std::string(salt) + std::string(password)));
}

std::string publisher_public_key_b64() {
    unsigned char raw[32];
    std::size_t size = sizeof raw;
    // size goes in as the room in the buffer and comes back as the length written, 32 bytes for
    // Ed25519.
    if (EVP_PKEY_get_raw_public_key(publisher_key(), raw, &size) != 1)
        throw std::runtime_error("Ed25519 key");
    return base64_encode(std::string_view(reinterpret_cast<const char*>(raw), size));
}

std::string publisher_signature(const nlohmann::json& payload) {
    const std::string message = canonical_json(payload);
    std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
    unsigned char signature[64];
    std::size_t size = sizeof signature;
    // Ed25519 hashes the message itself, so no digest is named and the whole message is signed in
    // one call. The result is 64 bytes, which makes 86 base64url characters without padding.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, publisher_key()) != 1 ||
        EVP_DigestSign(context.get(), signature, &size,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1)
        throw std::runtime_error("Ed25519 signature");
    return base64url_encode_unpadded(std::string_view(reinterpret_cast<const char*>(signature), size));
}

FarmDatabase& FarmDatabase::instance() {
    static FarmDatabase farm;
    return farm;
}

// The members are initialised in the order the class declares them, so path_ is ready when db_
// opens it. The copy in pristine_ is read after the last add, so that it holds all five animals.
FarmDatabase::FarmDatabase() : path_(data_root() / "farm.db"), db_(path_) {
    const AnimalService animals(db_);
    animals.add(animal("101", "cow", "female", "2019-03-01"));
    animals.add(animal("102", "cow", "female", "2020-05-10"));
    animals.add(animal("201", "heifer", "female", "2022-08-20"));
    animals.add(animal("301", "calf", "male", "2024-04-01"));
    animals.add(animal("401", "bull", "male", "2018-01-15"));
    pristine_ = read_file(path_);
}

const Database& FarmDatabase::fresh() {
    // Overwriting the file drops what the previous run changed; db_ stays the same object, so
    // references handed out earlier remain valid.
    write_file(path_, pristine_);
    return db_;
}

}  // namespace korvella::fuzz
