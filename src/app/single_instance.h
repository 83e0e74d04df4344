#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>
#include <filesystem>
#include <memory>

class QLocalServer;

namespace korvella {

// One running copy of the program per data root: two copies writing one database undo each
// other's restores and interleave their saves. The first copy holds a lock file in the data root
// (the lock of a process that has ended is taken over) and listens on a local socket named after
// the data root; a later copy finds the lock held and pokes that socket, which asks the first copy
// to bring its window forward.
class SingleInstance : public QObject {
    Q_OBJECT

  public:
    explicit SingleInstance(const std::filesystem::path& data_root);
    ~SingleInstance() override;

    // Whether this copy may run: it holds the lock, or no lock file can be written at all.
    bool is_first() const { return first_; }
    // First copy, once the application object exists: every poke emits activation_requested.
    void listen();
    void stop_listening();
    // Later copy: asks the first copy to come forward; false when it cannot be reached in time.
    bool poke_first(int timeout_ms = 2000) const;

  signals:
    void activation_requested();

  private:
    QLockFile lock_;
    QString server_name_;
    bool first_ = false;
    std::unique_ptr<QLocalServer> server_;
};

}  // namespace korvella
