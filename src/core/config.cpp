/*
 * Reads, creates and writes the farm's settings as farm.json. Reading treats a missing file as a
 * first start and turns an unusable one into a ConfigError, after checking the keys and then the
 * value types. Creation checks its input, makes fresh ids and hands the result to the saving
 * function, which writes the keys in a fixed order and replaces the file atomically. Nothing is
 * cached, so a changed FarmConfig reaches the disk only through a save.
 */
#include "core/config.h"

#include <QString>
#include <nlohmann/json.hpp>

#include "core/atomic_file.h"
#include "core/folders.h"
#include "core/i18n.h"
#include "core/json_read.h"
#include "core/paths.h"
#include "core/text.h"
#include "core/uuid.h"

namespace korvella {
namespace fs = std::filesystem;
using ordered_json = nlohmann::ordered_json;

namespace {

// A key that config_to_json_text writes must also stand here, or load_config would refuse the file
// just saved.
constexpr const char* kKeys[] = {"language",         "farm_uid",  "farm_name",
                                 "responsible_name", "device_id", "farm_name_locked"};

fs::path config_path(const std::optional<fs::path>& path) { return path ? *path : default_config_path(); }

std::string required_text(const ordered_json& obj, const char* key) {
    if (!obj.contains(key)) throw ConfigError(std::string("В farm.json нет поля ") + key);
    const auto& v = obj.at(key);
    if (!v.is_string()) throw ConfigError(std::string("Поле ") + key + " в farm.json должно быть текстом");
    return v.get<std::string>();
}

}  // namespace

std::optional<FarmConfig> load_config(const std::optional<fs::path>& path) {
    const fs::path file = config_path(path);
    std::error_code missing;
    // Only a definite absence counts as a first start. When the check itself fails, reading goes
    // on and reports the error, so an existing farm is not mistaken for a new one.
    if (!fs::exists(file, missing) && !missing) return std::nullopt;
    ordered_json obj;
    try {
        obj = read_json_file<ordered_json>(file);
    } catch (const JsonLimitError& e) {
        throw ConfigError(std::string("Файл farm.json повреждён: ") + e.what());
    } catch (const nlohmann::json::exception&) {
        // nlohmann's own text is English and names parser internals.
        throw ConfigError("Файл farm.json повреждён: неверный JSON");
    } catch (const std::runtime_error& e) {
        throw ConfigError(e.what());
    }
    if (!obj.is_object()) throw ConfigError("Файл farm.json повреждён: ожидается объект JSON");
    for (const auto& item : obj.items()) {
        bool known = false;
        for (const char* k : kKeys) known = known || item.key() == k;
        if (!known) throw ConfigError("Неизвестное поле в farm.json: " + item.key());
    }
    FarmConfig config;
    config.language = required_text(obj, "language");
    config.farm_name = required_text(obj, "farm_name");
    config.responsible_name = required_text(obj, "responsible_name");
    config.farm_uid = required_text(obj, "farm_uid");
    config.device_id = required_text(obj, "device_id");
    // Optional, unlike the five texts: without it the struct's default of true stays.
    if (obj.contains("farm_name_locked")) {
        const auto& v = obj.at("farm_name_locked");
        if (!v.is_boolean())
            throw ConfigError("Поле farm_name_locked в farm.json должно быть true или false");
        config.farm_name_locked = v.get<bool>();
    }
    // An unknown language falls back to the default in memory only; the file is left as it is.
    if (!is_known_language(config.language)) config.language = std::string(DEFAULT_LANGUAGE);
    return config;
}

FarmConfig create_config(const std::string& language, const std::string& farm_name,
                         const std::string& responsible_name, const std::optional<fs::path>& path) {
    ensure_directories();
    if (!is_known_language(language)) throw std::invalid_argument("Неизвестный язык интерфейса");
    FarmConfig config;
    config.language = language;
    config.farm_name = trimmed(farm_name);
    config.responsible_name = trimmed(responsible_name);
    if (config.farm_name.empty() || config.responsible_name.empty())
        throw std::invalid_argument("Название фермы и ответственный обязательны");
    // Each call makes a new identity, so calling this for a farm already set up would overwrite
    // its ids.
    config.farm_uid = new_uuid4();
    config.device_id = new_uuid4();
    config.farm_name_locked = true;
    save_config(config, path);
    return config;
}

std::string config_to_json_text(const FarmConfig& config) {
    ordered_json obj;
    obj["language"] = config.language;
    obj["farm_name"] = config.farm_name;
    obj["responsible_name"] = config.responsible_name;
    obj["farm_uid"] = config.farm_uid;
    obj["device_id"] = config.device_id;
    obj["farm_name_locked"] = config.farm_name_locked;
    // Invalid UTF-8 becomes U+FFFD here instead of making dump throw, so a badly encoded name does
    // not block a save.
    return obj.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

void save_config(const FarmConfig& config, const std::optional<fs::path>& path) {
    ensure_directories();
    const fs::path file = config_path(path);
    if (file.has_parent_path()) ensure_folder(file.parent_path());
    atomic_write(file, config_to_json_text(config));
}

}  // namespace korvella
