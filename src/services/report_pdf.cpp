/*
 * Renders a report as an A4 PDF in two passes. Layout first breaks the titles, table and closing
 * lines into pages of placed pieces, measured against the PDF writer itself; the painting loop
 * then draws those pages one by one. The split is needed because the footer shows the total number
 * of pages, known only after layout. Placed pieces point to paragraphs owned by Layout, so it must
 * stay alive until painting ends. The font family is shared state: register_font sets it and
 * report_font reads it, so registration has to come before rendering with that font.
 */
#include "services/report_pdf.h"

#include <QBuffer>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <unordered_map>

#include "core/atomic_file.h"
#include "core/text.h"

namespace korvella {
namespace fs = std::filesystem;

namespace {

// Device units per inch: fine enough that metrics rounded to units do not show.
constexpr int kResolution = 1200;
// 1200 / 72 gives about 16.67 units per point, and 1200 / 25.4 about 47.24 units per millimetre.
// Positions and heights below are in these units.
constexpr double kUnitsPerPoint = kResolution / 72.0;
constexpr double kUnitsPerMm = kResolution / 25.4;

constexpr double pt(double points) { return points * kUnitsPerPoint; }
constexpr double mm(double millimetres) { return millimetres * kUnitsPerMm; }

constexpr int kMaxPortraitColumns = 6;
// The writer's own page margins are set to zero, so these are applied by Layout alone.
constexpr double kMarginLeft = mm(12), kMarginRight = mm(12), kMarginTop = mm(15), kMarginBottom = mm(17);
// The size is in points, as QFont expects, while the leading is already converted to device units.
// The body constants below follow the same split.
constexpr double kTitleSize = 18, kTitleLeading = pt(22);
constexpr double kBodySize = 8.5, kBodyLeading = pt(11);
// The footer's baseline lies 8 mm above the page edge, inside the 17 mm bottom margin that Layout
// keeps free.
constexpr double kFooterSize = 8, kFooterBaseline = mm(8);
constexpr double kCellPadding = pt(3);
constexpr double kGridWidth = pt(0.35);
const QColor kHeaderBackground(0xdb, 0xe4, 0xf0);
const QColor kHeaderText(0x11, 0x18, 0x27);
const QColor kGrid(0xaa, 0xb4, 0xc3);

// Family behind "KorvellaFont" once a file has been registered.
QString& registered_family() {
    // One string for the whole program, written by register_font and read by report_font.
    static QString family;
    return family;
}

// The family of a font file, loaded into the application once; empty when the file is no font.
QString load_font_file(const fs::path& file) {
    // Failures are remembered as well, with an empty family, so a file that could not be loaded is
    // not tried again while the program runs.
    static std::unordered_map<std::string, QString> loaded;
    const auto found = loaded.find(file.string());
    if (found != loaded.end()) return found->second;
    // Going through UTF-16 keeps non-ASCII characters in the path. A negative id means that Qt
    // could not load the file.
    const int id = QFontDatabase::addApplicationFont(QString::fromStdU16String(file.u16string()));
    const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    const QString family = families.isEmpty() ? QString() : families.front();
    loaded.emplace(file.string(), family);
    return family;
}

QString qtext(const std::string& text) {
    QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // A line break typed into a note starts a new line inside its cell.
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // QTextLayout breaks a line at U+2028 but not at a plain newline. Pairs of \r\n were reduced
    // first, so they leave no stray \r behind.
    s.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return s;
}

// One text laid out in lines of a fixed leading, each line centred in its leading.
class Paragraph {
  public:
    // The device is passed to the layout so that its metrics come out in the writer's units and
    // not in those of the screen.
    Paragraph(const QString& text, const QFont& font, const QPaintDevice* device, double width,
              double leading, Qt::Alignment alignment)
        : layout_(text, font, device), leading_(leading) {
        QTextOption option(alignment);
        // Breaking inside a word is the last resort for one wider than its column, which would
        // otherwise run into the next cell.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout_.setTextOption(option);
        // Keeps the shaped text after endLayout, since it is drawn later and possibly several
        // times.
        layout_.setCacheEnabled(true);
        layout_.beginLayout();
        for (QTextLine line = layout_.createLine(); line.isValid(); line = layout_.createLine()) {
            line.setLineWidth(width);
            // lineCount already includes the line just created, so its index is one less.
            const int index = layout_.lineCount() - 1;
            line.setPosition(QPointF(0, index * leading + (leading - line.height()) / 2));
        }
        layout_.endLayout();
    }

