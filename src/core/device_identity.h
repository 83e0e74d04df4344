#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/secret_bytes.h"

namespace korvella {

// A failure of the device key; the message is Russian and names no secret.
class DeviceIdentityError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char* DEVICE_KEY_FILE_NAME = "device_identity.dpapi";
inline constexpr const char* DEVICE_KEY_WINDOWS_ONLY =
    "Ключ устройства создан в Windows и недоступен на этом компьютере";
inline constexpr const char* DEVICE_KEY_UNKNOWN_FORMAT =
    "Неизвестный или небезопасный формат ключа устройства";
inline constexpr const char* DEVICE_KEY_DAMAGED = "Ключ устройства повреждён";
inline constexpr const char* DEVICE_KEY_CANNOT_OPEN =
    "Не удаётся открыть ключ устройства этого компьютера. Копирование файлов не переносит ключ "
    "на другой компьютер или в другую учётную запись";

// identity/device_identity.dpapi under the data root.
std::filesystem::path default_device_key_path();

// The 32 raw bytes of this computer's Ed25519 key, read from the key file on every call; the key
// is created and saved (protected for this user) when the file does not exist.
SecretBytes device_private_key(const std::optional<std::filesystem::path>& path = std::nullopt);

// The device's public key, 32 bytes in standard base64 with padding.
std::string device_public_key_b64(const std::optional<std::filesystem::path>& path = std::nullopt);

// The public key of the key file when there is one; nullopt while this computer has no key yet.
// Never creates a key, so nothing is asked of the keyring before the first sync needs it.
std::optional<std::string> existing_device_public_key_b64(
    const std::optional<std::filesystem::path>& path = std::nullopt);

// A copy of `body` (an object) with `device_public_key` and a signed `device_proof` for `action`.
nlohmann::json attach_device_proof(const nlohmann::json& body, const std::string& action,
                                   const std::string& device_id,
                                   const std::optional<std::filesystem::path>& key_path = std::nullopt);
nlohmann::ordered_json attach_device_proof(
    const nlohmann::ordered_json& body, const std::string& action, const std::string& device_id,
    const std::optional<std::filesystem::path>& key_path = std::nullopt);

}  // namespace korvella
