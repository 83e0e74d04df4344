/*
 * Sets up the HTTP side of the server: the constructor checks the settings, migrates the database,
 * registers the routes and binds the port, and run or start then serves. A sync request is copied
 * into a plain SyncRequest, handled on a pool thread and answered as JSON. The handlers share the
 * connection pool and the settings, which live as long as the server object.
 */
#include "http_server.h"

#include <httplib.h>

#include <malloc.h>
#include <sys/socket.h>

#include <chrono>

#include "desktop_sync.h"
#include "migrations.h"
#include "phone_api.h"
#include "reply.h"

namespace korvella::server {
namespace {

// An upper wish only: the kernel cuts it down to its own limit (net.core.somaxconn on Linux).
constexpr int kListenQueue = 1024;

std::int64_t unix_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

SyncRequest sync_request(const httplib::Request& q) {
    SyncRequest r;
    for (const auto& [name, value] : q.headers) {
        std::string lower = name;
        // The cast to unsigned char is needed because std::tolower is undefined for negative
        // values, which bytes above 127 can be in a plain char.
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // emplace does not overwrite, so of a repeated header the first value is kept.
        r.headers.emplace(lower, value);
    }
    // A view, not a copy: the httplib request must outlive the returned value.
    r.body = q.body;
    return r;
}

}  // namespace

SyncServer::SyncServer(ServerSettings settings)
    : settings_(std::move(settings)),
      pool_(std::make_unique<PgPool>(settings_.database, settings_.db_connections)),
      http_(std::make_unique<httplib::Server>()) {
    check_settings(settings_);
    {
        // The inner scope hands the connection back to the pool as soon as the migrations are
        // done.
        auto db = pool_->acquire();
        apply_migrations(*db);
    }
    httplib::Server& http = *http_;
    const int threads = settings_.threads;
    http.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
    http.set_payload_max_length(settings_.max_body_bytes);
    http.set_read_timeout(60, 0);
    http.set_write_timeout(60, 0);
    http.set_default_headers({{"X-Content-Type-Options", "nosniff"},
                              {"X-Frame-Options", "DENY"},
                              {"Referrer-Policy", "no-referrer"},
                              {"Content-Security-Policy", "default-src 'self'; img-src 'self' data:; frame-ancestors 'none'"}});

    http.Post(SYNC_PATH, [this](const httplib::Request& q, httplib::Response& s) {
        Reply reply;
        try {
            reply = handle_desktop_sync(*pool_, settings_, sync_request(q), unix_now);
        } catch (const std::exception& e) {
            // The details go to the log only; the client gets a general message with status 500.
            std::fprintf(stderr, "korvella305-server: desktop sync failed: %s\n", e.what());
            reply = error_reply(500, INTERNAL_ERROR);
        }
        s.status = reply.status;
        s.set_content(reply.body, JSON_CONTENT_TYPE);
        // A full snapshot's parse leaves tens of megabytes free in this thread's arena; handing
        // them back keeps the process's memory near what its requests in flight need.
        malloc_trim(0);
    });
    mount_phone_api(http, *pool_, settings_);
    if (!settings_.web_root.empty()) http.set_mount_point("/", settings_.web_root.string());

    // Answers httplib makes itself (no route, body over the limit) in the same JSON form.
    http.set_error_handler([](const httplib::Request&, httplib::Response& s) {
        // httplib also calls this for error replies made by the handlers, which already have a
        // body and must keep it.
        if (!s.body.empty()) return;
        const char* text = s.status == 413 ? "Запрос слишком большой"
                           : s.status == 404 ? "Не найдено"
                                             : "Запрос не может быть обработан";
        s.set_content(error_reply(s.status, text).body, JSON_CONTENT_TYPE);
    });
    http.set_exception_handler([](const httplib::Request&, httplib::Response& s, std::exception_ptr) {
        s.status = 500;
        s.set_content(error_reply(500, INTERNAL_ERROR).body, JSON_CONTENT_TYPE);
    });

    // The packaged cpp-httplib listens with a queue of 5: a burst of new connections from the
    // proxy overflows it, and each dropped one costs its client a second before it tries again.
    auto listening = std::make_shared<int>(-1);
    // The callback runs when the socket is created, before it is bound, and notes its descriptor
    // for the listen call below. The number is held by a shared_ptr because httplib keeps the
    // callback after the constructor has returned.
    http.set_socket_options([listening](int socket) {
        httplib::default_socket_options(socket);
        *listening = socket;
    });
    port_ = settings_.port == 0 ? http.bind_to_any_port(settings_.listen) : settings_.port;
    if (settings_.port != 0 && !http.bind_to_port(settings_.listen, settings_.port)) port_ = -1;
    // Both ways of binding report failure as -1, so one check covers them.
    if (port_ <= 0)
        throw std::runtime_error("cannot listen on " + settings_.listen + ":" + std::to_string(settings_.port));
    // Calling listen again on a socket that already listens changes the length of its queue.
    if (*listening >= 0) ::listen(*listening, kListenQueue);
}

SyncServer::~SyncServer() { stop(); }

void SyncServer::run() { http_->listen_after_bind(); }

// Returns once the server reports that it is running, so a caller can connect straight away.
void SyncServer::start() {
    thread_ = std::thread([this] { run(); });
    while (!http_->is_running() && thread_.joinable()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Also called by the destructor, so the serving thread has ended before the members it uses are
// destroyed. After a plain run there is no thread to join.
void SyncServer::stop() {
    http_->stop();
    if (thread_.joinable()) thread_.join();
}

}  // namespace korvella::server
