#pragma once

#include <QHash>
#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>
#include <string_view>
#include <vector>

class QDate;
class QDateEdit;
class QHBoxLayout;
class QScrollArea;
class QTableWidget;
class QTableWidgetItem;
class QVBoxLayout;
class QWidget;

namespace korvella {

class LabelTable;

// UTF-8 text of the layers below (constants, messages) as a QString.
QString qt_text(std::string_view text);

// The frame every page shares: its margins and its title on top. Returns the page's layout.
QVBoxLayout* titled_page_layout(QWidget* page, const QString& title);
// The same frame for a page that may be taller than the window: the page holds a scroll area and
// the returned layout is that of the content inside it, so the page scrolls instead of growing the
// window.
QVBoxLayout* scrolling_page_layout(QWidget* page, const QString& title);
// A scroll area around `content`, without frame, showing the background of what lies beneath.
QScrollArea* scroll_area(QWidget* content);
// The same frame with the title at the left of a row that the page fills with its buttons; the
// row holds the title and a stretch. The page's layout is page->layout().
QHBoxLayout* titled_page_row(QWidget* page, const QString& title);

// A date field with calendar pop-up showing dd.MM.yyyy, as wide as a date and no wider.
QDateEdit* date_field(const QDate& date, QWidget* parent = nullptr);
// The date of a field as "yyyy-MM-dd".
std::string field_date(const QDateEdit* field);

// A read-only, final cell (see mark_final) showing `text`; a date sorts as a date (SORT_KEY_ROLE).
QTableWidgetItem* table_cell(const QString& text);

// A read-only table that shows its rows in the order given: no alternating colours, no sorting.
QTableWidget* plain_table(const QStringList& headers, QWidget* parent = nullptr);
// Replaces the rows with screen updates suspended. A row may be shorter than the header.
void fill_plain_table(QTableWidget* table, const std::vector<QStringList>& rows);
// Replaces every cell of the table with read-only items, row by row; a row may be shorter than the
// header. Columns that size to their contents are measured once, after the fill. Leaves sorting as
// it finds it: the callers switch it off first. The cells are final (see mark_final): the caller
// hands the program's words over in the interface language and the farm's data as written.
void set_table_cells(QTableWidget* table, const std::vector<QStringList>& rows);

// A Russian text in the interface language. For texts a page sets after the window was
// translated (table cells, summaries); the translation of the window reaches only what exists.
QString shown_text(const QString& russian);

// The labels of a code table in the interface language, read once per fill.
class ShownLabels {
  public:
    explicit ShownLabels(const LabelTable& labels);
    // The label of `code`; the bare code when the table has none.
    QString operator()(std::string_view code) const;

  private:
    QHash<QString, QString> labels_;
};

// Runs one save of a page. A failure shows its message in a critical box titled `title` and
// returns false; nothing escapes to the event loop.
bool save_or_report(QWidget* parent, const QString& title, const std::function<void()>& save);

// Resizes a window to `wanted`, but never past the available area of its screen (a laptop's
// 1366 x 768 less the task bar), leaving room for the window frame.
void resize_within_screen(QWidget* window, const QSize& wanted);
// The size that call gives on a screen whose available area is `available`.
QSize size_within(const QSize& wanted, const QSize& available);

}  // namespace korvella
