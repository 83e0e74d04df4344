#include "app/single_instance.h"

#include <QLocalServer>
#include <QLocalSocket>

#include "core/digest.h"
#include "core/logging_setup.h"
#include "core/text.h"

namespace korvella {
namespace fs = std::filesystem;

namespace {

constexpr const char* kLockFileName = "korvella305.lock";

// The same data root reached by another spelling of its path gets the same name.
QString server_name_for(const fs::path& data_root) {
    std::error_code ec;
    fs::path canonical = fs::weakly_canonical(data_root, ec);
    if (ec) canonical = fs::absolute(data_root, ec);
    canonical = canonical.lexically_normal();
    if (canonical.filename().empty()) canonical = canonical.parent_path();  // "root/" is "root"
    return QString::fromStdString("korvella305-" + sha256_hex(utf8_path(canonical)).substr(0, 32));
}

}  // namespace

SingleInstance::SingleInstance(const fs::path& data_root)
    : lock_(QString::fromStdString(utf8_path(data_root / kLockFileName))),
      server_name_(server_name_for(data_root)) {
    // Held for as long as the program runs, so only a lock whose process has ended is stale.
    lock_.setStaleLockTime(0);
    first_ = lock_.tryLock(0);
    if (!first_ && lock_.error() != QLockFile::LockFailedError) {
        // No lock file can be written here, so no other copy holds one either; the start goes on and
        // meets the folder's real fault where it writes its data.
        log_warning("Cannot write the lock file of the data root " + utf8_path(data_root));
        first_ = true;
    }
}

SingleInstance::~SingleInstance() = default;

void SingleInstance::listen() {
    if (!first_ || server_) return;
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // Holding the lock, this copy is the only one for the data root: a socket left by a copy
    // that ended without closing it is in the way only.
    QLocalServer::removeServer(server_name_);
    if (!server_->listen(server_name_)) {
        log_warning("A second copy cannot reach this one: " + server_->errorString().toStdString());
        return;
    }
    connect(server_.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            socket->disconnectFromServer();
            socket->deleteLater();
        }
        emit activation_requested();
    });
}

void SingleInstance::stop_listening() { server_.reset(); }

bool SingleInstance::poke_first(int timeout_ms) const {
    QLocalSocket socket;
    socket.connectToServer(server_name_);
    if (!socket.waitForConnected(timeout_ms)) return false;
    socket.disconnectFromServer();
    return true;
}

}  // namespace korvella
