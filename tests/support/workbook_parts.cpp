/*
 * Builds the XML parts of a small spreadsheet in memory, keyed by their path in the archive, and
 * packs such a map into a file. The two steps are separate, so a test can change, add or drop a
 * part before packing.
 */
#include "support/workbook_parts.h"

#include "core/atomic_file.h"
#include "services/backup_archive.h"

namespace korvella::testing {

namespace {
constexpr const char* kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
}  // namespace

// The arguments are inserted as raw XML without escaping, so the caller has to pass well-formed
// fragments.
std::map<std::string, std::string> workbook_parts(const std::string& sheet_data, const std::string& extra,
                                                  const std::string& shared_strings, const std::string& styles) {
    std::map<std::string, std::string> parts;
    parts["xl/workbook.xml"] = std::string("<?xml version=\"1.0\"?><workbook xmlns=\"") + kMain + "\" xmlns:r=\"" +
                               kRel + "\"><sheets><sheet name=\"Лист1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    // The id rId1 joins the sheet entry of the workbook to its file; the target is relative to the
    // xl folder.
    parts["xl/_rels/workbook.xml.rels"] =
        "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>";
    parts["xl/worksheets/sheet1.xml"] = std::string("<?xml version=\"1.0\"?><worksheet xmlns=\"") + kMain +
                                        "\"><sheetData>" + sheet_data + "</sheetData>" + extra + "</worksheet>";
    // Without shared strings the part is left out altogether rather than written empty; the same
    // goes for the styles.
    if (!shared_strings.empty())
        parts["xl/sharedStrings.xml"] = std::string("<?xml version=\"1.0\"?><sst xmlns=\"") + kMain + "\">" +
                                        shared_strings + "</sst>";
    if (!styles.empty())
        parts["xl/styles.xml"] =
            std::string("<?xml version=\"1.0\"?><styleSheet xmlns=\"") + kMain + "\">" + styles + "</styleSheet>";
    return parts;
}

void write_zip(const std::filesystem::path& file, const std::map<std::string, std::string>& parts) {
    backup_detail::ZipWriter zip;
    // The map is sorted by name, so members are added in the same order whatever order the parts
    // were set in.
    for (const auto& [name, bytes] : parts) zip.add_deflated(name.c_str(), bytes, 0);
    const LargeBytes packed = zip.finish();
    // The view only borrows the bytes, so the packed archive has to stay in a variable until the
    // write is over.
    atomic_write(file, std::string_view(packed.data(), packed.size()));
}

}  // namespace korvella::testing
