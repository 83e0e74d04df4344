// korvella305-server: serves the farms' desktops and phones, or runs an administrator's task.
//   korvella305-server                      serve (settings: file and environment, see settings.h)
//   korvella305-server migrate              apply the database migrations and stop
//   korvella305-server admin create-farm --farm NAME --owner LOGIN [--name "Owner's name"]
//                                          (the owner's password is read from standard input)
#include <csignal>
#include <cstdio>
#include <iostream>
#include <map>
#include <string>

#include "accounts.h"
#include "http_server.h"
#include "migrations.h"

using namespace korvella::server;

namespace {

// Lets the signal handler reach the server, since a handler takes no argument of its own. It is
// null except while main is serving.
SyncServer* g_server = nullptr;

void on_signal(int) {
    // Stopping makes run return in main, which then leaves by its normal path with exit code 0.
    if (g_server) g_server->stop();
}

// Reads "--name value" pairs from position `first` on: "--farm North" becomes farm = North. A word
// without the dashes or a last name without a value throws, which main reports with exit code 1. A
// repeated name keeps its last value.
std::map<std::string, std::string> options(int argc, char** argv, int first) {
    std::map<std::string, std::string> out;
    for (int i = first; i < argc; ++i) {
        const std::string name = argv[i];
        if (name.rfind("--", 0) != 0 || i + 1 >= argc) throw std::runtime_error("unexpected argument " + name);
        out[name.substr(2)] = argv[++i];
    }
    return out;
}

int create_farm_command(const ServerSettings& settings, int argc, char** argv) {
    // Arguments 0 to 2 are the program, "admin" and "create-farm", so the options start at 3.
    const auto o = options(argc, argv, 3);
    if (!o.count("farm") || !o.count("owner")) {
        std::cerr << "usage: korvella305-server admin create-farm --farm NAME --owner LOGIN [--name NAME] < password\n";
        return 2;
    }
    std::string password;
    std::getline(std::cin, password);
    // Input with Windows line ends leaves a carriage return after getline, which would otherwise
    // become part of the password.
    if (!password.empty() && password.back() == '\r') password.pop_back();
    PgConnection db(settings.database);
    // Run first so that a farm can be created in a database that has no tables yet.
    apply_migrations(db);
    const auto name = o.count("name") ? o.at("name") : std::string();
    const CreatedFarm farm = create_farm(db, o.at("farm"), o.at("owner"), name, password, settings.scrypt_log2_n);
    std::cout << "farm_id " << farm.farm_id << "\nconnection_key " << farm.connection_key << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        // Loaded before the command is looked at, so faulty settings stop every command, even one
        // that would only print the usage text.
        const ServerSettings settings = load_settings();
        const std::string command = argc > 1 ? argv[1] : "";
        if (command == "migrate") {
            PgConnection db(settings.database);
            std::cout << "migrations applied: " << apply_migrations(db) << "\n";
            return 0;
        }
        if (command == "admin" && argc > 2 && std::string(argv[2]) == "create-farm")
            return create_farm_command(settings, argc, argv);
        if (!command.empty()) {
            std::cerr << "usage: korvella305-server [migrate | admin create-farm ...]\n";
            return 2;
        }
        // The constructor migrates and binds, so a failure there ends in the catch below before
        // the signal handlers are set.
        SyncServer server(settings);
        g_server = &server;
        std::signal(SIGTERM, on_signal);
        std::signal(SIGINT, on_signal);
        // Prints the port actually bound, which differs from the setting when that is 0.
        std::cerr << "korvella305-server: listening on " << settings.listen << ":" << server.port() << "\n";
        server.run();
        // Cleared while the server still exists, so a signal that comes during its destruction
        // finds null and does nothing.
        g_server = nullptr;
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "korvella305-server: " << e.what() << "\n";
        return 1;
    }
}
