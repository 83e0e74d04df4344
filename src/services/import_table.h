#pragma once

// What the imports of the herd register and of control milkings share: matching a file's columns
// to fields, reading cells as texts, dates and numbers, and running the rows through the domain
// services inside one transaction, either as a rehearsal that is rolled back (the preview) or for
// good.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data/database.h"
#include "domain/common.h"
#include "services/spreadsheet.h"

namespace korvella {

// A field a column can be mapped to: its key, its Russian label, and the header texts it is
// recognised by besides the label (more Russian ones and English; the label and the Russian
// texts are also recognised in every interface language).
struct ImportField {
    std::string key;
    std::string label;
    std::vector<std::string> russian;
    std::vector<std::string> english;
};

// For each column of the file, the index of the field it fills, or nothing.
using ColumnMapping = std::vector<std::optional<std::size_t>>;

// The fields recognised from the headers; each field is given to the first column that names it.
ColumnMapping guess_mapping(const std::vector<std::string>& headers, const std::vector<ImportField>& fields);

// Checks a mapping chosen by the user: one entry per column, each field at most once, and the
// `required` fields present. Throws DomainError.
void check_mapping(const ColumnMapping& mapping, std::size_t columns, const std::vector<ImportField>& fields,
                   const std::vector<std::size_t>& required);

// A row that will not be written: its line, its tag as written and the Russian reason.
struct ImportRefusal {
    int line = 0;
    std::string tag;
    std::string message;
};

// What an import would do or did with each row of the file. Planned holds a row's line.
template <class Planned>
struct ImportOutcome {
    std::vector<ImportRefusal> refused;
    std::vector<Planned> added;
    std::vector<Planned> updated;  // an existing record changed or replaced
    std::vector<Planned> skipped;  // an existing record left alone, as the user chose
};

// The mapped cells of one row, by field key.
class MappedRow {
  public:
    MappedRow(const SheetRow& row, const ColumnMapping& mapping, const std::vector<ImportField>& fields);
    int line() const { return line_; }
    // Nothing when no column is mapped to the field.
    const SheetCell* cell(const std::string& key) const;
    bool blank() const;

  private:
    int line_;
    std::vector<std::pair<std::string, const SheetCell*>> cells_;
};

// Code words as a file may write them: the code itself, its Russian label or an extra word, in
// any interface language, without regard to case.
class CodeWords {
  public:
    struct Entry {
        std::string code;
        std::string label;
        std::vector<std::string> extra;
    };
    explicit CodeWords(const std::vector<Entry>& entries);
    // The code a text names; an unknown text comes back trimmed, for the service to refuse.
    std::string code(const std::string& text) const;

  private:
    std::vector<std::pair<std::string, std::string>> keys_;  // match key -> code
};

// The text of a cell, trimmed; a number in its shortest form (a tag typed as the number 101 is "101").
std::string cell_text(const SheetCell* cell);
// The ISO date of a cell: a date cell, an Excel serial day number, or a text dd.mm.yyyy, d.m.yy or
// yyyy-mm-dd. Nothing for an empty cell; any other text throws DomainError.
std::optional<std::string> cell_date(const SheetCell* cell);
// A number cell, or a text with a decimal point or comma. Nothing for an empty cell; any other
// text throws DomainError.
std::optional<double> cell_number(const SheetCell* cell);

// Runs `work` in a savepoint of the caller's transaction. A DomainError undoes what `work` wrote
// and is returned as its message; other errors go through.
std::optional<std::string> refusal_in_savepoint(Connection& c, const std::function<void()>& work);

inline constexpr const char* IMPORT_CHANGED_MESSAGE =
    "Данные фермы изменились после проверки файла. Проверьте файл ещё раз";

// Runs `plan` in one transaction. Without `confirmed` it is a rehearsal: everything is rolled back
// and the outcome returned. With it the transaction commits only when the outcome is the confirmed
// one, row for row; otherwise nothing is written and DomainError(IMPORT_CHANGED_MESSAGE) is thrown.
template <class Planned>
ImportOutcome<Planned> run_import(const Database& db,
                                  const std::function<ImportOutcome<Planned>(Connection&)>& plan,
                                  const ImportOutcome<Planned>* confirmed) {
    struct Rehearsal {
        ImportOutcome<Planned> outcome;
    };
    const auto lines = [](const std::vector<Planned>& rows) {
        std::vector<int> out;
        for (const Planned& p : rows) out.push_back(p.line);
        return out;
    };
    try {
        return db.transaction([&](Connection& c) {
            ImportOutcome<Planned> outcome = plan(c);
            if (!confirmed) throw Rehearsal{std::move(outcome)};
            if (lines(outcome.added) != lines(confirmed->added) ||
                lines(outcome.updated) != lines(confirmed->updated) ||
                lines(outcome.skipped) != lines(confirmed->skipped))
                throw DomainError(IMPORT_CHANGED_MESSAGE);
            return outcome;
        });
    } catch (Rehearsal& r) {
        return std::move(r.outcome);
    }
}

// The file of one import, its column mapping and its preview and write; a kind of import says
// which fields it has, which of them a mapping needs, and how its rows are planned.
template <class Planned>
class SheetImport {
  public:
    const SheetTable& table() const { return table_; }
    // The columns recognised from the headers; the user may change it before the preview.
    const ColumnMapping& mapping() const { return mapping_; }
    // Throws DomainError for a mapping that does not fit (see check_mapping).
    void set_mapping(ColumnMapping mapping) {
        check(mapping);
        mapping_ = std::move(mapping);
    }

    // Every row as it would go, nothing written.
    ImportOutcome<Planned> preview() const { return run(nullptr); }
    // Writes the rows of `confirmed` (a preview's outcome) in one transaction; throws DomainError
    // and writes nothing when the farm changed so that the outcome would differ.
    ImportOutcome<Planned> write(const ImportOutcome<Planned>& confirmed) const { return run(&confirmed); }

  protected:
    SheetImport(const Database& db, SheetTable table, const std::vector<ImportField>& fields,
                std::vector<std::size_t> required)
        : db_(db),
          table_(std::move(table)),
          mapping_(guess_mapping(table_.headers, fields)),
          fields_(fields),
          required_(std::move(required)) {}
    virtual ~SheetImport() = default;

    // The outcome of every row, written through the caller's transaction.
    virtual ImportOutcome<Planned> plan(Connection& c) const = 0;

    const Database& db_;
    SheetTable table_;
    ColumnMapping mapping_;

  private:
    void check(const ColumnMapping& mapping) const {
        check_mapping(mapping, table_.headers.size(), fields_, required_);
    }
    ImportOutcome<Planned> run(const ImportOutcome<Planned>* confirmed) const {
        check(mapping_);
        return run_import<Planned>(db_, [this](Connection& c) { return plan(c); }, confirmed);
    }

    const std::vector<ImportField>& fields_;
    std::vector<std::size_t> required_;
};

}  // namespace korvella
