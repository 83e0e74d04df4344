/*
 * Plans the import of a herd sheet in two passes over its rows. The first drops blank rows,
 * refuses repeated tags, sets registered animals aside in skip mode and builds cards for the rest,
 * while a map of sexes by tag grows from the register and the sheet. The second checks parents
 * against that finished map and writes each card through AnimalService in its own savepoint. The
 * passes must stay apart, because a calf's row may stand above its mother's.
 */
#include "services/herd_import.h"

#include <algorithm>
#include <map>

#include "services/reporting.h"

namespace korvella {

namespace {

// The values are positions in the list of HerdImport::fields(), so both must keep one order: kSex
// is 2, and fields()[2] has the key "sex".
enum Field : std::size_t {
    kTag,
    kType,
    kSex,
    kBirth,
    kBreed,
    kHerd,
    kGroup,
    kMother,
    kFather,
    kArrival,
    kSource,
    kNote
};

// A word that matches no entry comes back from code() trimmed but otherwise as typed, so it
// reaches AnimalService unconverted.
const CodeWords& categories() {
    static const CodeWords words({
        {"cow", reporting::label_or_text("cow"), {"корова", "cow"}},
        {"heifer", reporting::label_or_text("heifer"), {"тёлочка", "телка", "heifer"}},
        {"pregnant_heifer", reporting::label_or_text("pregnant_heifer"), {"стельная тёлка", "pregnant heifer"}},
        {"bull", reporting::label_or_text("bull"), {"bull"}},
        {"fattening", reporting::label_or_text("fattening"), {"на откорме", "fattening"}},
        {"calf", reporting::label_or_text("calf"), {"теленок", "calf"}},
    });
    return words;
}

const CodeWords& sexes() {
    static const CodeWords words({
        {"female", reporting::label_or_text("female"), {"ж", "жен", "женский", "f", "female"}},
        {"male", reporting::label_or_text("male"), {"м", "муж", "мужской", "m", "male"}},
    });
    return words;
}

struct ParsedRow {
    int line = 0;
    AnimalInput input;
    // Points into the `stored` map of plan(), so that map must outlive the parsed rows. Null means
    // the row adds a new animal.
    const Row* existing = nullptr;
};

// The card of a row: a new animal from the row alone, or in update mode the stored card with the
// row's non-empty cells over it, so that a column left out of the file changes nothing.
AnimalInput card_of(const MappedRow& m, const Row* stored) {
    AnimalInput in;
    // Starting from the stored card also carries over photo_path, which has no column in the sheet
    // and would otherwise be blanked by the update.
    if (stored) {
        in.animal_type = stored->text("animal_type");
        in.sex = stored->text("sex");
        in.birth_date = stored->opt_text("birth_date");
        in.breed = stored->text("breed");
        in.herd_no = stored->text("herd_no");
        in.group_name = stored->text("group_name");
        in.mother_tag = stored->text("mother_tag");
        in.father_tag = stored->text("father_tag");
        in.note = stored->text("note");
        in.arrival_date = stored->opt_text("arrival_date");
        in.source = stored->text("source");
        in.photo_path = stored->text("photo_path");
    }
    const auto& f = HerdImport::fields();
    const auto text = [&](Field field, std::string& into) {
        const std::string t = cell_text(m.cell(f[field].key));
        if (!t.empty() || !stored) into = t;
    };
    // cell_date throws DomainError on a filled cell it cannot read, so a bad date refuses the row
    // instead of quietly keeping the stored one.
    const auto date = [&](Field field, std::optional<std::string>& into) {
        if (auto d = cell_date(m.cell(f[field].key)); d || !stored) into = d;
    };
    in.tag = cell_text(m.cell(f[kTag].key));
    text(kType, in.animal_type);
    // In update mode this may run on the stored code itself, which maps back to itself because
    // CodeWords lists each code among its own words.
    in.animal_type = categories().code(in.animal_type);
    text(kSex, in.sex);
    in.sex = sexes().code(in.sex);
    date(kBirth, in.birth_date);
    text(kBreed, in.breed);
    text(kHerd, in.herd_no);
    text(kGroup, in.group_name);
    text(kMother, in.mother_tag);
    text(kFather, in.father_tag);
    date(kArrival, in.arrival_date);
    text(kSource, in.source);
    text(kNote, in.note);
    return in;
}

// Parents may be named by tags of the register or of the file, earlier or later rows alike.
std::optional<std::string> parent_refusal(const AnimalInput& in, const std::map<std::string, std::string>& sex_of) {
    // A tag found nowhere gives an empty sex, which trips neither check below.
    const auto sex = [&](const std::string& tag) {
        const auto it = sex_of.find(tag);
        return it == sex_of.end() ? std::string() : it->second;
    };
    // The checks for emptiness matter: a row with neither its own tag nor a mother's would
    // otherwise count as its own parent.
    if ((!in.mother_tag.empty() && in.mother_tag == in.tag) || (!in.father_tag.empty() && in.father_tag == in.tag))
        return OWN_PARENT_MESSAGE;
    if (!in.mother_tag.empty() && sex(in.mother_tag) == "male") return MOTHER_NOT_FEMALE_MESSAGE;
    if (!in.father_tag.empty() && sex(in.father_tag) == "female") return FATHER_NOT_MALE_MESSAGE;
    return std::nullopt;
}

}  // namespace

const std::vector<ImportField>& HerdImport::fields() {
    static const std::vector<ImportField> list = {
        {"tag", "Бирка", {"Номер бирки", "Инв. №", "Инв №", "Инвентарный номер", "Номер", "№"}, {"Tag", "Ear tag", "ID"}},
        {"animal_type", "Категория", {"Вид", "Тип"}, {"Category", "Type"}},
        {"sex", "Пол", {}, {"Sex", "Gender"}},
        {"birth_date", "Дата рождения", {"Рождение", "Дата рожд"}, {"Birth date", "Date of birth", "Born", "DOB"}},
        {"breed", "Порода", {}, {"Breed"}},
        {"herd_no", "Номер стада", {"Стадо", "№ стада"}, {"Herd", "Herd number", "Herd no"}},
        {"group_name", "Группа", {}, {"Group"}},
        {"mother_tag", "Бирка матери", {"Мать", "Номер матери"}, {"Mother", "Mother tag", "Dam", "Dam tag"}},
        {"father_tag", "Бирка отца", {"Отец", "Номер отца"}, {"Father", "Father tag", "Sire", "Sire tag"}},
        {"arrival_date", "Дата поступления", {"Поступление", "Дата прибытия"}, {"Arrival date", "Arrival"}},
        {"source", "Источник", {"Происхождение"}, {"Source", "Origin"}},
        {"note", "Примечание", {"Заметка", "Комментарий"}, {"Note", "Notes", "Comment"}},
    };
    return list;
}

HerdImport::HerdImport(const Database& db, SheetTable table)
    : SheetImport(db, std::move(table), fields(), {kTag}) {}

HerdImportOutcome HerdImport::plan(Connection& c) const {
    HerdImportOutcome out;
    std::map<std::string, Row> stored;
    std::map<std::string, std::string> sex_of;
    // The sex is noted before the row is moved into `stored`, since the moved-from row can no
    // longer be read.
    for (Row& r : c.fetchall("SELECT * FROM animals")) {
        sex_of[r.text("tag")] = r.text("sex");
        stored.emplace(r.text("tag"), std::move(r));
    }

    std::vector<ParsedRow> parsed;
    std::map<std::string, int> first_line;
    for (const SheetRow& row : table_.rows) {
        const MappedRow m(row, mapping_, fields());
        if (m.blank()) continue;
        const std::string tag = cell_text(m.cell(fields()[kTag].key));
        if (!tag.empty()) {
            const auto [first, fresh] = first_line.emplace(tag, m.line());
            if (!fresh) {
                out.refused.push_back(
                    {m.line(), tag, "Бирка повторяется в файле: строка " + std::to_string(first->second)});
                continue;
            }
        }
        const auto found = stored.find(tag);
        const Row* existing = found == stored.end() ? nullptr : &found->second;
        if (existing && existing_ == ExistingTags::skip) {
            PlannedAnimal skipped{m.line(), {}};
            skipped.input.tag = tag;
            out.skipped.push_back(std::move(skipped));
            continue;
        }
        try {
            parsed.push_back({m.line(), card_of(m, existing), existing});
            // The sheet's sex replaces the register's, so parents are judged by the values being
            // imported. Rows whose card failed to build leave the map as it was.
            if (!tag.empty()) sex_of[tag] = parsed.back().input.sex;
        } catch (const DomainError& e) {
            out.refused.push_back({m.line(), tag, e.what()});
        }
    }

    const AnimalService animals(db_);
    for (ParsedRow& p : parsed) {
        std::optional<std::string> refusal = parent_refusal(p.input, sex_of);
        if (!refusal)
            refusal = refusal_in_savepoint(c, [&] {
                if (p.existing)
                    animals.update(c, p.existing->integer("id"), p.input);
                else
                    animals.add(c, p.input);
            });
        if (refusal)
            out.refused.push_back({p.line, p.input.tag, *refusal});
        else
            (p.existing ? out.updated : out.added).push_back({p.line, std::move(p.input)});
    }
    std::stable_sort(out.refused.begin(), out.refused.end(),
                     [](const ImportRefusal& a, const ImportRefusal& b) { return a.line < b.line; });
    return out;
}

}  // namespace korvella
