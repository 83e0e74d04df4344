/*
 * Checks the import of test-day milk records from a sheet. A CSV text is written to a file, read
 * back and passed to MilkImport, whose preview sorts the rows into added, updated and refused;
 * write then stores the outcome, and the table is compared as text. Animals and one earlier record
 * are set up beforehand, because the result of a row depends on what the farm already holds.
 */
#include <gtest/gtest.h>

#include "domain/milk.h"
#include "services/milk_import.h"
#include "support/herd_fixture.h"

namespace korvella {
namespace {

namespace fs = std::filesystem;

class MilkImportTest : public testing::HerdTest {
  protected:
    SheetTable csv(const std::string& text) {
        const fs::path file = root() / "test-day.csv";
        testing::write_text(file, text);
        return read_sheet(file);
    }
    // Prints the stored records as "tag date morning/midday/evening=total note", one per line,
    // sorted by tag and date so that the order of writing does not matter.
    std::string controls() {
        std::string out;
        for (const Row& r : db().fetchall("SELECT a.tag, m.* FROM milk_controls m JOIN animals a ON a.id = m.animal_id "
                                          "ORDER BY a.tag, m.event_date"))
            out += r.text("tag") + " " + r.text("event_date") + " " + r.text("morning") + "/" + r.text("midday") +
                   "/" + r.text("evening") + "=" + r.text("daily_total") + " " + r.text("note") + "\n";
        return out;
    }
};

TEST_F(MilkImportTest, TestDayFileGoesThroughControlMilkingAllOrNothing) {
    const std::int64_t cow = insert_animal({.tag = "101"});
    insert_animal({.tag = "102"});
    insert_animal({.tag = "H-1", .animal_type = "heifer"});
    insert_animal({.tag = "103", .is_disposed = true});
    MilkService(db()).control_milking(cow, "2024-06-01", 10, 0, 8);

    MilkImport import(db(), csv("Бирка;Дата;Утро;Вечер;Сутки;Примечание\n"
                                "101;01.06.2024;12,5;11;;повтор\n"  // 2: replaces the record of that day
                                "101;2024-06-02;10;9;;\n"           // 3
                                "102;02.06.2024;;;21.4;\n"          // 4: a ready total
                                "102;02.06.2024;1;1;;\n"            // 5
                                "H-1;02.06.2024;5;5;;\n"            // 6
                                "103;02.06.2024;5;5;;\n"            // 7
                                "999;02.06.2024;5;5;;\n"            // 8
                                "101;03.06.2024;10;;;\n"            // 9
                                "101;;10;10;;\n"                    // 10
                                "101;04.06.2024;десять;10;;\n"));   // 11
    // Taken after the earlier record was stored, so a difference could come only from the preview.
    const std::string before = snapshot();
    const MilkImportOutcome preview = import.preview();
    EXPECT_EQ(snapshot(), before);
    ASSERT_EQ(preview.updated.size(), 1u);
    EXPECT_EQ(preview.updated[0].line, 2);
    ASSERT_EQ(preview.added.size(), 2u);
    std::vector<std::string> refused;
    for (const auto& r : preview.refused) refused.push_back(std::to_string(r.line) + " " + r.message);
    EXPECT_EQ(refused, (std::vector<std::string>{
                           "5 Запись на эту дату повторяется в файле: строка 4",
                           "6 Контрольное доение доступно только коровам",
                           "7 Архивному животному нельзя записать доение",
                           "8 Животное с такой биркой не найдено",
                           "9 Укажите минимум два доения или готовую суточную сумму",
                           "10 Дата не указана",
                           "11 Значение не является числом: «десять»",
                       }));
    import.write(preview);
    // The old 10/0/8 is replaced: 12,5 with a decimal comma plus 11 gives 23.5. There is no midday
    // column, so midday is 0. For 102 the given total 21.4 is kept beside zero milkings, so a
    // stored total need not be the sum of its parts.
    EXPECT_EQ(controls(), "101 2024-06-01 12.5/0/11=23.5 повтор\n"
                          "101 2024-06-02 10/0/9=19 \n"
                          "102 2024-06-02 0/0/0=21.4 \n");
}

// The heading "День" is not taken for the date. Without a date column the preview fails as a
// whole, instead of refusing the rows one by one.
TEST_F(MilkImportTest, TagAndDateColumnsAreRequired) {
    MilkImport import(db(), csv("Корова;Утро;День\n101;1;2\n"));
    EXPECT_EQ(testing::refusal([&] { import.preview(); }), "Выберите столбец для поля: Дата");
}

}  // namespace
}  // namespace korvella
