#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "pg.h"

namespace korvella::server {

inline constexpr const char* DEVICE_NOT_FOUND = "Компьютер не найден";
inline constexpr const char* DEVICE_NOT_APPROVED = "Сначала подтвердите этот компьютер";
// Waiting computers a farm keeps at most; more are refused until the owner decides.
inline constexpr int MAX_PENDING_DEVICES = 20;

// The farm's computers with their key fingerprints, newest first.
nlohmann::json list_devices(PgConnection& db, std::int64_t farm_id);

enum class DeviceDecision { Approve, Reject, MakePrimary };

// The owner's decision on one of the farm's computers (Refusal 404 for one of another farm).
// Approving a new key of a known computer retires its old key; the first approved computer of
// the farm becomes its primary one.
void decide_device(PgConnection& db, std::int64_t farm_id, std::int64_t device_row, DeviceDecision decision,
                   std::int64_t owner_id);

}  // namespace korvella::server
