#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "pg.h"
#include "reply.h"
#include "settings.h"

namespace korvella::server {

inline constexpr const char* SYNC_PATH = "/functions/v1/desktop-sync";

inline constexpr const char* SYNC_BAD_KEY = "Неверный ключ доступа к серверу";
inline constexpr const char* SYNC_BAD_CONTENT_TYPE = "Неверный тип содержимого запроса";
inline constexpr const char* SYNC_BAD_REQUEST_ID = "Неверный идентификатор запроса синхронизации";
inline constexpr const char* SYNC_BAD_FORMAT = "Неверный формат данных синхронизации";
inline constexpr const char* SYNC_UNSIGNED = "Запрос не подписан ключом устройства";
inline constexpr const char* SYNC_BAD_SIGNATURE = "Подпись устройства недействительна";
inline constexpr const char* SYNC_STALE =
    "Время запроса расходится с часами сервера более чем на 5 минут. Проверьте часы компьютера";
inline constexpr const char* SYNC_REPLAYED = "Повторный запрос отклонён";
inline constexpr const char* SYNC_AWAITS_APPROVAL =
    "Компьютер ожидает подтверждения владельцем фермы. Сравните отпечаток ключа в настройках";
inline constexpr const char* SYNC_REJECTED = "Владелец фермы отклонил этот компьютер";
inline constexpr const char* SYNC_TOO_MANY_PENDING =
    "Слишком много компьютеров ожидают подтверждения. Обратитесь к владельцу фермы";

// What the handler needs of the HTTP request; header names in lower case. The body is the
// request's own (a few megabytes), seen for the length of the call.
struct SyncRequest {
    std::map<std::string, std::string> headers;
    std::string_view body;
};

// The desktop's signed exchange: checks the farm key, the request ids, the device proof, its
// time and nonce and the device's approval; stores the status, the snapshot and the command
// results in one transaction and answers the commands waiting for the primary computer. A
// repeated idempotency key gets the stored answer. `now` gives Unix seconds.
Reply handle_desktop_sync(PgPool& pool, const ServerSettings& settings, const SyncRequest& request,
                          const std::function<std::int64_t()>& now);

}  // namespace korvella::server
