#include "ui/shell/background_jobs.h"

#include <exception>
#include <mutex>
#include <utility>

#include "services/cloud.h"
#include "services/http_client.h"

namespace korvella {

BackgroundJob::BackgroundJob() : carrier_(std::make_unique<JobSignals>()) {
    // Connected first, so the flag is down before any other receiver sees the outcome.
    QObject::connect(carrier_.get(), &JobSignals::finished, carrier_.get(), [this] { running_ = false; });
}

BackgroundJob::~BackgroundJob() {
    abort_->store(true);
    if (worker_.joinable()) worker_.join();
}

bool BackgroundJob::start(Work work) {
    if (running_) return false;
    running_ = true;
    if (worker_.joinable()) worker_.join();  // it has already reported
    worker_ = std::thread([work = std::move(work), abort = AbortFlag(abort_), carrier = carrier_.get()] {
        QVariant result;
        QString error;
        try {
            result = work(abort);
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        } catch (...) {
            error = QStringLiteral("неизвестная ошибка");
        }
        if (!abort->load()) emit carrier->finished(result, error);
    });
    return true;
}

namespace {

class AbortableHttpClient : public HttpClient {
  public:
    explicit AbortableHttpClient(AbortFlag abort) : abort_(std::move(abort)) {}

    HttpResponse get(const std::string& url, const HttpOptions& options) override {
        return HttpClient::get(url, with_abort(options));
    }
    HttpResponse get_stream(const std::string& url, const HttpSink& sink,
                            const HttpOptions& options) override {
        return HttpClient::get_stream(url, sink, with_abort(options));
    }
    HttpResponse post_json(const std::string& url, const std::string& body, const HttpHeaders& headers,
                           const HttpOptions& options) override {
        return HttpClient::post_json(url, body, headers, with_abort(options));
    }

  private:
    HttpOptions with_abort(HttpOptions options) const {
        options.progress = [abort = abort_, inner = options.progress](std::uint64_t received,
                                                                      std::uint64_t total) {
            if (abort->load()) return false;
            return !inner || inner(received, total);
        };
        return options;
    }
    AbortFlag abort_;
};

std::mutex auto_sync_job_mutex;
SyncJob auto_sync_job_override;

}  // namespace

std::unique_ptr<HttpClient> abortable_http_client(AbortFlag abort) {
    return std::make_unique<AbortableHttpClient>(std::move(abort));
}

void set_auto_sync_job(SyncJob job) {
    std::lock_guard lock(auto_sync_job_mutex);
    auto_sync_job_override = std::move(job);
}

SyncJob auto_sync_job() {
    std::lock_guard lock(auto_sync_job_mutex);
    if (auto_sync_job_override) return auto_sync_job_override;
    return [](const Database& db, const FarmConfig& config, AbortFlag abort) {
        CloudSync cloud(db, config);
        cloud.set_abort_flag(std::move(abort));
        cloud.sync();
    };
}

}  // namespace korvella