    // At least 1, so an empty text still takes up the height of one line.
    int lines() const { return std::max(1, layout_.lineCount()); }

    // Draws lines [first, first + count) with the first of them at `top_left`.
    void draw(QPainter& painter, QPointF top_left, int first, int count) const {
        const QPointF origin = top_left - QPointF(0, first * leading_);
        // count comes from the tallest cell of a row and may go past this paragraph. A cell of 2
        // lines in a part with first = 2 and count = 3 gets end = 2 and draws nothing.
        const int end = std::min(layout_.lineCount(), first + count);
        for (int i = first; i < end; ++i) layout_.lineAt(i).draw(&painter, origin);
    }

  private:
    QTextLayout layout_;
    double leading_;
};

// paragraph is borrowed from the Layout that placed it.
struct PlacedText {
    const Paragraph* paragraph;
    int first_line;
    int line_count;
    QPointF top_left;
};

// A table row, or the part of it that fits on a page.
struct PlacedRow {
    int row;  // -1 for the header row
    int first_line;
    int line_count;
    double top;
    double height;
};

// When rows is not empty, its first entry is the header; table() relies on this to tell whether a
// page holds data rows yet.
struct Page {
    std::vector<PlacedText> texts;
    std::vector<PlacedRow> rows;
};

// Lays the story out page by page before anything is painted.
class Layout {
  public:
    Layout(const PdfReport& report, const QPaintDevice* device, double page_width, double page_height)
        : report_(report),
          device_(device),
          left_(kMarginLeft),
          width_(page_width - kMarginLeft - kMarginRight),
          top_(kMarginTop),
          bottom_(page_height - kMarginBottom),
          title_font_(report_font(report.font_name, kTitleSize)),
          body_font_(report_font(report.font_name, kBodySize)) {
        // The placing methods write to pages_.back(), so one page has to exist from the start.
        pages_.emplace_back();
        y_ = top_;
    }

    // Call once: the pages are moved out at the end. The paragraphs and cell lists stay behind in
    // this object, because painting still needs them.
    std::vector<Page> run() {
        paragraph(report_.farm_name, title_font_, kTitleLeading, Qt::AlignHCenter);
        paragraph(report_.period_line, title_font_, kTitleLeading, Qt::AlignHCenter);
        space(mm(5));
        if (report_.rows.empty())
            paragraph(NO_DATA_TEXT, body_font_, kBodyLeading, Qt::AlignLeft);
        else
            table();
        space(mm(5));
        for (const auto& line : report_.summary) paragraph(line, body_font_, kBodyLeading, Qt::AlignLeft);
        space(mm(8));
        paragraph(report_.signature_line, body_font_, kBodyLeading, Qt::AlignLeft);
        paragraph(report_.generated_line, body_font_, kBodyLeading, Qt::AlignLeft);
        return std::move(pages_);
    }

    // Needs at least one header. In portrait 210 - 24 = 186 mm are usable, so six columns are 31
    // mm wide each.
    double column_width() const { return width_ / static_cast<double>(report_.headers.size()); }
    double left() const { return left_; }
    // A negative row means the header. Indexes are not checked, and painting asks for as many
    // cells as there are headers, so a data row must not be shorter than that.
    const Paragraph& cell(int row, std::size_t column) const {
        return *(row < 0 ? header_cells_[column] : row_cells_[static_cast<std::size_t>(row)][column]);
    }

  private:
    void new_page() {
        pages_.emplace_back();
        y_ = top_;
    }
    bool at_page_top() const { return y_ <= top_; }

    // A gap that reaches the bottom opens a new page, and the rest of it is dropped instead of
    // being carried over.
    void space(double height) {
        y_ += height;
        if (y_ >= bottom_) new_page();
    }

