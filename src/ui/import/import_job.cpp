#include "ui/import/import_job.h"

#include <algorithm>
#include <optional>

#include "services/table_export.h"
#include "ui/common/widget_helpers.h"

namespace korvella {

namespace {

QString date_text(const std::optional<std::string>& iso) {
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
    std::vector<const Planned*> out;
    for (const auto& p : o.added) out.push_back(&p);
    for (const auto& p : o.updated) out.push_back(&p);
    std::stable_sort(out.begin(), out.end(),
                     [](const Planned* a, const Planned* b) { return a->line < b->line; });
    return out;
}

class HerdJob : public ImportJob {
  public:
    explicit HerdJob(const Database& db) : db_(db) {}
    const std::vector<ImportField>& fields() const override { return HerdImport::fields(); }
    bool offers_existing_choice() const override { return true; }
    void set_update_existing(bool update) override {
        update_ = update;
        if (import_) import_->set_existing(update ? ExistingTags::update : ExistingTags::skip);
    }
    void load(SheetTable table) override {
        import_.emplace(db_, std::move(table));
        set_update_existing(update_);
        outcome_.reset();
    }
    const SheetTable& table() const override { return import_->table(); }
    const ColumnMapping& mapping() const override { return import_->mapping(); }
    void set_mapping(ColumnMapping mapping) override { import_->set_mapping(std::move(mapping)); }

    ImportSummary preview() override {
        outcome_ = import_->preview();
        ImportSummary s;
        count_outcome(s, *outcome_);
        for (const char* h : {"Строка", "Бирка", "Категория", "Пол", "Дата рождения", "Порода", "Группа",
                              "Бирка матери", "Бирка отца"})
            s.row_headers << shown_text(QString::fromUtf8(h));
        for (const PlannedAnimal* p : written_rows(*outcome_)) {
            const AnimalInput& in = p->input;
            s.rows.push_back({QString::number(p->line), qt_text(in.tag), shown_text(label(in.animal_type)),
                              shown_text(label(in.sex)), date_text(in.birth_date), qt_text(in.breed),
                              qt_text(in.group_name), qt_text(in.mother_tag), qt_text(in.father_tag)});
        }
        return s;
    }
    std::size_t write() override {
        const HerdImportOutcome done = import_->write(*outcome_);
        return done.added.size() + done.updated.size();
    }

  private:
    static QString label(const std::string& code) { return qt_text(reporting::label_or_text(code)); }

    const Database& db_;
    std::optional<HerdImport> import_;
    std::optional<HerdImportOutcome> outcome_;
    bool update_ = false;
};

class MilkJob : public ImportJob {
  public:
    explicit MilkJob(const Database& db) : db_(db) {}
    const std::vector<ImportField>& fields() const override { return MilkImport::fields(); }
    void load(SheetTable table) override {
        import_.emplace(db_, std::move(table));
        outcome_.reset();
    }
    const SheetTable& table() const override { return import_->table(); }
    const ColumnMapping& mapping() const override { return import_->mapping(); }
    void set_mapping(ColumnMapping mapping) override { import_->set_mapping(std::move(mapping)); }

    ImportSummary preview() override {
        outcome_ = import_->preview();
        ImportSummary s;
        count_outcome(s, *outcome_);
        for (const char* h : {"Строка", "Бирка", "Дата", "Утро", "День", "Вечер", "Сутки", "Примечание"})
            s.row_headers << shown_text(QString::fromUtf8(h));
        for (const PlannedMilking* p : written_rows(*outcome_)) {
            const double total = p->daily_total.value_or(p->morning + p->midday + p->evening);
            s.rows.push_back({QString::number(p->line), qt_text(p->tag), date_text(p->event_date),
                              litres(p->morning), litres(p->midday), litres(p->evening), litres(total),
                              qt_text(p->note)});
        }
        return s;
    }
    std::size_t write() override {
        const MilkImportOutcome done = import_->write(*outcome_);
        return done.added.size() + done.updated.size();
    }

  private:
    const Database& db_;
    std::optional<MilkImport> import_;
    std::optional<MilkImportOutcome> outcome_;
};

}  // namespace

std::unique_ptr<ImportJob> herd_import_job(const Database& db) { return std::make_unique<HerdJob>(db); }
std::unique_ptr<ImportJob> milk_import_job(const Database& db) { return std::make_unique<MilkJob>(db); }

}  // namespace korvella
