#pragma once

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <string>

#include "core/config.h"
#include "data/database.h"
#include "ui/dashboard_widgets.h"

class QPushButton;
class QStackedWidget;

namespace korvella {

// The application-wide style sheet, set on the main window.
extern const QString STYLE;

// Navigation keys in sidebar order; a page's stack index is its position here.
extern const QStringList NAV_KEYS;

class MainWindow : public QMainWindow {
    Q_OBJECT
  public:
    MainWindow(Database& db, FarmConfig& config, QWidget* parent = nullptr);

    // Creates the whole content anew: sidebar, pages and style. The previous content is deleted
    // once control is back in the event loop.
    void build();

    // The home page; built by `build` as the first page.
    QWidget* dashboard_page();
    // Re-reads the home page's figures; nothing before the page exists.
    void refresh_dashboard();
    const DashboardWidgets& dashboard() const { return dashboard_; }
    // Status line of the automatic synchronisation; kept by the home page, not on screen.
    QLabel* sync_status() const { return sync_status_; }

    const std::string& language() const { return lang_; }
    QWidget* page(const QString& key) const { return pages_.value(key); }
    QPushButton* nav_button(const QString& key) const { return nav_.value(key); }
    QStackedWidget* stack() const { return stack_; }
    bool is_stale(const QString& key) const { return stale_.contains(key); }

  public slots:
    void change_language(const QString& language);
    void show_page(int index, const QString& key);
    // Marks every data page stale except `current_page`.
    void invalidate_data_pages(QWidget* current_page = nullptr);
    void local_data_changed();
    // Opens the card of the animal of the current task row, then refreshes the home page only.
    void open_reminder_animal();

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
    DashboardWidgets dashboard_;
    QPointer<QLabel> sync_status_;
};

}  // namespace korvella
