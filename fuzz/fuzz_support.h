#pragma once

// What the fuzz targets share: a data root of their own, a small farm database that is put back
// before each run, the cheap backup key and the signing key of the test update publisher.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "data/database.h"
#include "platform/secret_bytes.h"

namespace korvella::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// A temporary data root for the whole process (removed at exit), the clock pinned to 2024-06-15.
const std::filesystem::path& data_root();

// Replaces `file` with `bytes`.
void write_file(const std::filesystem::path& file, std::string_view bytes);

// The password of every backup the harness reads.
inline constexpr const char* BACKUP_PASSWORD = "fuzz-password-1234";
// The key derivation the harness swaps in for scrypt: SHA-256 of salt and password.
SecretBytes cheap_backup_key(std::string_view password, std::string_view salt);

// The update publisher of the seeds: a fixed Ed25519 key, base64 of its public half, and the
// base64url signature over the canonical JSON of a payload.
std::string publisher_public_key_b64();
std::string publisher_signature(const nlohmann::json& payload);

// Commands run per input: each costs a few database connections, and longer lists mostly repeat.
inline constexpr std::size_t MAX_COMMANDS = 4;

// A farm database with a few animals of each kind. fresh() puts it back as it was made (a copy
// of its bytes) and returns it; made once per process.
class FarmDatabase {
  public:
    static FarmDatabase& instance();
    const Database& fresh();

  private:
    FarmDatabase();
    std::filesystem::path path_;
    std::string pristine_;
    Database db_;
};

}  // namespace korvella::fuzz