    void paragraph(const std::string& text, const QFont& font, double leading, Qt::Alignment alignment) {
        // Held by pointer so that its address stays the same when own_ grows; the placed pieces
        // refer to that address.
        own_.push_back(std::make_unique<Paragraph>(qtext(text), font, device_, width_, leading, alignment));
        const Paragraph* p = own_.back().get();
        int first = 0;
        while (first < p->lines()) {
            // Whole lines that still fit. An empty portrait page has 297 - 15 - 17 = 265 mm, which
            // gives 68 body lines of 11 pt.
            int fit = static_cast<int>((bottom_ - y_) / leading);
            if (fit < 1) {
                if (!at_page_top()) {
                    new_page();
                    continue;
                }
                // At the top of a page another page would bring no more room, so one line is
                // placed anyway; otherwise the loop would not end.
                fit = 1;
            }
            const int count = std::min(fit, p->lines() - first);
            pages_.back().texts.push_back({p, first, count, QPointF(left_, y_)});
            y_ += count * leading;
            first += count;
        }
    }

    // Cells are laid out once per distinct text: all columns have the same width.
    const Paragraph* cell_paragraph(const std::string& text) {
        auto it = cell_cache_.find(text);
        if (it == cell_cache_.end()) {
            auto p =
                std::make_unique<Paragraph>(qtext(text), body_font_, device_,
                                            column_width() - 2 * kCellPadding, kBodyLeading, Qt::AlignLeft);
            // The raw pointer is taken before ownership moves to own_. The object itself does not
            // move, so the cached pointer stays valid.
            it = cell_cache_.emplace(text, p.get()).first;
            own_.push_back(std::move(p));
        }
        return it->second;
    }

    // The cell with the most lines sets the height of the row.
    int row_lines(const std::vector<const Paragraph*>& cells) const {
        int lines = 1;
        for (const Paragraph* p : cells) lines = std::max(lines, p->lines());
        return lines;
    }

    static double row_height(int lines) { return lines * kBodyLeading + 2 * kCellPadding; }

    void place_row(int row, int first, int count) {
        const double height = row_height(count);
        pages_.back().rows.push_back({row, first, count, y_, height});
        y_ += height;
    }

    void table() {
        // All cells are laid out before the first row is placed, as a row's height depends on its
        // tallest cell.
        for (const auto& h : report_.headers) header_cells_.push_back(cell_paragraph(h));
        row_cells_.reserve(report_.rows.size());
        for (const auto& row : report_.rows) {
            std::vector<const Paragraph*> cells;
            cells.reserve(row.size());
            for (const auto& text : row) cells.push_back(cell_paragraph(text));
            row_cells_.push_back(std::move(cells));
        }
        const int header_lines = row_lines(header_cells_);
        const double header_height = row_height(header_lines);

        // The header never stands alone at the foot of a page.
        if (!at_page_top() && y_ + header_height + row_height(1) > bottom_) new_page();
        place_row(-1, 0, header_lines);
        for (std::size_t r = 0; r < row_cells_.size(); ++r) {
            const int lines = row_lines(row_cells_[r]);
            int first = 0;
            // Each pass either places a part of the row or opens one page. In portrait, with a
            // one-line header, a page takes 66 lines of a row, so 100 lines starting right below
            // the header of a full page become parts of 66 and 34.
            while (first < lines) {
                const int left = lines - first;
                int fit = static_cast<int>((bottom_ - y_ - 2 * kCellPadding) / kBodyLeading);
                const bool fresh = pages_.back().rows.size() == 1;  // only the header so far
                // A row that would fit whole on a new page is not split.
                if (fit < left && !fresh && row_height(left) <= bottom_ - top_ - header_height) fit = 0;
                // After the break the page holds the header alone, so fresh is true on the next
                // pass and this branch cannot repeat for the same part.
                if (fit < 1 && !fresh) {
                    new_page();
                    place_row(-1, 0, header_lines);
                    continue;
                }
                // left is at least 1 here, which keeps the bounds of clamp in order. The lower
                // bound makes the loop advance even when nothing fits on a fresh page.
                const int count = std::clamp(fit, 1, left);
                place_row(static_cast<int>(r), first, count);
                first += count;
            }
        }
    }

