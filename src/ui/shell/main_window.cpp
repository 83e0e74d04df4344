#include "ui/import/table_export_ui.h"
#include "ui/shell/main_window.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <functional>
#include <future>
#include <utility>
#include <vector>

#include "constants.h"
#include "core/clock.h"
#include "core/i18n.h"
#include "core/logging_setup.h"
#include "domain/common.h"
#include "services/cloud.h"
#include "ui/common/animal_ui.h"
#include "ui/common/assets.h"
#include "ui/common/data_page.h"
#include "ui/common/dialogs.h"
#include "ui/common/runtime_translate.h"
#include "ui/common/table_copy.h"
#include "ui/common/table_look.h"
#include "ui/common/widget_helpers.h"
#include "ui/disposal/disposal_page.h"
#include "ui/herd/animal_card.h"
#include "ui/herd/herd_page.h"
#include "ui/home/dashboard_widgets.h"
#include "ui/home/task_table.h"
#include "ui/milk/milk_page.h"
#include "ui/reports/reports_page.h"
#include "ui/reproduction/reproduction_page.h"
#include "ui/settings/settings_page.h"
#include "ui/shell/window_pictures.h"
#include "ui/vet/vet_page.h"

namespace korvella {

const QString STYLE = QStringLiteral(R"(
QMainWindow { background: #fffaf2; }
QFrame#Sidebar { background: #18344a; }
QLabel#LogoText { color: white; font-size: 22px; font-weight: 900; }
QLabel#FarmName { color: #d6dce5; font-size: 14px; font-weight: 700; padding: 4px 8px 6px 8px; }
QPushButton#NavButton {
    background: transparent; color: #f8f4ec; border: none; border-radius: 11px;
    padding: 11px 13px; text-align: left; font-size: 15px;
}
QPushButton#NavButton:hover { background: #284a62; }
QPushButton#NavButton:checked { background: #f1b84a; color: #18344a; font-weight: 800; }
QPushButton#PrimaryButton {
    background: #2563eb; color: white; border: none; border-radius: 7px; padding: 9px 14px; font-weight: 700;
}
QPushButton#PrimaryButton:hover { background: #1d4ed8; }
QPushButton#RefreshButton {
    background: white; color: #18344a; border: 1px solid #ddd5ca; border-radius: 10px;
    padding: 9px 14px; font-weight: 700;
}
QPushButton { padding: 8px 12px; }
QLineEdit, QComboBox, QTextEdit, QPlainTextEdit, QDateEdit, QTimeEdit, QSpinBox, QDoubleSpinBox {
    background: white; color: #18344a; border: 1px solid #cbd5e1; border-radius: 6px; padding: 6px 7px;
    selection-background-color: #ffe4ae; selection-color: #18344a;
}
QLineEdit:focus, QComboBox:focus, QTextEdit:focus, QPlainTextEdit:focus, QDateEdit:focus, QTimeEdit:focus,
QSpinBox:focus, QDoubleSpinBox:focus { border-color: #2563eb; }
QLineEdit:disabled, QComboBox:disabled, QTextEdit:disabled, QPlainTextEdit:disabled, QDateEdit:disabled,
QTimeEdit:disabled, QSpinBox:disabled, QDoubleSpinBox:disabled {
    background: #f1f5f9; color: #94a3b8; border-color: #e2e8f0;
}
QComboBox, QDateEdit { padding-right: 30px; }
QComboBox::drop-down, QDateEdit::drop-down {
    subcontrol-origin: border; subcontrol-position: top right; width: 26px;
    border: none; border-left: 1px solid #e2e8f0; border-top-right-radius: 6px; border-bottom-right-radius: 6px;
}
QComboBox::down-arrow, QDateEdit::down-arrow { image: url(:/ui/chevron_down.svg); width: 12px; height: 12px; }
QComboBox::down-arrow:disabled, QDateEdit::down-arrow:disabled { image: url(:/ui/chevron_down_disabled.svg); }
QComboBox QAbstractItemView {
    background: white; color: #18344a; border: 1px solid #cbd5e1; outline: 0; padding: 2px;
    selection-background-color: #ffe4ae; selection-color: #18344a;
}
QSpinBox, QDoubleSpinBox, QTimeEdit { padding-right: 24px; }
QSpinBox::up-button, QDoubleSpinBox::up-button, QTimeEdit::up-button {
    subcontrol-origin: border; subcontrol-position: top right; width: 22px;
    border: none; border-left: 1px solid #e2e8f0; border-top-right-radius: 6px;
}
QSpinBox::down-button, QDoubleSpinBox::down-button, QTimeEdit::down-button {
    subcontrol-origin: border; subcontrol-position: bottom right; width: 22px;
    border: none; border-left: 1px solid #e2e8f0; border-bottom-right-radius: 6px;
}
QSpinBox::up-button:hover, QDoubleSpinBox::up-button:hover, QTimeEdit::up-button:hover,
QSpinBox::down-button:hover, QDoubleSpinBox::down-button:hover, QTimeEdit::down-button:hover { background: #f1f5f9; }
QSpinBox::up-arrow, QDoubleSpinBox::up-arrow, QTimeEdit::up-arrow { image: url(:/ui/chevron_up.svg); width: 10px; height: 10px; }
QSpinBox::down-arrow, QDoubleSpinBox::down-arrow, QTimeEdit::down-arrow {
    image: url(:/ui/chevron_down.svg); width: 10px; height: 10px;
}
QSpinBox::up-arrow:disabled, QDoubleSpinBox::up-arrow:disabled, QTimeEdit::up-arrow:disabled {
    image: url(:/ui/chevron_up_disabled.svg);
}
QSpinBox::down-arrow:disabled, QDoubleSpinBox::down-arrow:disabled, QTimeEdit::down-arrow:disabled {
    image: url(:/ui/chevron_down_disabled.svg);
}
QPushButton:disabled { color: #94a3b8; }
QStatusBar { background: #18344a; color: #d6dce5; font-size: 12px; }
QStatusBar::item { border: none; }
QLabel#SyncStatus { color: #d6dce5; padding: 0 10px; }
QLabel#SyncStatus[state="failed"] { color: #fca5a5; }
QLabel#PageTitle { font-size: 28px; font-weight: 900; color: #18344a; padding: 4px 0; }
QLabel#SectionTitle { font-size: 19px; font-weight: 800; color: #18344a; padding: 6px 0; }
QFrame#Card { background: white; border: 1px solid #e3ddd4; border-radius: 16px; min-height: 104px; }
QLabel#MetricIcon {
    background: #fff1d5; color: #18344a; border-radius: 16px; font-size: 28px; font-weight: 900;
}
QLabel#CardTitle { color: #64748b; font-size: 14px; }
QLabel#CardValue { color: #18344a; font-size: 31px; font-weight: 900; }
QFrame#EmptyState { background: white; border: 1px solid #e3ddd4; border-radius: 18px; }
QLabel#EmptyTitle { color: #18344a; font-size: 24px; font-weight: 900; }
QLabel#EmptyNote { color: #64748b; font-size: 15px; }
QFrame#ChartPanel { background: white; border: 1px solid #e3ddd4; border-radius: 16px; }
QLabel#ChartTitle { color: #18344a; font-size: 16px; font-weight: 800; padding: 2px 4px; }
QTableView {
    background: white; gridline-color: #ece6dd; border: 1px solid #e3ddd4; border-radius: 12px;
    selection-background-color: #ffe4ae; selection-color: #18344a;
}
QCalendarWidget QTableView { border: none; border-radius: 0; }
QHeaderView::section {
    background: #f4eee5; padding: 9px; border: 0; border-right: 1px solid #e3ddd4; font-weight: 700;
}
QTabWidget::pane { border: 1px solid #d8dee8; background: white; }
QTabBar::tab { padding: 9px 14px; background: #e8edf4; }
QTabBar::tab:selected { background: white; font-weight: 700; }
QGroupBox {
    font-weight: 700; border: 1px solid #d8dee8; border-radius: 8px; margin-top: 12px; padding-top: 12px;
    background: #ffffff;
}
QGroupBox::title { subcontrol-origin: margin; left: 10px; padding: 0 5px; }
QScrollArea#PageScroll, QScrollArea#PageScroll > QWidget#qt_scrollarea_viewport,
QWidget#PageScrollContent { background: transparent; }
)");

const QStringList NAV_KEYS = {QStringLiteral("home"),    QStringLiteral("milk"),
                              QStringLiteral("herd"),    QStringLiteral("repro"),
                              QStringLiteral("vet"),     QStringLiteral("disposal"),
                              QStringLiteral("reports"), QStringLiteral("settings")};

namespace {

// The pages that show records and re-read them after a change elsewhere.
const QStringList DATA_PAGE_KEYS = {QStringLiteral("milk"), QStringLiteral("herd"), QStringLiteral("repro"),
                                    QStringLiteral("vet"), QStringLiteral("disposal")};

constexpr int CHANGE_SYNC_DELAY_MS = 1200;
constexpr int PERIODIC_SYNC_MS = 15 * 60 * 1000;
constexpr int FIRST_SYNC_DELAY_MS = 25000;

}  // namespace

DashboardFigures read_dashboard_figures(const Database& db) {
    // One read transaction: the cards, charts and tasks show one state of the records, and the
    // pages they share are read once.
    return db.read_transaction([](Connection& c) {
        c.use_small_page_cache();
        DashboardFigures f;
        const auto counts = c.fetchone(
            "SELECT COALESCE(SUM(animal_type = 'cow'), 0) AS cows, COALESCE(SUM(animal_type = 'calf'), 0) AS "
            "calves, "
            "COALESCE(SUM(problematic <> 0 OR vet_control <> 0), 0) AS problems, "
            "COALESCE(SUM(milk_status = 'milking'), 0) AS milking, "
            "COALESCE(SUM(repro_status = 'pregnant'), 0) AS pregnant, "
            "COALESCE(SUM(repro_status = 'inseminated'), 0) AS inseminated "
            "FROM animals WHERE is_disposed = 0");
        f.cows = counts->integer("cows");
        f.calves = counts->integer("calves");
        f.problems = counts->integer("problems");
        f.milking = counts->integer("milking");
        f.pregnant = counts->integer("pregnant");
        f.inseminated = counts->integer("inseminated");
        const std::string today = today_iso();
        const auto milk = c.fetchone("SELECT total_milk FROM milk_daily WHERE event_date = ?", {today});
        f.litres_today = milk ? milk->real("total_milk") : 0.0;
        f.last_days =
            c.fetchall("SELECT event_date, total_milk FROM milk_daily ORDER BY event_date DESC LIMIT 7");
        std::reverse(f.last_days.begin(), f.last_days.end());
        f.tasks = Database::reminders_due_on(c, today);
        return f;
    });
}

std::future<DashboardFigures> start_reading_dashboard(const Database& db) {
    return std::async(std::launch::async, [copy = Database(db)] { return read_dashboard_figures(copy); });
}

MainWindow::MainWindow(Database& db, FarmConfig& config, QWidget* parent)
    : MainWindow(db, config, start_reading_dashboard(db), start_reading_window_pictures(), parent) {}

MainWindow::MainWindow(Database& db, FarmConfig& config, std::future<DashboardFigures> figures,
                       std::future<WindowPictures> window_pictures, QWidget* parent)
    : QMainWindow(parent),
      db_(db),
      config_(config),
      lang_(config.language),
      pictures_reading_(std::move(window_pictures)) {
    // --- Automatic synchronisation and update offer: their flag, signal carriers and the change
    // --- timer are created here, before the first build.
    connect(update_job_.carrier(), &JobSignals::finished, this, &MainWindow::update_finished);
    connect(download_job_.carrier(), &JobSignals::finished, this, &MainWindow::download_finished);
    connect(sync_job_.carrier(), &JobSignals::finished, this,
            [this](const QVariant& done, const QString& error) {
                sync_finished(error.isEmpty(), done.isNull() ? error : done.toString());
            });
    change_sync_timer_ = new QTimer(this);
    change_sync_timer_->setSingleShot(true);
    change_sync_timer_->setInterval(CHANGE_SYNC_DELAY_MS);
    connect(change_sync_timer_, &QTimer::timeout, this, &MainWindow::start_auto_sync);
    sync_status_ = new QLabel(this);
    sync_status_->setObjectName(QStringLiteral("SyncStatus"));
    mark_final(sync_status_);  // set in the interface language when the state changes
    statusBar()->setSizeGripEnabled(false);
    statusBar()->addPermanentWidget(sync_status_);
    statusBar()->hide();  // until a synchronisation has something to tell

    resize_within_screen(this, QSize(1450, 860));
    build();
    show_dashboard(figures.get());
    // Last: the pictures are read on another thread while the rest is built and filled.
    show_pictures();
    if (const WindowPictures& p = pictures(); !p.window_icon.empty()) {
        QIcon icon;  // every size the file holds
        for (const QImage& size : p.window_icon) icon.addPixmap(QPixmap::fromImage(size));
        setWindowIcon(icon);
        QApplication::setWindowIcon(icon);
    }

    // --- Automatic synchronisation and update offer: the periodic and first sync timers and the
    // --- delayed update check are started here, after the first build.
    update_check_timer_ = new QTimer(this);
    update_check_timer_->setSingleShot(true);
    update_check_timer_->setInterval(UPDATE_CHECK_DELAY_MS);
    connect(update_check_timer_, &QTimer::timeout, this, &MainWindow::start_update_check);
    update_check_timer_->start();
    periodic_sync_timer_ = new QTimer(this);
    periodic_sync_timer_->setInterval(PERIODIC_SYNC_MS);
    connect(periodic_sync_timer_, &QTimer::timeout, this, &MainWindow::start_auto_sync);
    periodic_sync_timer_->start();
    QTimer::singleShot(FIRST_SYNC_DELAY_MS, this, &MainWindow::start_auto_sync);
}

MainWindow::~MainWindow() = default;

void MainWindow::release_content() {
    // Old pages must not reach this window any more, but they stay alive until the event loop
    // runs: a rebuild can be started from a signal the old settings page is still emitting.
    for (QWidget* page : std::as_const(pages_)) QObject::disconnect(page, nullptr, this, nullptr);
    for (QPushButton* button : std::as_const(nav_)) QObject::disconnect(button, nullptr, this, nullptr);
    pages_.clear();
    nav_.clear();
    if (QWidget* old = takeCentralWidget()) {
        old->hide();
        old->setParent(this);  // still deleted with the window if the event loop never runs again
        old->deleteLater();
    }
}

void MainWindow::build() {
    release_content();
    auto* root = new QWidget;
    root->setObjectName(QStringLiteral("Root"));
    setCentralWidget(root);

    setWindowTitle(qt_text(APP_NAME) + QStringLiteral(" v") + qt_text(APP_VERSION) + QStringLiteral(" — ") +
                   QString::fromStdString(config_.farm_name));
    mark_final(this);  // the title holds the farm's name

    auto* root_layout = new QHBoxLayout(root);
    root_layout->setContentsMargins(0, 0, 0, 0);

    auto* sidebar = new QFrame;
    sidebar->setObjectName(QStringLiteral("Sidebar"));
    sidebar->setFixedWidth(245);
    auto* side = new QVBoxLayout(sidebar);
    side->setContentsMargins(14, 18, 14, 18);

    auto* logo = new QLabel;
    logo->setObjectName(QStringLiteral("Logo"));
    logo->setAlignment(Qt::AlignCenter);
    side->addWidget(logo);

    auto* product = new QLabel(qt_text(APP_NAME));
    product->setObjectName(QStringLiteral("LogoText"));
    product->setAlignment(Qt::AlignCenter);
    side->addWidget(product);

    QLabel* farm = data_label(QString::fromStdString(config_.farm_name));
    farm->setObjectName(QStringLiteral("FarmName"));
    farm->setAlignment(Qt::AlignCenter);
    farm->setWordWrap(true);
    side->addWidget(farm);

    stack_ = new QStackedWidget;
    for (const QString& key : NAV_KEYS) {
        auto* button = new QPushButton(QString::fromStdString(korvella::tr(lang_, key.toStdString())));
        button->setObjectName(QStringLiteral("NavButton"));
        button->setCheckable(true);
        button->setChecked(key == QLatin1String("home"));

        nav_.insert(key, button);
        // Until it is first shown, a page holds an empty place in the stack.
        QWidget* page = key == QLatin1String("home") ? dashboard_page() : new QWidget;
        if (key == QLatin1String("home")) pages_.insert(key, page);
        const int index = stack_->addWidget(page);
        connect(button, &QPushButton::clicked, this, [this, index, key] { show_page(index, key); });
        side->addWidget(button);
    }
    side->addStretch(1);

    root_layout->addWidget(sidebar);
    root_layout->addWidget(stack_, 1);
    stack_->setCurrentIndex(0);

    setStyleSheet(STYLE);
    translate_widget(root, lang_);
    enable_table_copy(root);
    enable_table_export(root);
    stale_.clear();
    invalidate_data_pages(nullptr);
    // The first build's pictures come once its home page is filled.
    if (pictures_) show_pictures();
}

const WindowPictures& MainWindow::pictures() {
    if (!pictures_) pictures_ = pictures_reading_.get();
    return *pictures_;
}

void MainWindow::show_pictures() {
    const WindowPictures& p = pictures();
    if (auto* logo = centralWidget()->findChild<QLabel*>(QStringLiteral("Logo")); logo && !p.logo.isNull())
        logo->setPixmap(QPixmap::fromImage(p.logo));
    for (auto it = p.nav.cbegin(); it != p.nav.cend(); ++it) {
        QPushButton* button = nav_.value(it.key());
        button->setIcon(QIcon(QPixmap::fromImage(it.value())));
        button->setIconSize(QSize(26, 26));
    }
    for (auto it = p.cards.cbegin(); it != p.cards.cend(); ++it)
        if (DashboardCard* card = dashboard_.cards.value(it.key())) card->set_picture(it.value());
    // The style's own picture: read here, after the other pictures, its file probing is cheap.
    if (auto* refresh = centralWidget()->findChild<QPushButton*>(QStringLiteral("RefreshButton")))
        refresh->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
}

QWidget* MainWindow::page(const QString& key) {
    if (QWidget* built = pages_.value(key)) return built;
    const auto index = NAV_KEYS.indexOf(key);
    if (index < 0 || !stack_) return nullptr;
    QWidget* page = make_page(key);
    pages_.insert(key, page);
    QWidget* place = stack_->widget(static_cast<int>(index));
    stack_->insertWidget(static_cast<int>(index), page);
    stack_->removeWidget(place);
    place->deleteLater();
    translate_widget(page, lang_);
    enable_table_copy(page);
    enable_table_export(page);
    return page;
}

QWidget* MainWindow::make_page(const QString& key) {
    QWidget* page = nullptr;
    if (key == QLatin1String("milk"))
        page = new MilkPage(db_);
    else if (key == QLatin1String("herd"))
        page = new HerdPage(db_);
    else if (key == QLatin1String("repro"))
        page = new ReproductionPage(db_);
    else if (key == QLatin1String("vet"))
        page = new VetPage(db_);
    else if (key == QLatin1String("disposal"))
        page = new DisposalPage(db_);
    else if (key == QLatin1String("reports"))
        page = new ReportsPage(db_, config_);
    else
        page = new SettingsPage(db_, config_);
    if (auto* data_page = qobject_cast<DataPage*>(page))
        connect(data_page, &DataPage::data_changed, this, &MainWindow::local_data_changed);
    if (auto* settings = qobject_cast<SettingsPage*>(page)) {
        connect(settings, &SettingsPage::data_changed, this, &MainWindow::refresh_dashboard);
        connect(settings, &SettingsPage::language_changed, this, &MainWindow::change_language);
    }
    return page;
}

QWidget* MainWindow::dashboard_page() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(26, 22, 26, 22);
    layout->setSpacing(16);

    auto* heading = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Главная"));
    title->setObjectName(QStringLiteral("PageTitle"));
    auto* refresh = new QPushButton(QStringLiteral("Обновить"));
    refresh->setObjectName(QStringLiteral("RefreshButton"));
    connect(refresh, &QPushButton::clicked, this, &MainWindow::refresh_dashboard);
    heading->addWidget(title);
    heading->addStretch(1);
    heading->addWidget(refresh);
    layout->addLayout(heading);

    dashboard_ = {};
    auto* cards = new QHBoxLayout;
    cards->setSpacing(14);
    for (const DashboardCardSpec& spec : DASHBOARD_CARDS) {
        auto* card = new DashboardCard(qt_text(spec.title), qt_text(spec.accent));
        dashboard_.cards.insert(qt_text(spec.key), card);
        cards->addWidget(card);
    }
    layout->addLayout(cards);

    auto* charts = new QHBoxLayout;
    charts->setSpacing(14);
    dashboard_.milk_chart = new MilkTrendCanvas;
    dashboard_.herd_chart = new HerdStatusCanvas;
    charts->addWidget(chart_panel(QStringLiteral("Динамика молока · 7 дней"), dashboard_.milk_chart), 3);
    charts->addWidget(chart_panel(QStringLiteral("Состояние стада"), dashboard_.herd_chart), 2);
    layout->addLayout(charts);

    dashboard_.reminder_count = new QLabel(QStringLiteral("Задачи на сегодня"));
    dashboard_.reminder_count->setObjectName(QStringLiteral("SectionTitle"));
    layout->addWidget(dashboard_.reminder_count);

    dashboard_.reminder_stack = new QStackedWidget;
    dashboard_.reminder_table = task_table();
    dashboard_.empty_state = new EmptyTasksState;
    dashboard_.reminder_stack->addWidget(dashboard_.empty_state);
    dashboard_.reminder_stack->addWidget(dashboard_.reminder_table);
    connect(dashboard_.reminder_table, &QTableView::doubleClicked, this, [this] { open_reminder_animal(); });
    layout->addWidget(dashboard_.reminder_stack, 1);

    home_ = page;
    return page;
}

void MainWindow::refresh_dashboard() {
    if (!home_) return;
    show_dashboard(read_dashboard_figures(db_));
}

void MainWindow::show_dashboard(const DashboardFigures& figures) {
    if (!home_) return;
    dashboard_.cards.value(QStringLiteral("cows"))->value()->setText(QString::number(figures.cows));
    dashboard_.cards.value(QStringLiteral("calves"))->value()->setText(QString::number(figures.calves));
    dashboard_.cards.value(QStringLiteral("milk"))
        ->value()
        ->setText(QString::number(figures.litres_today, 'f', 1) + QStringLiteral(" л"));
    dashboard_.cards.value(QStringLiteral("problems"))->value()->setText(QString::number(figures.problems));

    dashboard_.milk_chart->set_rows(figures.last_days);
    dashboard_.herd_chart->set_rows({
        {QStringLiteral("Дойные"), figures.milking, QStringLiteral("#73c38d")},
        {QStringLiteral("Стельные"), figures.pregnant, QStringLiteral("#ef91ad")},
        {QStringLiteral("Осеменённые"), figures.inseminated, QStringLiteral("#f1b84a")},
        {QStringLiteral("На контроле"), figures.problems, QStringLiteral("#ef6b62")},
    });

    const std::vector<Reminder>& tasks = figures.tasks;
    dashboard_.reminder_count->setText(tasks.empty() ? QStringLiteral("Задачи на сегодня")
                                                     : QStringLiteral("Задачи на сегодня · ") +
                                                           QString::number(tasks.size()));
    show_tasks(dashboard_.reminder_table, tasks);
    if (tasks.empty()) dashboard_.empty_state->load_picture();
    dashboard_.reminder_stack->setCurrentIndex(tasks.empty() ? 0 : 1);
    translate_widget(home_, lang_);
}

void MainWindow::open_reminder_animal() {
    const QTableView* table = dashboard_.reminder_table;
    if (!table) return;
    const auto animal = task_model(table)->animal(table->currentIndex().row());
    if (!animal) return;  // a vaccination plan has no card
    open_animal_card(db_, *animal, this);
    refresh_dashboard();
}

void MainWindow::show_page(int index, const QString& key) {
    page(key);
    stack_->setCurrentIndex(index);
    for (auto it = nav_.cbegin(); it != nav_.cend(); ++it) it.value()->setChecked(it.key() == key);
    if (!stale_.contains(key)) return;
    if (auto* data_page = qobject_cast<DataPage*>(pages_.value(key))) data_page->refresh();
    stale_.remove(key);
    emit page_refreshed(key);
}

void MainWindow::invalidate_data_pages(QWidget* current_page) {
    // Pages not built yet count too: they read when first shown.
    for (const QString& key : DATA_PAGE_KEYS)
        if (!current_page || pages_.value(key) != current_page) stale_.insert(key);
}

void MainWindow::local_data_changed() {
    invalidate_data_pages(stack_->currentWidget());
    refresh_dashboard();
    // --- Automatic synchronisation: (re)start the change timer here.
    change_sync_timer_->start();
}

void MainWindow::start_auto_sync() {
    if (!cloud_sync_configured()) return;  // no server set: nothing runs, nothing is queued
    // The work gets copies: it must not reach the window's objects, which may be gone.
    sync_job_.start(
        [job = auto_sync_job(), db = Database(db_), config = FarmConfig(config_)](const AbortFlag& abort) {
            job(db, config, abort);
            return QVariant(QStringLiteral("Облачная синхронизация выполнена"));
        });
}

void MainWindow::sync_finished(bool ok, const QString& message) {
    if (ok) {
        invalidate_data_pages(nullptr);
        refresh_dashboard();
    }
    show_sync_state(ok, message);
}

void MainWindow::show_sync_state(bool ok, const QString& message) {
    // Without a server there is nothing to sync and nothing to tell.
    if (!ok && message == qt_text(SYNC_NOT_CONFIGURED)) {
        sync_status_->clear();
        sync_status_->setToolTip(QString());
        statusBar()->hide();
        return;
    }
    // A short word in the corner; the whole message waits in its tooltip.
    const QString time = clock::local_now().time().toString(QStringLiteral("HH:mm"));
    sync_status_->setText(ok ? shown_text(QStringLiteral("Синхронизировано")) + QStringLiteral(" · ") + time
                             : shown_text(QStringLiteral("Нет синхронизации")));
    sync_status_->setToolTip(shown_text(message));
    sync_status_->setProperty("state", ok ? QStringLiteral("done") : QStringLiteral("failed"));
    sync_status_->style()->unpolish(sync_status_);
    sync_status_->style()->polish(sync_status_);
    statusBar()->show();
}

void MainWindow::change_language(const QString& language) {
    const std::string code = language.toStdString();
    if (!is_known_language(code)) {
        log_warning("Ignored an unknown interface language: " + code);
        return;
    }
    // The settings page has already stored the language it announces; only a change that has not
    // been stored yet is written.
    if (config_.language != code && !store_interface_language(this, config_, code)) return;
    lang_ = code;
    set_runtime_language(lang_);
    build();
    refresh_dashboard();
}

bool MainWindow::start_update_check() {
    if (update_check_started_) return false;
    update_check_started_ = true;
    if (!update_check_configured()) return false;
    return update_job_.start([](const AbortFlag& abort) {
        return QVariant::fromValue(check_update({}, *abortable_http_client(abort)));
    });
}

void MainWindow::update_finished(const QVariant& info, const QString& error) {
    if (!error.isEmpty()) {
        log_warning("Update check failed: " + error.toStdString());
        return;
    }
    if (!info.canConvert<UpdateInfo>()) return;
    const UpdateInfo update = info.value<UpdateInfo>();
    if (!update.available) return;
    if (!dialogs::ask(this, QStringLiteral("Обновление"),
                      QStringLiteral("Доступна новая версия ") +
                          QString::fromStdString(update.latest_version) +
                          QStringLiteral(". Скачать проверенный установщик?\n\n") +
                          QString::fromStdString(update.notes)))
        return;
    download_job_.start([update](const AbortFlag& abort) {
        return QVariant(
            QString::fromStdU16String(download_update(update, *abortable_http_client(abort)).u16string()));
    });
}

void MainWindow::download_finished(const QVariant& path, const QString& error) {
    if (!error.isEmpty()) {
        dialogs::critical(this, QStringLiteral("Обновление"), error);
        return;
    }
    const QString installer = path.toString();
    if (installer.isEmpty()) return;
    if (dialogs::ask(this, QStringLiteral("Обновление"),
                     QStringLiteral("Установщик загружен и проверен:\n") + installer +
                         QStringLiteral("\n\nЗапустить установку?")))
        start_installer(this, std::filesystem::path(installer.toStdU16String()));
}

}  // namespace korvella
