#pragma once

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/config.h"
#include "data/database.h"
#include "services/update.h"
#include "ui/home/dashboard_widgets.h"
#include "ui/shell/background_jobs.h"
#include "ui/shell/window_pictures.h"

class QLabel;
class QPushButton;
class QStackedWidget;
class QTimer;

Q_DECLARE_METATYPE(korvella::UpdateInfo)

namespace korvella {

// What the home page shows, read in one go.
struct DashboardFigures {
    std::int64_t cows = 0, calves = 0, problems = 0, milking = 0, pregnant = 0, inseminated = 0;
    double litres_today = 0.0;
    std::vector<Row> last_days;   // oldest first
    std::vector<Reminder> tasks;  // due today
};
// Only reads, through its own connection, so it can run on another thread.
DashboardFigures read_dashboard_figures(const Database& db);
// The same on a thread of its own, with a copy of the database handle.
std::future<DashboardFigures> start_reading_dashboard(const Database& db);

// The application-wide style sheet, set on the main window.
extern const QString STYLE;

// Navigation keys in sidebar order; a page's stack index is its position here.
extern const QStringList NAV_KEYS;

// The background update check runs once, this long after the window was built.
inline constexpr int UPDATE_CHECK_DELAY_MS = 40000;

class MainWindow : public QMainWindow {
    Q_OBJECT
  public:
    // The home page's figures and the window's pictures are read on other threads while the widgets
    // are made: on a farm with years of records each takes about as long as the widgets.
    MainWindow(Database& db, FarmConfig& config, QWidget* parent = nullptr);
    // With both already being read: at start-up the figures from as soon as the database is open,
    // the pictures from as soon as the application object exists.
    MainWindow(Database& db, FarmConfig& config, std::future<DashboardFigures> figures,
               std::future<WindowPictures> window_pictures, QWidget* parent = nullptr);
    // Stops the running background jobs and waits for them; each ends promptly once told to.
    ~MainWindow() override;

    // Creates the whole content anew: sidebar, home page and style, with the pictures once they
    // have been read (the first build gets them from the constructor, after its figures); every
    // other page is built when first shown or asked for. The previous content is deleted once control is back in the event
    // loop.
    void build();

    // The home page; built by `build` as the first page.
    QWidget* dashboard_page();
    // Re-reads the home page's figures; nothing before the page exists.
    void refresh_dashboard();
    const DashboardWidgets& dashboard() const { return dashboard_; }

    const std::string& language() const { return lang_; }
    // The page of a navigation key, built now if it was not yet.
    QWidget* page(const QString& key);
    QPushButton* nav_button(const QString& key) const { return nav_.value(key); }
    QStackedWidget* stack() const { return stack_; }
    bool is_stale(const QString& key) const { return stale_.contains(key); }

    QTimer* change_sync_timer() const { return change_sync_timer_; }
    QTimer* periodic_sync_timer() const { return periodic_sync_timer_; }
    // The synchronisation indicator in the status bar: empty and hidden without a server, a short
    // word with the whole message as its tooltip otherwise.
    QLabel* sync_status() const { return sync_status_; }
    bool syncing() const { return sync_job_.running(); }

  public slots:
    void change_language(const QString& language);
    void show_page(int index, const QString& key);
    // Marks every data page stale except `current_page`.
    void invalidate_data_pages(QWidget* current_page = nullptr);
    void local_data_changed();
    // Opens the card of the animal of the current task row, then refreshes the home page only.
    void open_reminder_animal();
    // Starts an automatic sync on a worker thread unless one is running (the trigger is dropped).
    void start_auto_sync();
    void sync_finished(bool ok, const QString& message);

    // The update offer: one check per start of the program when an address is set; false when
    // none was started.
    bool start_update_check();
    void update_finished(const QVariant& info, const QString& error);
    void download_finished(const QVariant& path, const QString& error);

  public:
    QTimer* update_check_timer() const { return update_check_timer_; }
    UpdateSignals* update_signals() const { return update_job_.carrier(); }
    UpdateSignals* download_signals() const { return download_job_.carrier(); }

  signals:
    // A stale page was shown and has re-read its data.
    void page_refreshed(const QString& key);

  private:
    void show_sync_state(bool ok, const QString& message);
    void release_content();
    // The window's pictures, waited for the first time.
    const WindowPictures& pictures();
    // Puts the pictures into the content `build` has just made.
    void show_pictures();
    void show_dashboard(const DashboardFigures& figures);
    QWidget* make_page(const QString& key);

    Database& db_;
    FarmConfig& config_;
    std::string lang_;
    QHash<QString, QWidget*> pages_;
    QHash<QString, QPushButton*> nav_;
    QSet<QString> stale_;
    QStackedWidget* stack_ = nullptr;
    QPointer<QWidget> home_;
    DashboardWidgets dashboard_;
    std::future<WindowPictures> pictures_reading_;
    std::optional<WindowPictures> pictures_;
    BackgroundJob update_job_;
    BackgroundJob download_job_;
    QTimer* update_check_timer_ = nullptr;
    bool update_check_started_ = false;

    BackgroundJob sync_job_;
    QTimer* change_sync_timer_ = nullptr;
    QTimer* periodic_sync_timer_ = nullptr;
    QLabel* sync_status_ = nullptr;
};

}  // namespace korvella