    // The report and the device are not copied and must outlive the layout.
    const PdfReport& report_;
    const QPaintDevice* device_;
    double left_, width_, top_, bottom_;
    QFont title_font_, body_font_;
    double y_ = 0;
    std::vector<Page> pages_;
    // Owns the paragraphs; the pages, the cache and the cell lists below hold plain pointers into
    // it.
    std::vector<std::unique_ptr<Paragraph>> own_;
    std::unordered_map<std::string, const Paragraph*> cell_cache_;
    std::vector<const Paragraph*> header_cells_;
    std::vector<std::vector<const Paragraph*>> row_cells_;
};

void paint_table(QPainter& painter, const Layout& layout, const std::vector<PlacedRow>& rows,
                 std::size_t columns) {
    // Pages without a part of the table have no rows, and the front() and back() calls below need
    // at least one.
    if (rows.empty()) return;
    const double left = layout.left();
    const double column = layout.column_width();
    const double right = left + column * static_cast<double>(columns);
    for (const PlacedRow& row : rows) {
        // The background is filled before the text and the grid are drawn, or it would cover them.
        if (row.row < 0) painter.fillRect(QRectF(left, row.top, right - left, row.height), kHeaderBackground);
        painter.setPen(row.row < 0 ? kHeaderText : QColor(Qt::black));
        for (std::size_t c = 0; c < columns; ++c) {
            const QPointF at(left + column * static_cast<double>(c) + kCellPadding, row.top + kCellPadding);
            layout.cell(row.row, c).draw(painter, at, row.first_line, row.line_count);
        }
    }
    // Rows on one page are contiguous, so the grid is one line per boundary.
    painter.setPen(QPen(kGrid, kGridWidth));
    const double top = rows.front().top;
    const double bottom = rows.back().top + rows.back().height;
    for (const PlacedRow& row : rows) painter.drawLine(QLineF(left, row.top, right, row.top));
    painter.drawLine(QLineF(left, bottom, right, bottom));
    // Runs to columns inclusive, because six columns have seven vertical edges.
    for (std::size_t c = 0; c <= columns; ++c) {
        const double x = left + column * static_cast<double>(c);
        painter.drawLine(QLineF(x, top, x, bottom));
    }
}

// Title and author as XMP, where viewers read the author of a document.
QByteArray xmp_metadata(const std::string& title) {
    // Escaping keeps characters such as < and & in the title from breaking the XML. Both values go
    // into one arg() call, so a "%2" inside the title is not taken for the second placeholder.
    const QString xml =
        QStringLiteral(
            "<?xpacket begin=\"\xFEFF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
            "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
            "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
            "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
            "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">%1</rdf:li></rdf:Alt></dc:title>\n"
            "<dc:creator><rdf:Seq><rdf:li>%2</rdf:li></rdf:Seq></dc:creator>\n"
            "</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>")
            .arg(QString::fromStdString(title).toHtmlEscaped(), QString::fromLatin1(REPORT_AUTHOR));
    return xml.toUtf8();
}

}  // namespace

// The order is the order of preference: register_font takes the first file that loads. An unset or
// empty WINDIR falls back to C:/Windows.
std::vector<fs::path> font_candidates(const EnvLookup& env) {
    const auto windir = env("WINDIR");
    const fs::path fonts =
        fs::path(windir && !windir->empty() ? *windir : std::string("C:/Windows")) / "Fonts";
    return {fonts / "arial.ttf", fonts / "segoeui.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
            "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"};
}

std::string register_font() { return register_font(font_candidates()); }

std::string register_font(const std::vector<fs::path>& candidates) {
    for (const fs::path& file : candidates) {
        std::error_code ec;
        // The error_code overload reports an unreadable path as "not a file" instead of throwing,
        // so the search goes on.
        if (!fs::is_regular_file(file, ec)) continue;
        const QString family = load_font_file(file);
        if (family.isEmpty()) continue;
        // Replaces the family of an earlier registration. When no candidate loads, that earlier
        // family is left as it was and the fallback name is returned.
        registered_family() = family;
        return REPORT_FONT_NAME;
    }
    return FALLBACK_FONT_NAME;
}

// REPORT_FONT_NAME is an alias and is replaced by the registered family. Other names, or the alias
// without a registration, go to Qt as they are, and the style hint steers its substitution toward
// a sans-serif font.
QFont report_font(const std::string& font_name, double point_size) {
    const bool registered = font_name == REPORT_FONT_NAME && !registered_family().isEmpty();
    QFont font(registered ? registered_family() : QString::fromStdString(font_name));
    font.setPointSizeF(point_size);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

NumberedCanvas::NumberedCanvas(QPdfWriter& writer, QPainter& painter, int total_pages,
                               const std::string& font_name, const std::string& page_label)
    : writer_(writer),
      painter_(painter),
      total_(total_pages),
      font_(report_font(font_name, kFooterSize)),
      label_(QString::fromStdString(page_label)) {}

// Starts the new PDF page and counts it in one step, so the footer's number stays in line with the
// page being painted.
void NumberedCanvas::next_page() {
    writer_.newPage();
    ++number_;
}

// The painter is shared with the page content, so save and restore keep the footer's font and pen
// from leaking into it.
void NumberedCanvas::draw_footer() {
    painter_.save();
    painter_.setFont(font_);
    painter_.setPen(Qt::black);
    const QString text =
        label_ + QLatin1Char(' ') + QString::number(number_) + QLatin1Char('/') + QString::number(total_);
    // Measured against the writer, so the width is in the same units as the page. On a page 9900
    // units wide, a text of 900 starts at 4500.
    const double width = QFontMetricsF(font_, &writer_).horizontalAdvance(text);
    const double page_width = writer_.width();
    painter_.drawText(QPointF((page_width - width) / 2, writer_.height() - kFooterBaseline), text);
    painter_.restore();
}

QByteArray render_report_pdf(const PdfReport& report) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner block destroys the writer before the buffer is closed and the bytes are
        // returned.
        QPdfWriter writer(&buffer);
        // Resolution and page layout have to be set before Layout is built, because it takes the
        // page size in device units from the writer.
        writer.setResolution(kResolution);
        // Six columns still fit in portrait; the seventh turns the page.
        const bool landscape = report.headers.size() > kMaxPortraitColumns;
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4),
                                         landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                                         QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
        writer.setTitle(QString::fromStdString(report.title));
        writer.setCreator(QString::fromLatin1(REPORT_AUTHOR));
        // Qt 6.4's writer has no author field: the author goes into the document's XMP metadata.
        writer.setDocumentXmpMetadata(xmp_metadata(report.title));

