/*
 * Checks the home page at two levels. The canvas tests paint a chart into an image of known size
 * and look at single pixels or count them by colour, so they depend on the geometry of the plot
 * area and the rows. The dashboard tests put records into a test database, let window() build the
 * main window on first use, and read cards, charts and tasks back from its widgets. Because of
 * that late construction, records and language have to be in place before the first access; later
 * changes show up through refresh_dashboard or after a task's dialog closes.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTableWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/i18n.h"
#include "support/dialog_answers.h"
#include "support/herd_fixture.h"
#include "support/source_tree.h"
#include "ui/herd/animal_card.h"
#include "ui/common/assets.h"
#include "ui/home/dashboard_widgets.h"
#include "ui/herd/herd_page.h"
#include "ui/shell/main_window.h"
#include "ui/milk/milk_page.h"
#include "ui/common/runtime_translate.h"

namespace korvella {
namespace {

const QColor WHITE(Qt::white);
const QColor LINE(QStringLiteral("#48a96a"));
const QColor TRACK(QStringLiteral("#eee7de"));

// Rendering without the DrawWindowBackground flag leaves the white fill visible where the canvas
// draws nothing, so the tests can take white as untouched. Resizing first makes widget and image
// coordinates the same.
QImage paint(QWidget& canvas, QSize size) {
    canvas.resize(size);
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::white);
    canvas.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Compares channel by channel, since antialiasing and blending shift colours a little: with
// tolerance 24 a red of 72 matches 48 to 96. Alpha is ignored.
bool near(const QColor& a, const QColor& b, int tolerance = 24) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Walks the whole image, so callers cut out the part they care about with QImage::copy first.
int pixels_like(const QImage& image, const QColor& colour, int tolerance = 24) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += near(image.pixelColor(x, y), colour, tolerance);
    return n;
}

// A one-pixel line on a whole coordinate is spread over two rows by antialiasing.
bool grid_line_at(const QImage& image, int x, int y) {
    // A line counts as found when one of the three rows is darkened in blue and has more red than
    // blue. A neutral grey, with red equal to blue, does not pass.
    for (int row = y - 1; row <= y + 1; ++row) {
        const QColor c = image.pixelColor(x, row);
        if (c.blue() < 245 && c.red() > c.blue()) return true;
    }
    return false;
}

// The rows share one column list through the shared pointer. A null Value stands for a day whose
// total is missing.
std::vector<Row> milk_rows(const std::vector<std::pair<std::string, Value>>& days) {
    auto columns = std::make_shared<const std::vector<std::string>>(
        std::vector<std::string>{"event_date", "total_milk"});
    std::vector<Row> rows;
    for (const auto& [date, total] : days) rows.emplace_back(columns, std::vector<Value>{date, total});
    return rows;
}

// Canvas 302 x 178: plot area left 42, top 12, width 240, height 140, bottom 152.
class CanvasTest : public ::testing::Test {
  protected:
    void SetUp() override { set_runtime_language("ru"); }
    void TearDown() override { set_runtime_language(std::string(DEFAULT_LANGUAGE)); }
    static constexpr QSize kSize{302, 178};
};

TEST(DashboardCardTest, IconSquareIsALightTintOfTheAccent) {
    DashboardCard card(QStringLiteral("Всего коров"), QStringLiteral("#ef91ad"));
    card.resize(300, 104);
    QImage image(card.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    card.render(&image);
    const QRect icon = card.icon()->geometry();
    const QColor colour = image.pixelColor(icon.center());
    // The card's own colour is sampled just outside the icon, so the expected blend does not
    // assume a white background.
    const QColor under = image.pixelColor(icon.right() + 4, icon.bottom());
    // 20 % of #ef91ad over what lies beneath.
    const auto tint = [](int accent, int base) { return (accent * 0x33 + base * (255 - 0x33)) / 255; };
    // 0x33 is 51 of 255. Over white, the green channel 0x91 would become (145 × 51 + 255 × 204) /
    // 255 = 233.
    const QColor expected(tint(0xef, under.red()), tint(0x91, under.green()), tint(0xad, under.blue()));
    EXPECT_TRUE(near(colour, expected, 6))
        << colour.name().toStdString() << " " << expected.name().toStdString();
}

TEST_F(CanvasTest, MilkChartWithoutDaysShowsGridAndMessageOnly) {
    MilkTrendCanvas canvas;
    const QImage image = paint(canvas, kSize);
    // Four lines split the height of 140 px into thirds of 46.67 px: 12, 58.67, 105.33 and 152,
    // rounded. Row 35 lies between the first two and has to stay clear.
    for (const int y : {12, 59, 105, 152}) EXPECT_TRUE(grid_line_at(image, 160, y)) << y;
    EXPECT_FALSE(grid_line_at(image, 160, 35));
    EXPECT_EQ(pixels_like(image, LINE, 10), 0);
    EXPECT_GT(pixels_like(image, QColor(QStringLiteral("#7a8791")), 30), 20);  // the message
}

TEST_F(CanvasTest, MilkChartWithOneDayDrawsOneDotAtTheLeftWithoutArea) {
    MilkTrendCanvas canvas;
    canvas.set_rows(milk_rows({{"2024-06-15", 400.0}}));
    const QImage image = paint(canvas, kSize);
    const QRectF plot = canvas.plot_area();
    const int left = static_cast<int>(plot.left());
    EXPECT_TRUE(near(image.pixelColor(left, 12), LINE, 10));  // the maximum stands at the top
    // The cut-out starts 18 px right of the dot's centre and 28 px below it, so line colour in
    // here would mean that more than the dot was drawn.
    EXPECT_EQ(pixels_like(image.copy(left + 18, 40, 200, 100), LINE, 10), 0);
    EXPECT_TRUE(near(image.pixelColor(160, 130), WHITE, 2));  // no filled area
}

TEST_F(CanvasTest, MilkChartSpacesDaysEvenlyAndFillsUnderTheLine) {
    MilkTrendCanvas canvas;
    // A gap of eight days between the second and the third, and a missing total counting as 0.
    canvas.set_rows(milk_rows({{"2024-06-01", 200.0}, {"2024-06-02", 400.0}, {"2024-06-10", nullptr}}));
    ASSERT_EQ(canvas.points().size(), 3u);
    EXPECT_EQ(canvas.points()[2].litres, 0.0);
    const QImage image = paint(canvas, kSize);
    const QRectF plot = canvas.plot_area();
    // Three points have the shares 0, 0.5 and 1, which land on x 42, 162 and 282. The place in the
    // list decides the spacing, not the date.
    const auto x = [&plot](double share) { return static_cast<int>(std::lround(plot.left() + plot.width() * share)); };
    // The scale runs from 0 at y 152 up to the largest total, 400, at y 12, so 200 litres lie at
    // 152 - 70 = 82.
    EXPECT_TRUE(near(image.pixelColor(x(0), 82), LINE, 10));    // 200 of 400: half the height
    EXPECT_TRUE(near(image.pixelColor(x(0.5), 12), LINE, 10));  // the middle point, midway
    EXPECT_TRUE(near(image.pixelColor(x(1) - 1, 152), LINE, 10));  // the last, at the right edge
    // At x 150 the line passes near y 19, so y 110 is well inside the area under it and clear of
    // the grid line at 105.
    const QColor fill = image.pixelColor(150, 110);
    EXPECT_FALSE(near(fill, WHITE, 4));
    EXPECT_GT(fill.green(), fill.red());
}

TEST_F(CanvasTest, MilkChartScaleLabelStandsLeftOfTheLine) {
    // One, three and five digits make the label grow, while equal totals keep the line at the very
    // top, level with the label.
    for (const double top : {9.0, 400.0, 12345.0}) {
        MilkTrendCanvas canvas;
        canvas.set_rows(milk_rows({{"2024-06-01", top}, {"2024-06-02", top}}));
        const QImage image = paint(canvas, kSize);
        const QRectF label = canvas.scale_label_area();
        EXPECT_LE(label.right(), canvas.plot_area().left()) << top;
        EXPECT_GE(label.width(), canvas.fontMetrics().horizontalAdvance(canvas.scale_label())) << top;
        // The line runs along the top at the maximum: none of it inside the label's place.
        EXPECT_EQ(pixels_like(image.copy(label.toRect()), LINE, 10), 0) << top;
        EXPECT_GT(pixels_like(image.copy(label.toRect()), QColor(QStringLiteral("#18344a")), 40), 5) << top;
    }
}

TEST_F(CanvasTest, HerdChartWithAllZeroShowsFourEmptyTracks) {
    HerdStatusCanvas canvas;
    canvas.set_rows({{"Дойные", 0, "#73c38d"},
                     {"Стельные", 0, "#ef91ad"},
                     {"Осеменённые", 0, "#f1b84a"},
                     {"На контроле", 0, "#ef6b62"}});
    // The rows share the height less 4 px at the top and bottom: (160 - 8) / 4 = 38. With all
    // values zero there is no largest value to divide by, and the tracks still have to appear,
    // bare.
    const QImage image = paint(canvas, QSize(300, 160));  // rows of 38 px
    for (int i = 0; i < 4; ++i) {
        // A point 24 px below the top of a row lies on its bar: y 28, 66, 104 and 142 here.
        const int bar_y = 4 + i * 38 + 24;
        EXPECT_TRUE(near(image.pixelColor(150, bar_y), TRACK, 4)) << i;
        EXPECT_TRUE(near(image.pixelColor(20, bar_y), TRACK, 4)) << i;
    }
}

TEST_F(CanvasTest, HerdChartBarsScaleToTheLargestValue) {
    HerdStatusCanvas canvas;
    canvas.set_rows({{"Дойные", 40, "#73c38d"}, {"Стельные", 20, "#ef91ad"}});
    const QImage image = paint(canvas, QSize(300, 160));  // rows of 76 px
    // 40 is the largest value and fills its track to the right end. 20 fills half of it, so the
    // colour changes between x 140 and 160.
    EXPECT_TRUE(near(image.pixelColor(290, 28), QColor("#73c38d"), 4));
    EXPECT_TRUE(near(image.pixelColor(140, 4 + 76 + 24), QColor("#ef91ad"), 4));
    EXPECT_TRUE(near(image.pixelColor(160, 4 + 76 + 24), TRACK, 4));
}

TEST_F(CanvasTest, PaintedTextsFollowTheInterfaceLanguage) {
    HerdStatusCanvas canvas;
    // The rows are set once, so a label translated for good at this point would paint the same
    // picture in both languages.
    canvas.set_rows({{"Молоко", 3, "#73c38d"}});
    const QImage russian = paint(canvas, QSize(300, 60));
    set_runtime_language("kk");
    EXPECT_NE(paint(canvas, QSize(300, 60)), russian);
    set_runtime_language("ru");
    EXPECT_EQ(paint(canvas, QSize(300, 60)), russian);
}

class DashboardTest : public testing::HerdTest {
  protected:
    void SetUp() override {
        HerdTest::SetUp();
        override_ui_assets_dir(testing::source_root() / "assets");
        set_runtime_language("ru");
        config_.language = "ru";
        config_.farm_name = "Ферма";
    }
    void TearDown() override {
        // The window goes first and pending deferred deletions are run at once, so its widgets are
        // gone before the base class takes down the fixture they worked on.
        window_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        override_ui_assets_dir(std::nullopt);
        set_runtime_language(std::string(DEFAULT_LANGUAGE));
        HerdTest::TearDown();
    }

    MainWindow& window() {
        // Built on the first call and kept, so a test can still fill the database and change
        // config_ before it. dash(), card(), tasks() and task_cells() all pass through here and
        // count as that first call.
        if (!window_) window_ = std::make_unique<MainWindow>(db(), config_);
        return *window_;
    }
    const DashboardWidgets& dash() { return window().dashboard(); }
    // The key has to be one of the dashboard's cards, because the result of the lookup is
    // dereferenced directly.
    QString card(const char* key) { return dash().cards.value(QString::fromLatin1(key))->value()->text(); }
    QTableView* tasks() { return dash().reminder_table; }
    QAbstractItemModel* task_cells() { return tasks()->model(); }
    QStringList task_row(int r) {
        QStringList texts;
        for (int c = 0; c < task_cells()->columnCount(); ++c) texts << task_cells()->index(r, c).data().toString();
        return texts;
    }
    // What a farmer's double click on a cell does.
    void double_click_task(int row, int column) {
        // The signal is emitted by hand, so the test needs neither a visible window nor a mouse
        // position.
        const QModelIndex cell = task_cells()->index(row, column);
        tasks()->setCurrentIndex(cell);
        emit tasks()->doubleClicked(cell);
    }
    // The total is also booked as farm_use with nothing realized, and the cow count and average
    // are fixed, so a test varies only the date and the litres.
    void insert_daily(const std::string& date, double total) {
        db().execute(
            "INSERT INTO milk_daily(event_date, total_milk, milking_cows, avg_per_cow, farm_use, realized, "
            "note, "
            "created_at, updated_at) VALUES (?, ?, 10, 0, ?, 0, '', ?, ?)",
            {date, total, total, Database::now(), Database::now()});
    }

    FarmConfig config_;
    testing::DialogAnswers answers;

  private:
    std::unique_ptr<MainWindow> window_;
};

TEST_F(DashboardTest, CardsAndHerdBarsCountTheActiveHerd) {
    insert_animal({.tag = "C-1", .milk_status = "milking", .repro_status = "pregnant"});
    insert_animal(
        {.tag = "C-2", .milk_status = "milking", .repro_status = "inseminated", .vet_control = true});
    insert_animal({.tag = "C-3", .milk_status = "dry", .repro_status = "pregnant"});
    insert_animal({.tag = "C-4", .milk_status = "milking", .is_disposed = true});
    insert_animal({.tag = "T-1", .animal_type = "calf", .repro_status = "open"});
    const auto odd = insert_animal({.tag = "B-1", .animal_type = "bull", .sex = "male"});
    db().execute("UPDATE animals SET problematic = 1 WHERE id = ?", {odd});
    insert_daily("2024-06-14", 300.0);
    insert_daily("2024-06-15", 412.34);

    // C-1, C-2 and C-3 count as cows: C-4 is disposed of, and the calf and the bull are other
    // kinds. The problems card counts C-2 for vet_control and B-1 for its problematic flag. The
    // milk card takes the total of 15 June alone, rounded to one decimal.
    EXPECT_EQ(card("cows"), QStringLiteral("3"));
    EXPECT_EQ(card("calves"), QStringLiteral("1"));
    EXPECT_EQ(card("milk"), QStringLiteral("412.3 л"));
    EXPECT_EQ(card("problems"), QStringLiteral("2"));
    std::vector<std::int64_t> values;
    for (const HerdBar& bar : dash().herd_chart->bars()) values.push_back(bar.value);
    // Milking are C-1 and C-2, pregnant C-1 and C-3, inseminated C-2, and under control C-2 and
    // B-1, so the bull counts in the last bar too.
    EXPECT_EQ(values, (std::vector<std::int64_t>{2, 2, 1, 2}));
    EXPECT_EQ(dash().herd_chart->bars()[2].label, QStringLiteral("Осеменённые"));
}

TEST_F(DashboardTest, AtStartOnlyTheHomePageHasReadTheRecords) {
    insert_animal({.tag = "C-1", .milk_status = "milking"});
    EXPECT_EQ(card("cows"), QStringLiteral("1"));
    auto* herd = qobject_cast<HerdPage*>(window().page("herd"));
    auto* milk = qobject_cast<MilkPage*>(window().page("milk"));
    ASSERT_TRUE(herd && milk);
    // The pages exist from the start but hold no records until they are opened. Opening the herd
    // page must not load the milk page along with it.
    EXPECT_EQ(herd->model()->rowCount(), 0);
    EXPECT_EQ(milk->control_form().cow->count(), 0);

    window().nav_button("herd")->click();
    EXPECT_EQ(herd->model()->rowCount(), 1);
    EXPECT_EQ(milk->control_form().cow->count(), 0);
    window().nav_button("milk")->click();
    EXPECT_EQ(milk->control_form().cow->count(), 1);
}

TEST_F(DashboardTest, NoMilkTodayShowsZeroAndTheChartTakesTheLatestSevenDaysInOrder) {
    // Totals run from 101 on the 1st to 109 on the 9th, so the latest seven begin on the 3rd. None
    // falls on today, the 15th, hence the zero on the card. The date built here works for
    // one-digit days only.
    for (int day = 1; day <= 9; ++day) insert_daily("2024-06-0" + std::to_string(day), 100.0 + day);
    EXPECT_EQ(card("milk"), QStringLiteral("0.0 л"));
    const auto& points = dash().milk_chart->points();
    ASSERT_EQ(points.size(), 7u);
    EXPECT_EQ(points.front().date, QStringLiteral("2024-06-03"));
    EXPECT_EQ(points.back().date, QStringLiteral("2024-06-09"));
    EXPECT_EQ(points.back().litres, 109.0);
}

TEST_F(DashboardTest, OnlyTasksDueTodayAreListed) {
    const auto watched = insert_animal({.tag = "C-7", .vet_control = true});
    insert_plan("Ящур", kToday);
    insert_plan("Бруцеллёз", "2024-06-14");  // overdue
    insert_plan("Сибирская язва", "2024-06-16");

    EXPECT_EQ(dash().reminder_count->text(), QStringLiteral("Задачи на сегодня · 2"));
    EXPECT_EQ(dash().reminder_stack->currentIndex(), 1);
    ASSERT_EQ(task_cells()->rowCount(), 2);
    EXPECT_EQ(task_row(0), (QStringList{"Провести вакцинацию", "Ящур", "15.06.2024", "Запланировано"}));
    EXPECT_EQ(task_row(1), (QStringList{"Проверить здоровье", "C-7", "15.06.2024", "Запланировано"}));
    for (int c = 0; c < 4; ++c) {
        // The animal id sits under Qt::UserRole in each of the four columns, so a row leads to its
        // animal from whichever cell is clicked. A vaccination belongs to no single animal and
        // leaves the role unset.
        EXPECT_FALSE(task_cells()->index(0, c).data(Qt::UserRole).isValid());
        EXPECT_EQ(task_cells()->index(1, c).data(Qt::UserRole).toLongLong(), watched);
        EXPECT_FALSE(task_cells()->flags(task_cells()->index(1, c)) & Qt::ItemIsEditable);
    }
}

TEST_F(DashboardTest, TasksShowTheProgramsWordsInTheInterfaceLanguageAndTheTagAsWritten) {
    insert_animal({.tag = "Бахор-7", .vet_control = true});
    // The language has to change before task_cells(), which builds the window from config_.
    set_runtime_language("kk");
    config_.language = "kk";
    const QAbstractItemModel* cells = task_cells();
    EXPECT_EQ(cells->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Оқиға"));
    EXPECT_EQ(cells->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Сырға / нысан"));
    EXPECT_EQ(task_row(0), (QStringList{"Денсаулығын тексеру", "Бахор-7", "15.06.2024", "Жоспарланған"}));
}

TEST_F(DashboardTest, WithNothingDueTheEmptyStateIsShown) {
    // An overdue plan is not due today, so the title carries no count and the stack stays on page
    // 0, the empty state.
    insert_plan("Бруцеллёз", "2024-06-14");
    EXPECT_EQ(dash().reminder_count->text(), QStringLiteral("Задачи на сегодня"));
    EXPECT_EQ(dash().reminder_stack->currentIndex(), 0);
    auto* hero = dash().reminder_stack->widget(0)->findChild<QLabel*>();
    ASSERT_NE(hero, nullptr);
    EXPECT_FALSE(hero->pixmap().isNull());

    // Tasks that fall due later appear at the next refresh; then they go again.
    insert_plan("Ящур", kToday);
    window().refresh_dashboard();
    EXPECT_EQ(dash().reminder_stack->currentIndex(), 1);
    db().execute("UPDATE vaccination_plans SET completed = 1");
    window().refresh_dashboard();
    EXPECT_EQ(dash().reminder_stack->currentIndex(), 0);
    EXPECT_EQ(task_cells()->rowCount(), 0);
}

TEST_F(DashboardTest, AVaccinationTaskOpensNothing) {
    insert_plan("Ящур", kToday);
    double_click_task(0, 1);
    EXPECT_EQ(answers.dialogs_run, 0);
}

TEST_F(DashboardTest, ATaskOpensTheCardAndOnlyTheHomePageIsRefreshedAfterIt) {
    const auto watched = insert_animal({.tag = "C-7", .vet_control = true});
    // Opening each page except home clears its stale mark, so a mark found at the end can only
    // come from what follows.
    for (int i = NAV_KEYS.size() - 1; i >= 1; --i) window().show_page(i, NAV_KEYS[i]);  // all read once
    // With another page in front, home cannot become current merely by being opened.
    window().show_page(1, "milk");
    answers.on_dialog = [&](QDialog& dialog) {
        EXPECT_NE(qobject_cast<AnimalCardDialog*>(&dialog), nullptr);
        EXPECT_EQ(dialog.parentWidget(), &window());
        // What an edit in the card would leave behind.
        db().execute("UPDATE animals SET vet_control = 0 WHERE id = ?", {watched});
        // The dialog reports Rejected although the record has changed: the dashboard has to read
        // again whatever the result is.
        return int(QDialog::Rejected);
    };
    double_click_task(0, 2);
    EXPECT_EQ(answers.dialogs_run, 1);
    EXPECT_EQ(dash().reminder_stack->currentIndex(), 0);
    for (const QString& key : NAV_KEYS) EXPECT_FALSE(window().is_stale(key)) << key.toStdString();
}

TEST_F(DashboardTest, SyncStatusIsAnEmptyLabelInTheStatusBarThatOutlivesARebuild) {
    QLabel* status = window().sync_status();
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->text().isEmpty());
    EXPECT_TRUE(window().statusBar()->isAncestorOf(status));
    window().build();  // a language change rebuilds the pages, not the status line
    // The same pointer means that whoever holds the label can go on writing to it after a rebuild.
    EXPECT_EQ(window().sync_status(), status);
}

TEST_F(DashboardTest, RefreshShowsItsTextsInTheInterfaceLanguage) {
    insert_animal({.tag = "C-7", .vet_control = true});
    set_runtime_language("kk");
    config_.language = "kk";
    EXPECT_EQ(dash().cards.value("cows")->title()->text(), QStringLiteral("Барлық сиыр"));
    EXPECT_EQ(task_row(0)[3], QStringLiteral("Жоспарланған"));
}

}  // namespace
}  // namespace korvella
