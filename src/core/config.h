#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace korvella {

struct FarmConfig {
    std::string language;
    std::string farm_name;
    std::string responsible_name;
    std::string farm_uid;
    std::string device_id;
    bool farm_name_locked = true;
};

// A farm.json that cannot be used as it stands.
class ConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Nothing when farm.json does not exist. Throws ConfigError for an invalid file.
std::optional<FarmConfig> load_config(const std::optional<std::filesystem::path>& path = std::nullopt);

// Validates, makes new farm and device ids, saves and returns the configuration.
// Throws std::invalid_argument with the Russian message of a failed check.
FarmConfig create_config(const std::string& language, const std::string& farm_name,
                         const std::string& responsible_name,
                         const std::optional<std::filesystem::path>& path = std::nullopt);

void save_config(const FarmConfig& config, const std::optional<std::filesystem::path>& path = std::nullopt);

// The exact farm.json text: six keys in order, two-space indent, non-ASCII as text.
std::string config_to_json_text(const FarmConfig& config);

}  // namespace korvella
