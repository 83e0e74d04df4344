#pragma once

#include <memory>
#include <thread>

#include "pg.h"
#include "settings.h"

namespace httplib {
class Server;
}

namespace korvella::server {

// One server process: the desktop exchange, the phone API and the phone app's files. All it
// remembers lives in the database, so any number of these may share one.
class SyncServer {
  public:
    // Connects, applies the migrations the database lacks and binds the listening socket.
    explicit SyncServer(ServerSettings settings);
    ~SyncServer();
    SyncServer(const SyncServer&) = delete;
    SyncServer& operator=(const SyncServer&) = delete;

    int port() const { return port_; }
    // Serves until stop(); `run` blocks, `start` serves on a thread of its own.
    void run();
    void start();
    void stop();

  private:
    ServerSettings settings_;
    std::unique_ptr<PgPool> pool_;
    std::unique_ptr<httplib::Server> http_;
    std::thread thread_;
    int port_ = 0;
};

}  // namespace korvella::server
