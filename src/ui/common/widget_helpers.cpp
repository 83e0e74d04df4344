/*
 * Builds the pieces that pages share: titled layouts, date fields, read-only tables, translated
 * labels, and guards for saving and window size. The layout functions take their margins from
 * page_frame and their title from page_title, so a change there reaches every frame built here.
 * Table text goes from the fill functions through set_table_cells to table_cell, which makes each
 * item. Translation uses the language that is current at the moment of the call.
 */
#include "ui/common/widget_helpers.h"

#include <QDateEdit>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>
#include <exception>

#include "constants.h"
#include "core/logging_setup.h"
#include "core/phrase_table.h"
#include "domain/common.h"
#include "ui/common/animal_ui.h"
#include "ui/common/dialogs.h"
#include "ui/common/runtime_translate.h"
#include "ui/common/table_look.h"

namespace korvella {
namespace {

QVBoxLayout* page_frame(QWidget* page) {
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(22, 18, 22, 18);
    return layout;
}

QLabel* page_title(const QString& title) {
    auto* label = new QLabel(title);
    label->setObjectName(QStringLiteral("PageTitle"));
    return label;
}

// Sorts by the key of table_look's cell order instead of the shown text.
class KeyedItem : public QTableWidgetItem {
  public:
    // The key is stored only when the text yields a valid one; other cells keep an empty role and
    // are compared with that.
    explicit KeyedItem(const QString& text) : QTableWidgetItem(text) {
        if (const QVariant key = date_sort_key(text); key.isValid()) setData(SORT_KEY_ROLE, key);
    }
    // Sorting a QTableWidget goes through this operator. Key and text of both cells are passed on,
    // since one column may hold cells with a key next to cells without one.
    bool operator<(const QTableWidgetItem& other) const override {
        return cell_less(data(SORT_KEY_ROLE), text(), other.data(SORT_KEY_ROLE), other.text());
    }
};

}  // namespace

QTableWidgetItem* table_cell(const QString& text) {
    auto* item = new KeyedItem(text);
    // Leaving out Qt::ItemIsEditable is what makes the cell read-only; it can still be selected.
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    mark_final(item);
    return item;
}

QString qt_text(std::string_view text) {
    // The length is passed along because a string_view need not end in a null character.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QVBoxLayout* titled_page_layout(QWidget* page, const QString& title) {
    QVBoxLayout* layout = page_frame(page);
    layout->addWidget(page_title(title));
    return layout;
}

QScrollArea* scroll_area(QWidget* content) {
    auto* scroll = new QScrollArea;
    // Named for the style sheet, which lets the page's own background show through.
    scroll->setObjectName(QStringLiteral("PageScroll"));
    content->setObjectName(QStringLiteral("PageScrollContent"));
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the content follow the width of the viewport; otherwise it would keep its own size when
    // the window is resized.
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    scroll->setWidget(content);
    return scroll;
}

QVBoxLayout* scrolling_page_layout(QWidget* page, const QString& title) {
    auto* outer = new QVBoxLayout(page);
    // The inner layout brings the margins of page_frame; margins here would add to them.
    outer->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget;
    outer->addWidget(scroll_area(content));
    return titled_page_layout(content, title);
}

QHBoxLayout* titled_page_row(QWidget* page, const QString& title) {
    auto* row = new QHBoxLayout;
    row->addWidget(page_title(title));
    // The stretch follows the title, so whatever a page appends to the row is pushed to the right
    // edge.
    row->addStretch(1);
    page_frame(page)->addLayout(row);
    return row;
}

QDateEdit* date_field(const QDate& date, QWidget* parent) {
    auto* field = new QDateEdit(date, parent);
    field->setCalendarPopup(true);
    field->setDisplayFormat(qt_text(DATE_DISPLAY_FORMAT));
    // A date is ten characters: the field keeps its own width in a wide form.
    field->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    field->setMinimumWidth(150);
    return field;
}

std::string field_date(const QDateEdit* field) { return iso_date(field->date()); }

QTableWidget* plain_table(const QStringList& headers, QWidget* parent) {
    QTableWidget* t = table(headers, parent);
    t->setAlternatingRowColors(false);
    return t;
}

void fill_plain_table(QTableWidget* t, const std::vector<QStringList>& rows) {
    // With sorting on, setting a cell in the sort column could move its row in mid-fill, and the
    // remaining cells would land in another row.
    t->setSortingEnabled(false);
    set_table_cells(t, rows);
}

void set_table_cells(QTableWidget* t, const std::vector<QStringList>& rows) {
    // A header sizing its columns to their contents measures them again for every cell set on a
    // shown table; the columns are measured once, when the fill is done.
    QHeaderView* header = t->horizontalHeader();
    // Setting one mode for the whole header overwrites the mode of each section, so they are saved
    // by column and put back after the fill.
    std::vector<QHeaderView::ResizeMode> modes;
    for (int c = 0; c < header->count(); ++c) modes.push_back(header->sectionResizeMode(c));
    header->setSectionResizeMode(QHeaderView::Fixed);
    t->setUpdatesEnabled(false);
    // Cells of the previous fill must not survive in columns a new row leaves out.
    t->clearContents();
    t->setRowCount(static_cast<int>(rows.size()));
    const int columns = t->columnCount();
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const QStringList& cells = rows[static_cast<std::size_t>(r)];
        // Cells beyond the last column are dropped, and a short row leaves the rest without an
        // item: with 5 columns and 3 cells, columns 3 and 4 stay empty.
        for (int c = 0; c < cells.size() && c < columns; ++c) {
            t->setItem(r, c, table_cell(cells[c]));
        }
    }
    for (int c = 0; c < header->count(); ++c)
        header->setSectionResizeMode(c, modes[static_cast<std::size_t>(c)]);
    fit_columns(t);
    // Updates resume only after the widths are set, so the fill is not painted in between.
    t->setUpdatesEnabled(true);
}

