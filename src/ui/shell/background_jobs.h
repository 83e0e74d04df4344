#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "core/config.h"
#include "data/database.h"

namespace korvella {

class HttpClient;

// Set when the window closes; a job's work checks it and ends promptly.
using AbortFlag = std::shared_ptr<const std::atomic<bool>>;

// Carries the outcome of a background job from its worker thread to the GUI thread, where it lives,
// so the signal arrives there queued. On failure the result is null and the error holds the message.
class JobSignals : public QObject {
    Q_OBJECT
  signals:
    void finished(const QVariant& result, const QString& error);
};
using UpdateSignals = JobSignals;

// Work the window runs off the GUI thread (the automatic synchronisation, the update check, the
// installer download): one run at a time on a worker thread of its own, its outcome handed to the
// carrier's `finished`. The work must hold only copies, as the window may be gone when it ends.
// Destruction tells a running work to stop and waits for it.
class BackgroundJob {
  public:
    using Work = std::function<QVariant(const AbortFlag& abort)>;

    BackgroundJob();
    ~BackgroundJob();
    BackgroundJob(const BackgroundJob&) = delete;
    BackgroundJob& operator=(const BackgroundJob&) = delete;

    // Starts `work` unless a run has not reported yet; false when nothing was started.
    bool start(Work work);
    bool running() const { return running_; }
    JobSignals* carrier() const { return carrier_.get(); }

  private:
    std::unique_ptr<JobSignals> carrier_;
    std::shared_ptr<std::atomic<bool>> abort_ = std::make_shared<std::atomic<bool>>(false);
    std::thread worker_;
    bool running_ = false;
};

// An HTTP client whose transfers end as aborted once `abort` is set.
std::unique_ptr<HttpClient> abortable_http_client(AbortFlag abort);

// One automatic sync, run on a worker thread with copies of the database handle and the
// configuration; throws with a user-readable text when it fails.
using SyncJob = std::function<void(const Database& db, const FarmConfig& config, AbortFlag abort)>;
// Test seam for every window's automatic sync; nullptr restores the cloud sync.
void set_auto_sync_job(SyncJob job);
SyncJob auto_sync_job();

}  // namespace korvella
