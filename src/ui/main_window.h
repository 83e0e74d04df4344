#pragma once

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "core/config.h"
#include "data/database.h"

class QLabel;
class QPushButton;
class QStackedWidget;
class QTimer;

namespace korvella {

// The application-wide style sheet, set on the main window.
extern const QString STYLE;

// Navigation keys in sidebar order; a page's stack index is its position here.
extern const QStringList NAV_KEYS;

// Carries the result of an automatic sync from its worker thread to the GUI thread; lives on the
// GUI thread, so the signal arrives there queued.
class SyncSignals : public QObject {
    Q_OBJECT
  signals:
    void finished(bool ok, const QString& message);
};

// One automatic sync, run on a worker thread with copies of the database handle and the
// configuration; throws with a user-readable text when it fails. `abort` is set when the window
// closes.
using SyncJob = std::function<void(const Database& db, const FarmConfig& config,
                                   std::shared_ptr<const std::atomic<bool>> abort)>;
// Test seam for every window's automatic sync; nullptr restores the cloud sync.
void set_auto_sync_job(SyncJob job);

class MainWindow : public QMainWindow {
    Q_OBJECT
  public:
    MainWindow(Database& db, FarmConfig& config, QWidget* parent = nullptr);
    // Stops a running automatic sync and waits for its worker, which ends promptly once told to.
    ~MainWindow() override;

    // Creates the whole content anew: sidebar, pages and style. The previous content is deleted
    // once control is back in the event loop.
    void build();

    // The home page; built by `build` as the first page.
    QWidget* dashboard_page();
    // Re-reads the home page's figures; nothing before the page exists.
    void refresh_dashboard();

    const std::string& language() const { return lang_; }
    QWidget* page(const QString& key) const { return pages_.value(key); }
    QPushButton* nav_button(const QString& key) const { return nav_.value(key); }
    QStackedWidget* stack() const { return stack_; }
    bool is_stale(const QString& key) const { return stale_.contains(key); }

    QTimer* change_sync_timer() const { return change_sync_timer_; }
    QTimer* periodic_sync_timer() const { return periodic_sync_timer_; }
    QLabel* sync_status() const { return sync_status_; }
    bool syncing() const { return syncing_; }

  public slots:
    void change_language(const QString& language);
    void show_page(int index, const QString& key);
    // Marks every data page stale except `current_page`.
    void invalidate_data_pages(QWidget* current_page = nullptr);
    void local_data_changed();
    // Starts an automatic sync on a worker thread unless one is running (the trigger is dropped).
    void start_auto_sync();
    void sync_finished(bool ok, const QString& message);

  signals:
    // A stale page was shown and has re-read its data.
    void page_refreshed(const QString& key);

  private:
    void release_content();

    Database& db_;
    FarmConfig& config_;
    std::string lang_;
    QHash<QString, QWidget*> pages_;
    QHash<QString, QPushButton*> nav_;
    QSet<QString> stale_;
    QStackedWidget* stack_ = nullptr;
    QPointer<QWidget> home_;

    bool syncing_ = false;
    SyncSignals* sync_signals_ = nullptr;
    QTimer* change_sync_timer_ = nullptr;
    QTimer* periodic_sync_timer_ = nullptr;
    QLabel* sync_status_ = nullptr;
    std::shared_ptr<std::atomic<bool>> sync_abort_ = std::make_shared<std::atomic<bool>>(false);
    std::thread sync_worker_;
};

}  // namespace korvella