QString shown_text(const QString& russian) {
    return QString::fromStdString(translate_text(runtime_language(), russian.toStdString()));
}

ShownLabels::ShownLabels(const LabelTable& labels) {
    const std::string language = runtime_language();
    // The translation happens here, once; an object kept across a change of language goes on
    // giving the old labels.
    for (const auto& [code, label] : labels)
        labels_.insert(QString::fromStdString(code), QString::fromStdString(translate_text(language, label)));
}

QString ShownLabels::operator()(std::string_view code) const {
    const QString key = qt_text(code);
    return labels_.value(key, key);
}

bool save_or_report(QWidget* parent, const QString& title, const std::function<void()>& save) {
    try {
        save();
        return true;
    } catch (const DomainError& e) {
        dialogs::critical(parent, title, QString::fromUtf8(e.what()));
    } catch (const std::exception& e) {
        // Only this branch writes to the log; a DomainError is shown to the user and nothing more.
        log_error("A save of a page failed", &e);
        dialogs::critical(parent, title, QString::fromUtf8(e.what()));
    }
    return false;
}

QSize size_within(const QSize& wanted, const QSize& available) {
    // The frame is not known before the window is shown; a title bar and borders stay below this.
    const QSize room = available - QSize(16, 48);
    // For 1120 x 720 wanted on 1366 x 728 available, the room is 1350 x 680 and the result 1120 x
    // 680. The lower bound of 1 x 1 keeps the size positive when the available area is smaller
    // than the frame allowance.
    return wanted.boundedTo(room.expandedTo(QSize(1, 1)));
}

void resize_within_screen(QWidget* window, const QSize& wanted) {
    // Falls back to the primary screen; with no screen at all the wanted size is used as it is.
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    window->resize(screen ? size_within(wanted, screen->availableGeometry().size()) : wanted);
}

}  // namespace korvella
