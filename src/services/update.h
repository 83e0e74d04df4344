#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace korvella {

class HttpClient;

// The result of an update check.
struct UpdateInfo {
    bool available = false;
    std::string latest_version;  // as published, a leading "v" included
    std::string download_url;
    std::string sha256;  // lower case
    std::string notes;
};

inline constexpr const char* UPDATE_URL_MISSING = "Адрес файла со сведениями об обновлении не настроен";
inline constexpr const char* UPDATE_URL_INSECURE =
    "Файл со сведениями об обновлении должен загружаться по защищённому соединению";
inline constexpr const char* UPDATE_KEY_MISSING = "Ключ проверки обновлений не настроен";
inline constexpr const char* UPDATE_CHECK_FAILED = "Не удалось проверить обновления. Проверьте интернет";
inline constexpr const char* UPDATE_MANIFEST_INVALID = "Сервер вернул некорректные сведения об обновлении";
inline constexpr const char* UPDATE_SIGNATURE_INVALID =
    "Подпись файла обновления недействительна. Установка заблокирована";
inline constexpr const char* UPDATE_VERSION_MISSING = "В файле обновления отсутствует номер версии";
inline constexpr const char* UPDATE_VERSION_INVALID = "Файл обновления содержит некорректный номер версии";
inline constexpr const char* INSTALLER_URL_INSECURE =
    "Установщик должен загружаться по защищённому соединению";
inline constexpr const char* INSTALLER_CHECKSUM_INVALID =
    "Для установщика требуется корректная контрольная сумма";
inline constexpr const char* UPDATE_NOT_CHECKED = "Нет проверенного обновления для загрузки";
inline constexpr const char* UPDATE_DOWNLOAD_FAILED = "Не удалось загрузить обновление. Проверьте интернет";
inline constexpr const char* INSTALLER_CHECKSUM_MISMATCH =
    "Контрольная сумма загруженного установщика не совпадает";
inline constexpr const char* INSTALLER_SAVE_FAILED = "Не удалось сохранить загруженный установщик";
inline constexpr const char* INSTALLER_MISSING = "Установщик обновления не найден";
inline constexpr const char* INSTALLER_START_FAILED = "Не удалось запустить установщик обновления";
inline constexpr const char* INSTALLER_WINDOWS_ONLY =
    "Автоматический запуск установщика доступен только в Windows";

// config/updates.json under the data root.
std::filesystem::path update_config_path();

// The stored manifest address; empty when updates.json is missing, unreadable or has none.
std::string update_url();
// Stores the address, trimmed.
void save_update_url(const std::string& url);

// The manifest is a small document: a longer answer is refused, not kept.
inline constexpr std::uint64_t UPDATE_MANIFEST_MAX_BYTES = 1048576;

// Whether a manifest address and the key that verifies it are both set; until then no update
// is looked for on the program's own initiative.
bool update_check_configured();

// Fetches the manifest (from `url`, else the stored address) and reads it with the public key of
// the server settings. Failures throw std::runtime_error with one of the messages above.
UpdateInfo check_update(const std::string& url = {});
UpdateInfo check_update(const std::string& url, HttpClient& client);

// Whether `signed_part` holds a payload and an Ed25519 signature over its canonical JSON that
// `public_key_b64` verifies. The signature may be base64url (padding optional) or standard
// base64. Never throws.
bool verify_manifest_signature(const nlohmann::json& signed_part, const std::string& public_key_b64);

// What a fetched manifest offers against this program's version; throws like check_update.
UpdateInfo read_update_manifest(std::string_view body, const std::string& public_key_b64);

// Korvella305_Setup_v<version without leading "v"/"V">.exe
std::string installer_file_name(const std::string& version);

// Downloads the installer of a checked update into the updates folder and returns its path once
// its SHA-256 matches; nothing of a failed download stays behind.
std::filesystem::path download_update(const UpdateInfo& info);
std::filesystem::path download_update(const UpdateInfo& info, HttpClient& client);

// Starts the installer in its own folder and returns at once.
void launch_installer(const std::filesystem::path& path);

}  // namespace korvella
