/*
 * Checks the herd import end to end against a real database: text or a workbook becomes a
 * SheetTable, HerdImport sorts its rows into added, updated, skipped and refused, and the same
 * outcome is then handed back to write. The tests lean on that order, since write takes what
 * preview returned and compares it with the farm as it is now. Stored animals are compared as
 * joined text, so one string covers a whole card. The later tests cover header recognition, a
 * round trip through the export and a LibreOffice workbook.
 */
#include <gtest/gtest.h>

#include "core/atomic_file.h"
#include "domain/animals.h"
#include "services/herd_import.h"
#include "services/table_export.h"
#include "support/herd_fixture.h"
#include "support/source_tree.h"

namespace korvella {
namespace {

namespace fs = std::filesystem;

std::vector<int> lines_of(const std::vector<PlannedAnimal>& rows) {
    std::vector<int> out;
    for (const auto& r : rows) out.push_back(r.line);
    return out;
}

// Sets just tag, category and sex; the other fields keep their defaults until a test fills them
// in.
AnimalInput new_card(const std::string& tag, const std::string& type, const std::string& sex) {
    AnimalInput in;
    in.tag = tag;
    in.animal_type = type;
    in.sex = sex;
    return in;
}

// Flattens each refusal to "line tag: message", so one comparison checks position, tag and
// wording. A row without a tag gives "13 : ...", with nothing between the space and the colon.
std::vector<std::string> refusals(const HerdImportOutcome& o) {
    std::vector<std::string> out;
    for (const auto& r : o.refused) out.push_back(std::to_string(r.line) + " " + r.tag + ": " + r.message);
    return out;
}

class HerdImportTest : public testing::HerdTest {
  protected:
    // Goes through a real file so that the sheet reader takes part in the test. Calls within one
    // test overwrite the same herd.csv.
    SheetTable csv(const std::string& text) {
        const fs::path file = root() / "herd.csv";
        testing::write_text(file, text);
        return read_sheet(file);
    }
    // Joins thirteen columns with a bar after each, the last included; an unknown tag gives
    // "none". The tag itself is not in the text.
    std::string card(const std::string& tag) {
        const auto r = db().fetchone("SELECT * FROM animals WHERE tag = ?", {tag});
        if (!r) return "none";
        std::string out;
        // The expected strings in the tests depend on this order: a column added or moved here
        // shifts the bars in all of them.
        for (const char* c : {"animal_type", "sex", "birth_date", "breed", "herd_no", "group_name", "mother_tag",
                              "father_tag", "arrival_date", "source", "note", "milk_status", "repro_status"})
            out += r->text(c) + "|";
        return out;
    }
};

TEST_F(HerdImportTest, PreviewRefusesRowsWithTheServicesMessagesAndTheWriteAddsTheRestAtOnce) {
    insert_animal({.tag = "B-1", .animal_type = "bull", .sex = "male"});
    const std::string before = snapshot();
    // The headings mix languages on purpose, and so do the categories and sexes below. Dates come
    // day first, with a two-digit year, in ISO form and as a spreadsheet day number.
    HerdImport import(db(), csv("Tag;Санат;Пол;Туған күні;Порода;Мать;Отец\n"
                                "101;Корова;самка;01.02.2020;Голштинская;;\n"    // 2
                                "102;heifer;F;5.6.22;;101;B-1\n"                 // 3: mother earlier
                                "103;Тана;Урғочи;2023-07-08;;111;\n"             // 4: mother later
                                "104;Бык;самка;;;;\n"                            // 5
                                "105;cow;female;31.04.2020;;;\n"                 // 6
                                "101;cow;female;;;;\n"                           // 7
                                "106;Кошка;female;;;;\n"                         // 8
                                "107;calf;female;01.01.2030;;;\n"                // 9
                                "108;calf;male;;;B-1;\n"                         // 10
                                "109;calf;male;;;;101\n"                         // 11
                                "110;calf;male;;;;110\n"                         // 12
                                ";cow;female;;;;\n"                              // 13
                                "111;pregnant_heifer;ж;45000;;;\n"               // 14
                                ";;;;;;\n"));
    const HerdImportOutcome preview = import.preview();
    EXPECT_EQ(snapshot(), before) << "a preview writes nothing";
    EXPECT_EQ(lines_of(preview.added), (std::vector<int>{2, 3, 4, 14}));
    EXPECT_EQ(refusals(preview), (std::vector<std::string>{
                                     "5 104: Бык должен иметь мужской пол",
                                     "6 105: Дата не распознана: «31.04.2020»",
                                     "7 101: Бирка повторяется в файле: строка 2",
                                     "8 106: Неизвестная категория животного",
                                     "9 107: Дата рождения не может быть в будущем",
                                     "10 108: Бирка матери принадлежит животному мужского пола",
                                     "11 109: Бирка отца принадлежит животному женского пола",
                                     "12 110: Животное не может быть своим родителем",
                                     "13 : Номер бирки обязателен",
                                 }));

    // The refused rows do not hold back the good ones: write adds the same four lines that the
    // preview announced.
    const HerdImportOutcome written = import.write(preview);
    EXPECT_EQ(lines_of(written.added), lines_of(preview.added));
    // Four imported animals and the stored B-1.
    EXPECT_EQ(count("animals"), 5);
    // 01.02.2020 is read day first and stored as 2020-02-01. The cow also gets a milk status,
    // which stays empty for the heifers below.
    EXPECT_EQ(card("101"), "cow|female|2020-02-01|Голштинская||||||||milking|open|");
    EXPECT_EQ(card("102"), "heifer|female|2022-06-05||||101|B-1|||||open|");
    EXPECT_EQ(card("103"), "heifer|female|2023-07-08||||111||||||open|");
    // The day number 45000 becomes 2023-03-15, counted as spreadsheets count days.
    EXPECT_EQ(card("111"), "pregnant_heifer|female|2023-03-15||||||||||open|");
    // The import leaves one creation event per added animal, dated with the fixture's today. B-1
    // went in through the fixture and is not among the four.
    EXPECT_EQ(db().fetchone("SELECT COUNT(*) AS n FROM animal_history WHERE event_type = 'animal_created' AND "
                            "event_date = ?",
                            {std::string(kToday)})
                  ->integer("n"),
              4);
}

// Runs the same text twice, first with the default treatment of known tags and then with updating
// switched on. The sheet has no category column, which an existing card can do without and the new
// tag 300 cannot.
TEST_F(HerdImportTest, ExistingTagsAreSkippedOrTheirCardsUpdatedAsChosen) {
    const std::int64_t id = insert_animal({.tag = "100", .group_name = "A"});
    db().execute("UPDATE animals SET breed = 'Старая' WHERE id = ?", {id});
    insert_animal({.tag = "200", .is_disposed = true});
    const std::string text = "Бирка;Порода;Группа\n100;Новая;\n200;Новая;\n300;Симментал;Б\n";

    HerdImport skip(db(), csv(text));
    const HerdImportOutcome skipped = skip.preview();
    EXPECT_EQ(lines_of(skipped.skipped), (std::vector<int>{2, 3}));
    EXPECT_TRUE(skipped.added.empty());
    EXPECT_EQ(refusals(skipped), std::vector<std::string>{"4 300: Неизвестная категория животного"});

    HerdImport update(db(), csv(text));
    // The choice has to be made before preview, which sorts the rows by it.
    update.set_existing(ExistingTags::update);
    const HerdImportOutcome updated = update.preview();
    EXPECT_EQ(lines_of(updated.updated), std::vector<int>{2});
    EXPECT_EQ(refusals(updated), (std::vector<std::string>{"3 200: Карточку архивного животного нельзя изменять",
                                                           "4 300: Неизвестная категория животного"}));
    update.write(updated);
    EXPECT_EQ(card("100"), "cow|female||Новая||A|||||||open|") << "an empty cell keeps the stored group";
    // The history entry names the breed alone. The group cell was empty, so it counts as no change
    // and not as clearing the stored A.
    const auto entry = db().fetchone("SELECT details_json FROM animal_history WHERE animal_id = ? AND event_type = "
                                     "'animal_updated'",
                                     {id});
    ASSERT_TRUE(entry);
    // Compared as raw text, so the order of the keys and the spaces after colons are part of the
    // expectation.
    EXPECT_EQ(entry->text("details_json"), R"({"changes": {"breed": {"after": "Новая", "before": "Старая"}}})");
}

// Covers two ways for a write to fail after a good preview: the farm has changed since, or the
// database rejects a row halfway through. Both must leave the tables as they were.
TEST_F(HerdImportTest, NothingIsWrittenWhenTheFarmChangedOrAnyRowFailsAtTheWrite) {
    HerdImport import(db(), csv("Бирка;Категория;Пол\n101;cow;female\n102;cow;female\n103;bull;male\n"));
    const HerdImportOutcome preview = import.preview();
    ASSERT_EQ(preview.added.size(), 3u);

    // Takes one of the planned tags after the preview, so the plan no longer fits the farm. The
    // snapshot comes after this step, or the new card itself would show up as a difference.
    AnimalService(db()).add(new_card("102", "cow", "female"));
    const std::string before = snapshot();
    EXPECT_EQ(testing::refusal([&] { import.write(preview); }), IMPORT_CHANGED_MESSAGE);
    EXPECT_EQ(snapshot(), before);

    // Empties the farm again so that the old preview fits it once more; otherwise write would stop
    // at the changed farm and not reach the trigger. History goes first because its rows refer to
    // animals.
    db().execute("DELETE FROM animal_history");
    db().execute("DELETE FROM animals");
    // A failure of the store on the last row takes back the rows before it.
    db().execute("CREATE TRIGGER no_bulls BEFORE INSERT ON animals WHEN NEW.tag = '103' "
                 "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    EXPECT_THROW(import.write(preview), DatabaseError);
    // 101 and 102 come before the failing 103, so zero shows that their inserts were rolled back,
    // together with their history.
    EXPECT_EQ(count("animals"), 0);
    EXPECT_EQ(count("animal_history"), 0);
}

TEST_F(HerdImportTest, HeadersAreRecognisedInEveryLanguageAndTheMappingCanBeChanged) {
    struct Case {
        const char* header;
        const char* field;
    };
    // The order matters: a field goes to the first heading that names it, and later headings for
    // the same field stay unmapped. A null field marks a heading that belongs to no field.
    const std::vector<Case> cases = {
        {"Бирка", "tag"},           {"Инв. №", "tag"},         {"EAR TAG", "tag"},
        {"Сырға", "tag"},           {"Туған күні", "birth_date"}, {"Туғилган сана", "birth_date"},
        {"Санаи таваллуд", "birth_date"}, {"Туулган күнү", "birth_date"}, {"Date of birth", "birth_date"},
        {"дата рождения:", "birth_date"}, {"Онасининг биркаси", "mother_tag"}, {"Sire", "father_tag"},
        {"Пода рақами", "herd_no"}, {"Топ", "group_name"},     {"Зот", "breed"},
        {"animal_type", "animal_type"}, {"Жинс", "sex"},       {"Вес", nullptr},
    };
    std::vector<std::string> headers;
    for (const Case& c : cases) headers.push_back(c.header);
    // The mapping has one optional entry per column, holding an index into HerdImport::fields().
    const ColumnMapping m = guess_mapping(headers, HerdImport::fields());
    std::vector<bool> seen(HerdImport::fields().size(), false);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // True for a heading without a field and for one whose field an earlier case already took.
        // For example, "Инв. №" finds "Бирка" before it with the same tag field, so it must stay
        // unmapped. The comparison goes through std::string because the fields are C strings.
        if (!cases[i].field || [&] {
                for (std::size_t j = 0; j < i; ++j)
                    if (cases[j].field && std::string(cases[j].field) == cases[i].field) return true;
                return false;
            }()) {
            EXPECT_FALSE(m[i]) << cases[i].header << ": a field goes to the first column naming it";
            continue;
        }
        // Has to be fatal, since the next line dereferences the entry.
        ASSERT_TRUE(m[i]) << cases[i].header;
        EXPECT_EQ(HerdImport::fields()[*m[i]].key, cases[i].field) << cases[i].header;
    }

    HerdImport import(db(), csv("Номер;Вид;Кличка\n5;cow;Зорька\n"));
    // One entry per column, each a field index or nothing. Field 0 is the tag, which has no column
    // here, so the mapping is refused.
    EXPECT_EQ(testing::refusal([&] { import.set_mapping({std::nullopt, 1, std::nullopt}); }),
              "Выберите столбец для поля: Бирка");
    EXPECT_EQ(testing::refusal([&] { import.set_mapping({0, 0, std::nullopt}); }),
              "Поле выбрано для нескольких столбцов: Бирка");
    import.set_mapping({0, 1, 11});  // the name goes into the note
    // The preview works with the mapping set by hand. The row is still refused for its sex, which
    // none of the three headings supplies.
    const auto preview = import.preview();
    ASSERT_EQ(preview.refused.size(), 1u);
    EXPECT_EQ(preview.refused[0].message, "Неизвестный пол");
}

// Exports a small herd and imports it into an empty farm, where the register must come out the
// same. The cards hold values that are easily damaged on the way.
TEST_F(HerdImportTest, ExportedHerdImportsIntoAnEmptyFarmAsTheSameRegister) {
    const AnimalService animals(db());
    // The leading zeros must survive, so the tag cell has to travel as text and not as the number
    // 7.
    AnimalInput cow = new_card("007", "cow", "female");
    cow.birth_date = "2019-03-07";
    cow.breed = "Голштинская";
    cow.herd_no = "2";
    cow.group_name = "Дойные";
    // No animal with tag 1 exists, and the father B-9 is added later, so a parent's tag need not
    // belong to a stored animal.
    cow.mother_tag = "1";
    cow.father_tag = "B-9";
    // Contains the separator and the quote character of CSV, so it comes back whole only if the
    // cell is quoted and its quotes are escaped.
    cow.note = "хромает; \"левая\"";
    cow.arrival_date = "2020-01-10";
    cow.source = "Покупка";
    animals.add(cow);
    AnimalInput calf = new_card("10", "calf", "male");
    calf.birth_date = "2024-05-01";
    calf.mother_tag = "007";
    animals.add(calf);
    animals.add(new_card("9", "pregnant_heifer", "female"));
    AnimalInput bull = new_card("B-9", "bull", "male");
    // The same word is a code that the reports label as "Прочее". A note is free text and must
    // come back as "other" in either language.
    bull.note = "other";
    animals.add(bull);
    // Compares cards without ids, which depend on the order of insertion, and sorts by tag for the
    // same reason.
    const auto register_of = [](const Database& d) {
        std::string out;
        for (const Row& r : d.fetchall("SELECT * FROM animals ORDER BY tag"))
            for (const char* c : {"tag", "animal_type", "sex", "birth_date", "breed", "herd_no", "group_name",
                                  "mother_tag", "father_tag", "note", "arrival_date", "source", "milk_status",
                                  "repro_status"})
                out += r.text(c) + (std::string(c) == "repro_status" ? "\n" : "|");
        return out;
    };
    for (const SheetFormat format : {SheetFormat::xlsx, SheetFormat::csv})
        for (const char* language : {"ru", "kk"}) {
            const fs::path file = root() / export_file_name({"herd", language}, format);
            write_sheet(herd_sheet(db(), language), format, file);
            // Each pair of format and language gets its own database, such as empty-ru.xlsx.db. In
            // a shared one the second import would find the tags already there and skip them.
            const Database empty(root() / (std::string("empty-") + language + file.extension().string() + ".db"));
            HerdImport import(empty, read_sheet(file));
            const auto preview = import.preview();
            // The message after << is evaluated only when the check fails, so front() is not
            // called on an empty list.
            EXPECT_TRUE(preview.refused.empty()) << file << ": " << refusals(preview).front();
            import.write(preview);
            EXPECT_EQ(register_of(empty), register_of(db())) << file;
        }
}

// Reads a stored workbook from the source tree, so the sheet reader meets a file that this
// program's own export did not write.
TEST_F(HerdImportTest, AWorkbookSavedByLibreOfficeImports) {
    const fs::path file = testing::source_root() / "tests/services/data/herd_libreoffice.xlsx";
    HerdImport import(db(), read_sheet(file));
    const auto preview = import.preview();
    // Neither the day nor the month of 32.13.2020 exists. That row alone is refused, and the other
    // three are written.
    EXPECT_EQ(refusals(preview), (std::vector<std::string>{"5 K-4: Дата не распознана: «32.13.2020»"}));
    import.write(preview);
    EXPECT_EQ(card("K-1"), "cow|female|2019-04-12|Голштинская|1|Дойные|||2020-05-01|||milking|open|");
    EXPECT_EQ(card("K-2"), "heifer|female|2023-01-31|Симментал|1|Дойные|K-1||||тёлочка||open|");
    EXPECT_EQ(card("K-3"), "bull|male|2021-11-02|Симментал|2||||||||open|");
}

}  // namespace
}  // namespace korvella
