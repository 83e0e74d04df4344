#pragma once

#include <string>
#include <vector>

namespace korvella {

// The program ships with no sync server and no update key: nobody runs a server for every farm,
// and a built-in address would send each farm's herd to whoever holds that domain. The farm enters
// its own on the settings page. What earlier versions had built in is read as not set, should a
// server.json still hold it (the settings page used to save the values it showed).
struct RetiredServerValues {
    std::vector<std::string> urls;
    std::vector<std::string> public_keys;
};

const RetiredServerValues& retired_server_values();

}  // namespace korvella
