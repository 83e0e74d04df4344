/*
 * Takes a sheet through the steps of an import: load, map the columns, preview, write. TypedJob
 * runs these steps for both kinds, while HerdJob and MilkJob supply the headings and the texts of
 * a row. load() has to come first, as the table, the mapping and the preview all live in import_.
 * write() passes on the outcome stored by the last preview(), so a preview has to follow each load
 * and each change of the mapping.
 */
#include "ui/import/import_job.h"

#include <algorithm>
#include <optional>

#include "services/table_export.h"
#include "ui/common/widget_helpers.h"

namespace korvella {

namespace {

QString date_text(const std::optional<std::string>& iso) {
    // A missing date gives an empty text; a present one reads as it would in a sheet cell.
    return iso ? QString::fromStdString(SheetCell::of_date(*iso).shown()) : QString();
}

QString litres(double v) { return QString::number(v, 'f', 1); }

template <class Planned>
void count_outcome(ImportSummary& s, const ImportOutcome<Planned>& o) {
    s.added = o.added.size();
    s.updated = o.updated.size();
    s.skipped = o.skipped.size();
    s.refused = o.refused;
}

// Added and updated rows merged back into the order of the file.
template <class Planned>
std::vector<const Planned*> written_rows(const ImportOutcome<Planned>& o) {
    // These point into the outcome, so they are valid only while it lives unchanged.
    std::vector<const Planned*> out;
    for (const auto& p : o.added) out.push_back(&p);
    for (const auto& p : o.updated) out.push_back(&p);
    std::stable_sort(out.begin(), out.end(),
                     [](const Planned* a, const Planned* b) { return a->line < b->line; });
    return out;
}

// What both kinds of import share: the service behind the job and the outcome of its last preview.
// A kind names its table's columns and the texts of one written row.
template <class Import, class Planned>
class TypedJob : public ImportJob {
  public:
    explicit TypedJob(const Database& db) : db_(db) {}
    const std::vector<ImportField>& fields() const override { return Import::fields(); }
    void load(SheetTable table) override {
        import_.emplace(db_, std::move(table));
        // Has to follow emplace(), since an override sets its options on import_.
        loaded();
        // The old outcome belongs to the table loaded before.
        outcome_.reset();
    }
    const SheetTable& table() const override { return import_->table(); }
    const ColumnMapping& mapping() const override { return import_->mapping(); }
    void set_mapping(ColumnMapping mapping) override { import_->set_mapping(std::move(mapping)); }

    ImportSummary preview() override {
        // Stored before the rows are listed, because written_rows() points into it and write()
        // uses it again.
        outcome_ = import_->preview();
        ImportSummary s;
        count_outcome(s, *outcome_);
        for (const char* h : headers()) s.row_headers << shown_text(QString::fromUtf8(h));
        for (const Planned* p : written_rows(*outcome_)) s.rows.push_back(row_texts(*p));
        return s;
    }
    std::size_t write() override {
        const ImportOutcome<Planned> done = import_->write(*outcome_);
        // Counted from the result of the write itself, not from the numbers of the preview.
        return done.added.size() + done.updated.size();
    }

  protected:
    // Called with a freshly loaded import, before its first preview.
    virtual void loaded() {}
    virtual std::vector<const char*> headers() const = 0;
    virtual QStringList row_texts(const Planned& p) const = 0;

    std::optional<Import> import_;

  private:
    // Held by reference, so the database has to outlive the job.
    const Database& db_;
    std::optional<ImportOutcome<Planned>> outcome_;
};

class HerdJob : public TypedJob<HerdImport, PlannedAnimal> {
  public:
    using TypedJob::TypedJob;
    bool offers_existing_choice() const override { return true; }
    void set_update_existing(bool update) override {
        // The choice may be made before a file is loaded: it is remembered here, and loaded()
        // applies it to each new import.
        update_ = update;
        if (import_) import_->set_existing(update ? ExistingTags::update : ExistingTags::skip);
    }

  private:
    void loaded() override { set_update_existing(update_); }
    std::vector<const char*> headers() const override {
        // The order has to match row_texts(): nine headings for nine texts.
        return {"Строка", "Бирка",  "Категория",    "Пол",       "Дата рождения",
                "Порода", "Группа", "Бирка матери", "Бирка отца"};
    }
    QStringList row_texts(const PlannedAnimal& p) const override {
        const AnimalInput& in = p.input;
        return {QString::number(p.line),   qt_text(in.tag),          shown_text(label(in.animal_type)),
                shown_text(label(in.sex)), date_text(in.birth_date), qt_text(in.breed),
                qt_text(in.group_name),    qt_text(in.mother_tag),   qt_text(in.father_tag)};
    }
    static QString label(const std::string& code) { return qt_text(reporting::label_or_text(code)); }

    bool update_ = false;
};

class MilkJob : public TypedJob<MilkImport, PlannedMilking> {
  public:
    using TypedJob::TypedJob;

  private:
    std::vector<const char*> headers() const override {
        return {"Строка", "Бирка", "Дата", "Утро", "День", "Вечер", "Сутки", "Примечание"};
    }
    QStringList row_texts(const PlannedMilking& p) const override {
        // A given daily total wins over the sum of the milkings. Without one, 10.5, 6.0 and 8.5
        // litres show as 25.0.
        const double total = p.daily_total.value_or(p.morning + p.midday + p.evening);
        return {QString::number(p.line), qt_text(p.tag),    date_text(p.event_date), litres(p.morning),
                litres(p.midday),        litres(p.evening), litres(total),           qt_text(p.note)};
    }
};

}  // namespace

std::unique_ptr<ImportJob> herd_import_job(const Database& db) { return std::make_unique<HerdJob>(db); }
std::unique_ptr<ImportJob> milk_import_job(const Database& db) { return std::make_unique<MilkJob>(db); }

}  // namespace korvella
