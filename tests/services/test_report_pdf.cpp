/*
 * Generates reports end to end and inspects the finished files: ReportService or write_report_pdf
 * writes a PDF, and the poppler command line tools read it back as text, properties and fonts. The
 * helpers at the top wrap those tools, and the fixture joins the herd database with a
 * configuration and a service built on demand. The tests cover layout, languages, fonts, the check
 * of the period and failed writes. pdftotext, pdfinfo and pdffonts must be installed, and the
 * expected stamps need a clock that stands at 12:00 on 15 June 2024.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <filesystem>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/paths.h"
#include "core/phrase_table.h"
#include "services/report_pdf.h"
#include "services/reporting.h"
#include "support/gui_application.h"
#include "support/herd_fixture.h"

namespace korvella {
namespace {

namespace fs = std::filesystem;
using testing::AnimalRow;

// Output of a poppler tool on a file; fails the test when the tool fails.
QString run_tool(const QString& tool, QStringList args) {
    QProcess p;
    p.start(tool, args);
    // Waits up to 60 seconds. A fatal ASSERT cannot be used in a function that returns a value, so
    // after a failure the caller still gets whatever was printed.
    EXPECT_TRUE(p.waitForFinished(60000)) << tool.toStdString();
    EXPECT_EQ(p.exitCode(), 0) << tool.toStdString() << ": " << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Page 0 means the whole document. A page number goes to both -f and -l, so that this page alone
// is converted, and the closing "-" sends the text to standard output for run_tool.
QString pdf_text(const fs::path& file, int page = 0) {
    QStringList args;
    if (page > 0) args << "-f" << QString::number(page) << "-l" << QString::number(page);
    args << QString::fromStdString(file.string()) << "-";
    return run_tool("pdftotext", args);
}

QString pdf_info(const fs::path& file, const QString& field) {
    const QString info = run_tool("pdfinfo", {QString::fromStdString(file.string())});
    // The field is pasted into the pattern unescaped, so it must hold no regex special characters.
    // Multiline mode makes ^ and $ match at line ends; an absent field gives an empty string.
    const QRegularExpression line("^" + field + ":\\s*(.*)$", QRegularExpression::MultilineOption);
    return line.match(info).captured(1).trimmed();
}

int page_count(const fs::path& file) { return pdf_info(file, "Pages").toInt(); }

bool landscape(const fs::path& file) {
    // "841.89 x 595.28 pts (A4)"
    const QStringList size = pdf_info(file, "Page size").split(' ');
    // The sample splits into 841.89 at index 0, "x" at 1 and 595.28 at 2, and 841.89 > 595.28
    // means landscape. With no size line the answer is false.
    return size.size() > 2 && size[0].toDouble() > size[2].toDouble();
}

QString q(const std::string& text) { return QString::fromStdString(text); }

class ReportPdfTest : public testing::HerdTest {
  protected:
    void SetUp() override {
        testing::ensure_gui_application();
        HerdTest::SetUp();
        config_.language = "ru";
        config_.farm_name = "Ферма «Рассвет»";
        config_.responsible_name = "Иванов И. И.";
    }

    ReportService& service() {
        // Built on first use, so a test can still set config_ beforehand, as the Kazakh one does
        // with the language.
        if (!service_) service_ = std::make_unique<ReportService>(db(), config_);
        return *service_;
    }
    fs::path out(const std::string& name) const { return root() / name; }

    void inseminations(int count, const std::string& date = "2024-03-10") {
        Connection c = db().connect();
        c.execute("BEGIN");
        for (int i = 0; i < count; ++i) {
            // For 150 rows the tags run from T1000 to T1149. Their equal length keeps one tag from
            // being found inside another when the text is searched.
            const std::string tag = "T" + std::to_string(1000 + i);
            const auto id = c.execute(
                "INSERT INTO animals(tag, animal_type, sex, created_at, updated_at) VALUES (?, 'cow', "
                "'female', ?, ?)",
                {tag, Database::now(), Database::now()});
            c.execute(
                "INSERT INTO inseminations(animal_id, event_date, method, inseminator, created_at) "
                "VALUES (?, ?, 'natural', 'Сидоров', ?)",
                {id, date, Database::now()});
        }
        c.execute("COMMIT");
    }

    FarmConfig config_;
    std::unique_ptr<ReportService> service_;
};

TEST_F(ReportPdfTest, MoreThanSixColumnsTurnThePageToLandscape) {
    struct Case {
        const char* type;
        bool landscape;
    };
    // The threshold lies between inseminations with six columns, still portrait, and milk with
    // seven. No records are needed, as an empty report has its headers too.
    const Case cases[] = {{"milk", true},           {"treatments", true}, {"problematic", true},
                          {"inseminations", false}, {"disposals", false}, {"reminders", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const fs::path file =
            service().generate(c.type, "2024-03-01", "2024-03-31", "", out(std::string(c.type) + ".pdf"));
        EXPECT_EQ(landscape(file), c.landscape);
    }
}

TEST_F(ReportPdfTest, EmptyPeriodGivesOnePageWithEveryPartOfTheStory) {
    const fs::path file = service().generate("milk", "2024-03-01", "2024-03-31", "", out("milk.pdf"));
    EXPECT_EQ(page_count(file), 1);
    const QString text = pdf_text(file);
    for (const char* part : {"Ферма «Рассвет»", "Молоко: 01.03.2024 - 31.03.2024",
                             "Нет данных за выбранный период.", "Общий удой за период: 0.0 л",
                             "Ответственный: Иванов И. И.", "Сформировано: 15.06.2024 12:00", "Страница 1/1"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(part))) << part << "\n" << text.toStdString();
    EXPECT_EQ(pdf_info(file, "Title"), "Молоко");
    EXPECT_EQ(pdf_info(file, "Creator"), "Korvella 305");
    // A PDF can hold its properties twice, in the info dictionary and in an XMP packet, so title
    // and creator are checked in both.
    const QString xmp = run_tool("pdfinfo", {"-meta", q(file.string())});
    EXPECT_TRUE(xmp.contains("<dc:creator><rdf:Seq><rdf:li>Korvella 305</rdf:li>")) << xmp.toStdString();
    EXPECT_TRUE(xmp.contains("<rdf:li xml:lang=\"x-default\">Молоко</rdf:li>")) << xmp.toStdString();
    const QString fonts = run_tool("pdffonts", {q(file.string())});
    EXPECT_TRUE(fonts.contains("DejaVuSans")) << fonts.toStdString();
    // A pdffonts row ends with three yes/no columns (embedded, subset, Unicode) and two object
    // numbers. The pattern needs all five, so its first "no" can match only the embedded column:
    // "no no yes 12 0" matches, "yes no yes 12 0" does not.
    EXPECT_FALSE(fonts.contains(
        QRegularExpression(" no +(yes|no) +(yes|no) +\\d+ +\\d+\\s*$", QRegularExpression::MultilineOption)))
        << "a font is not embedded:\n"
        << fonts.toStdString();
}

TEST_F(ReportPdfTest, SignatureFallsBackToTheResponsibleThenToABlank) {
    struct Case {
        const char* signature;
        const char* responsible;
        const char* line;
    };
    // An empty string counts as not given at both steps, so the last case ends in underscores.
    const Case cases[] = {{"Петров П. П.", "Иванов И. И.", "Ответственный: Петров П. П."},
                          {"", "Иванов И. И.", "Ответственный: Иванов И. И."},
                          {"", "", "Ответственный: ________________"}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The service exists from the second round on, so the last case holds only if the service
        // reads config_ at the time of the call and not from a copy made at construction.
        config_.responsible_name = c.responsible;
        const fs::path file = service().generate("dry_offs", "2024-03-01", "2024-03-31", c.signature,
                                                 out("sig" + std::to_string(++n) + ".pdf"));
        EXPECT_TRUE(pdf_text(file).contains(QString::fromUtf8(c.line)));
    }
}

TEST_F(ReportPdfTest, LongTableRepeatsItsHeaderAndCountsPagesOnEveryPage) {
    inseminations(150);
    const fs::path file = service().generate("inseminations", "2024-03-01", "2024-03-31", "", out("ins.pdf"));
    const int pages = page_count(file);
    // Three pages are the least that include one that is neither first nor last.
    ASSERT_GE(pages, 3);
    QString all;
    for (int page = 1; page <= pages; ++page) {
        SCOPED_TRACE(page);
        const QString text = pdf_text(file, page);
        EXPECT_TRUE(text.contains("Осеменатор")) << "header row missing";
        EXPECT_TRUE(text.contains(QString("Страница %1/%2").arg(page).arg(pages)));
        all += text;
    }
    // A count of exactly one shows that no row was lost or printed twice at a page break. The
    // newline ends the tag, which pdftotext is expected to put at the end of a line.
    for (int i = 0; i < 150; ++i) EXPECT_EQ(all.count(QString("T%1\n").arg(1000 + i)), 1) << i;
    EXPECT_EQ(all.count("Естественная"), 150);
    EXPECT_TRUE(pdf_text(file, pages).contains("Записей: 150"));
}

TEST_F(ReportPdfTest, RowTallerThanAPageContinuesOnTheNextPages) {
    const auto cow = insert_animal(AnimalRow{.tag = "5"});
    std::string note;
    // Makes one cell of 1500 numbered words, too tall for a page, so the row itself has to be
    // split. Finding the first and the last word then shows that neither end was cut off.
    for (int i = 0; i < 1500; ++i) note += "слово" + std::to_string(i) + " ";
    db().execute(
        "INSERT INTO dry_offs(animal_id, event_date, note, created_at) VALUES (?, '2024-03-05', ?, ?)",
        {cow, note, Database::now()});
    const fs::path file = service().generate("dry_offs", "2024-03-01", "2024-03-31", "", out("long.pdf"));
    const int pages = page_count(file);
    EXPECT_GE(pages, 2);
    QString all;
    for (int page = 1; page <= pages; ++page) all += pdf_text(file, page);
    EXPECT_TRUE(all.contains("слово0")) << all.left(200).toStdString();
    EXPECT_TRUE(all.contains("слово1499"));
    // Qt's arg replaces both %1 marks with the same number, which for three pages gives "Страница
    // 3/3", the footer of the last page.
    EXPECT_TRUE(all.contains(QString("Страница %1/%1").arg(pages)));
}

TEST_F(ReportPdfTest, OtherLanguagesTranslateTheTableButNotTheFarmNameOrTheNoDataSentence) {
    config_.language = "kk";
    const auto cow = insert_animal(AnimalRow{.tag = "Қ-12"});
    insert_treatment(cow, "2024-03-05", "2024-03-09", std::nullopt);
    const fs::path file =
        service().generate("treatments", "2024-03-01", "2024-03-31", "Әлиев Ұ.", out("kk.pdf"));
    const QString text = pdf_text(file);
    // The farm name, the tag and the signature are data and must appear as entered. "Прочее" is
    // the label of the code "other", which the treatment added by insert_treatment carries.
    for (const std::string& part :
         {std::string("Ферма «Рассвет»"), translate_text("kk", "Лечение") + ": 01.03.2024 - 31.03.2024",
          translate_text("kk", "Препараты"), translate_text("kk", "Прочее"), std::string("Қ-12"),
          translate_text("kk", "Ответственный") + ": Әлиев Ұ.", translate_text("kk", "Страница") + " 1/1"})
        EXPECT_TRUE(text.contains(q(part))) << part << "\n" << text.toStdString();
    EXPECT_FALSE(text.contains("Страница"));
    EXPECT_EQ(pdf_info(file, "Title"), q(translate_text("kk", "Лечение")));

    const fs::path empty = service().generate("milk", "2020-01-01", "2020-01-31", "", out("kk_empty.pdf"));
    EXPECT_TRUE(pdf_text(empty).contains("Нет данных за выбранный период."));
}

TEST_F(ReportPdfTest, EveryInterfaceAlphabetComesBackAsText) {
    PdfReport report;
    report.font_name = service().font_name();
    report.title = "Алфавиты";
    report.farm_name = "Ферма";
    report.period_line = "Алфавиты: 01.01.2024 - 31.01.2024";
    report.headers = {"Язык", "Буквы"};
    report.rows = {{"uz_cyrl", "ўқғҳ ЎҚҒҲ"},
                   {"kk", "әғқңөұүһі ӘҒҚҢӨҰҮҺІ"},
                   {"tg", "ғӣқӯҳҷ ҒӢҚӮҲҶ"},
                   {"ky", "ңөү ҢӨҮ"},
                   {"ru", "ёйщъ ЁЙЩЪ"}};
    write_report_pdf(report, out("abc.pdf"));
    const QString text = pdf_text(out("abc.pdf"));
    // Extraction relies on the font's map from glyphs to Unicode, so a letter without a proper
    // mapping would be missing here even if it looked right on the page.
    for (const auto& row : report.rows)
        EXPECT_TRUE(text.contains(q(row[1]))) << row[1] << "\n" << text.toStdString();
}

TEST_F(ReportPdfTest, PeriodIsCheckedBeforeAnythingIsWritten) {
    // The folder is removed first, so its absence after the refused calls shows that they stopped
    // before creating it.
    fs::remove_all(reports_dir());
    for (auto [start, end] : {std::pair{"2024-03-02", "2024-03-01"},
                              {"2024-02-30", "2024-03-01"},
                              {"2024-3-1", "2024-03-31"},
                              {"", "2024-03-01"}}) {
        SCOPED_TRACE(start);
        try {
            service().generate("milk", start, end);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "Период отчёта задан некорректно");
        }
    }
    EXPECT_THROW(service().generate("weekly", "2024-03-01", "2024-03-01"), std::invalid_argument);
    EXPECT_FALSE(fs::exists(reports_dir()));

    // Start and end may be the same day. Without a path the name is built from type, start, end
    // and time, so 12:00:00 gives 120000.
    const fs::path file = service().generate("milk", "2024-03-01", "2024-03-01");
    EXPECT_EQ(file, reports_dir() / "milk_2024-03-01_2024-03-01_120000.pdf");
    EXPECT_EQ(page_count(file), 1);
}

TEST_F(ReportPdfTest, GivenPathStillCreatesTheReportsFolder) {
    fs::remove_all(reports_dir());
    service().generate("milk", "2024-03-01", "2024-03-31", "", out("given.pdf"));
    EXPECT_TRUE(fs::is_directory(reports_dir()));
    EXPECT_TRUE(fs::exists(out("given.pdf")));
}

TEST_F(ReportPdfTest, WriteErrorReachesTheCallerAndLeavesNoPartialFile) {
    fs::create_directories(out("folder.pdf"));  // the target is taken by a folder
    testing::write_text(out("plain"), "x");     // a file where a folder should be
    std::vector<fs::path> targets = {out("folder.pdf"), out("plain") / "r.pdf"};
    // Root ignores permission bits, so the locked folder is tried for ordinary users alone. Read
    // and execute without write allow lookups inside it but no new file.
    if (geteuid() != 0) {
        fs::create_directories(out("locked"));
        fs::permissions(out("locked"), fs::perms::owner_read | fs::perms::owner_exec);
        targets.push_back(out("locked") / "r.pdf");
    }
    for (const fs::path& target : targets) {
        SCOPED_TRACE(target.string());
        try {
            service().generate("milk", "2024-03-01", "2024-03-31", "", target);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("Не удалось записать отчёт в файл " + target.string()),
                      std::string::npos)
                << e.what();
        }
        EXPECT_FALSE(fs::exists(fs::path(target.string() + ".tmp")));
        // folder.pdf is exempt because the folder itself was there from the start.
        EXPECT_TRUE(target == out("folder.pdf") || !fs::exists(target));
    }
    EXPECT_TRUE(fs::is_directory(out("folder.pdf")));
}

TEST_F(ReportPdfTest, FontIsTheFirstCandidateThatLoads) {
    const fs::path dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    ASSERT_TRUE(fs::exists(dejavu)) << "fonts-dejavu-core is missing";
    testing::write_text(out("broken.ttf"), "not a font");
    // A missing file and one that is not a font are skipped alike, and the third candidate is
    // registered as KorvellaFont. When no candidate loads, the name is Helvetica.
    EXPECT_EQ(register_font({out("missing.ttf"), out("broken.ttf"), dejavu}), "KorvellaFont");
    EXPECT_EQ(register_font({out("missing.ttf"), out("broken.ttf")}), "Helvetica");

    // The built-in name still prints Cyrillic: the system's substitute is embedded.
    PdfReport report;
    report.font_name = "Helvetica";
    report.title = "Отчёт";
    report.farm_name = "Ферма «Рассвет»";
    report.period_line = "Отёлы: 01.01.2024 - 31.01.2024";
    report.headers = {"Бирка"};
    report.rows = {{"Қ-12"}};
    write_report_pdf(report, out("helvetica.pdf"));
    const QString text = pdf_text(out("helvetica.pdf"));
    EXPECT_TRUE(text.contains("Ферма «Рассвет»"));
    EXPECT_TRUE(text.contains("Қ-12"));
    // Registers again from the default candidates, so that the trial lists above do not decide the
    // font for later tests in this process.
    register_font();
}

TEST_F(ReportPdfTest, FontCandidatesStartInTheWindowsFontsFolder) {
    auto env = [](const char* windir) {
        return [windir](const std::string& name) -> std::optional<std::string> {
            if (name == "WINDIR" && windir) return std::string(windir);
            return std::nullopt;
        };
    };
    const std::vector<fs::path> tail = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                        "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"};
    // The Windows fonts come first and the Linux ones after them. On Linux the first two paths are
    // normally missing, so the search moves on to DejaVu.
    auto expected = [&](const fs::path& windows) {
        std::vector<fs::path> list = {windows / "Fonts" / "arial.ttf", windows / "Fonts" / "segoeui.ttf"};
        list.insert(list.end(), tail.begin(), tail.end());
        return list;
    };
    EXPECT_EQ(font_candidates(env("D:/Win")), expected("D:/Win"));
    EXPECT_EQ(font_candidates(env(nullptr)), expected("C:/Windows"));
}

}  // namespace
}  // namespace korvella