        Layout layout(report, &writer, writer.width(), writer.height());
        const std::vector<Page> pages = layout.run();

        QPainter painter;
        // begin fails when the writer cannot start the document; without the check, the drawing
        // calls would have no effect.
        if (!painter.begin(&writer)) throw std::runtime_error("Не удалось начать документ PDF");
        NumberedCanvas canvas(writer, painter, static_cast<int>(pages.size()), report.font_name,
                              report.page_label);
        for (std::size_t i = 0; i < pages.size(); ++i) {
            // The writer is already on its first page after begin, so a new one is needed from the
            // second on.
            if (i > 0) canvas.next_page();
            painter.setPen(Qt::black);
            for (const PlacedText& t : pages[i].texts)
                t.paragraph->draw(painter, t.top_left, t.first_line, t.line_count);
            paint_table(painter, layout, pages[i].rows, report.headers.size());
            canvas.draw_footer();
        }
        painter.end();
    }
    buffer.close();
    return bytes;
}

void write_report_pdf(const PdfReport& report, const fs::path& target) {
    // The document is rendered in full before the target is touched, so a rendering error leaves
    // an existing file unchanged. It also propagates as it is, since only errors from writing get
    // the path added.
    const QByteArray bytes = render_report_pdf(report);
    try {
        atomic_write(target, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    } catch (const std::exception& e) {
        throw std::runtime_error("Не удалось записать отчёт в файл " + utf8_path(target) + "\n" + e.what());
    }
}

}  // namespace korvella
