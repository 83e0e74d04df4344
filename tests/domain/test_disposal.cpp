/*
 * Tests how DisposalService moves an animal to the archive, with rows placed in the test database
 * by the HerdTest fixture. A successful disposal is followed through the three places it writes:
 * the disposals table, the animal row and the animal's history. Refused calls are compared with a
 * snapshot taken beforehand, which must not change. The last test passes an archived animal to the
 * reproduction and vet services, which have to turn it away too.
 */
#include <gtest/gtest.h>

#include <functional>

#include "domain/disposal.h"
#include "domain/reproduction.h"
#include "domain/vet.h"
#include "support/herd_fixture.h"

namespace korvella {
namespace {

using testing::AnimalRow;

using testing::refusal;

class DisposalTest : public testing::HerdTest {
  protected:
    DisposalService service() { return DisposalService(db()); }
    Row animal(std::int64_t id) { return AnimalService(db()).get(id); }

    // The row is inserted directly and not through AnimalService, so the animal starts without a
    // creation entry in its history. The herd, group and statuses are filled in so that a disposal
    // that reset one of them would be noticed.
    std::int64_t treated_cow(const std::string& tag) {
        AnimalRow row;
        row.tag = tag;
        row.herd_no = "2";
        row.group_name = "fresh";
        row.milk_status = "milking";
        row.repro_status = "inseminated";
        row.vet_control = true;
        return insert_animal(row);
    }
};

TEST_F(DisposalTest, SaleMovesTheAnimalToTheArchiveAndKeepsEverythingElse) {
    const std::int64_t id = treated_cow("S1");
    // The clock is set well after the event, so the date of leaving (1 June) and the time of entry
    // (20 June) cannot be mixed up unseen.
    pin("2024-06-20 08:30:00");
    // The date is given with single digits and must be stored as 2024-06-01. Reason and note have
    // outer spaces on purpose.
    const std::int64_t disposal = service().dispose(id, "2024-6-1", "sale", " old age ", " buyer: Karimov ");

    const auto row = db().fetchone("SELECT * FROM disposals WHERE id = ?", {disposal});
    ASSERT_TRUE(row);
    EXPECT_EQ(row->integer("animal_id"), id);
    EXPECT_EQ(row->text("event_date"), "2024-06-01");
    EXPECT_EQ(row->text("disposal_type"), "sale");
    // Reason and note are kept exactly as typed, unlike the text fields of the animal card, which
    // are trimmed.
    EXPECT_EQ(row->text("reason"), " old age ");
    EXPECT_EQ(row->text("note"), " buyer: Karimov ");
    EXPECT_EQ(row->text("created_at"), "2024-06-20 08:30:00");

    const Row cow = animal(id);
    EXPECT_EQ(cow.integer("is_disposed"), 1);
    // disposed_at takes the event date, while updated_at takes the clock.
    EXPECT_EQ(cow.text("disposed_at"), "2024-06-01");
    EXPECT_EQ(cow.text("updated_at"), "2024-06-20 08:30:00");
    EXPECT_EQ(cow.text("animal_type"), "cow");
    EXPECT_EQ(cow.text("milk_status"), "milking");
    EXPECT_EQ(cow.text("repro_status"), "inseminated");
    EXPECT_EQ(cow.text("herd_no"), "2");
    EXPECT_EQ(cow.text("group_name"), "fresh");
    EXPECT_EQ(cow.integer("vet_control"), 1);

    const auto entries = db().fetchall("SELECT * FROM animal_history WHERE animal_id = ?", {id});
    // Exactly one entry is expected, because the fixture's insert wrote none.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text("event_type"), "disposal");
    EXPECT_EQ(entries[0].text("event_date"), "2024-06-01");
    // Only the reason and the type go into the history. The note stays in the disposals row.
    EXPECT_EQ(entries[0].text("details_json"), R"({"reason": " old age ", "type": "sale"})");
}

TEST_F(DisposalTest, EveryDisposalTypeIsAccepted) {
    int n = 0;
    for (const char* type : {"death", "slaughter", "sale"}) {
        SCOPED_TRACE(type);
        // The counter gives K1, K2 and K3, so each type gets an animal of its own; a second
        // disposal of the same one would be refused.
        const std::int64_t id = treated_cow("K" + std::to_string(++n));
        service().dispose(id, "2024-06-01", type);
        EXPECT_EQ(animal(id).integer("is_disposed"), 1);
        EXPECT_EQ(db().fetchone("SELECT disposal_type FROM disposals WHERE animal_id = ?", {id})
                      ->text("disposal_type"),
                  type);
    }
}

TEST_F(DisposalTest, RefusalsInTheirOrderWriteNothing) {
    const std::int64_t id = treated_cow("R1");
    AnimalRow gone;
    gone.tag = "R2";
    gone.is_disposed = true;
    const std::int64_t archived = insert_animal(gone);
    // One service object serves all the cases. The lambdas hold it by reference, so it has to
    // outlive the list.
    auto s = service();
    // Double faults fix the order of the checks: the archive comes before the type, and the type
    // before the date, since "gift" with the date "bad" gives the type message. Type codes are
    // case-sensitive.
    const std::vector<testing::Refused> cases = {
        {"unknown id", [&] { s.dispose(9999, "2024-06-01", "sale"); }, "Животное не найдено"},
        {"archived, before the type", [&] { s.dispose(archived, "2024-06-01", ""); },
         "Животное уже находится в архиве"},
        {"empty type", [&] { s.dispose(id, "2024-06-01", ""); }, "Неизвестная причина выбытия"},
        {"unknown type, before the date", [&] { s.dispose(id, "bad", "gift"); },
         "Неизвестная причина выбытия"},
        {"type in capitals", [&] { s.dispose(id, "2024-06-01", "Sale"); }, "Неизвестная причина выбытия"},
    };
    expect_refused(cases);
    const std::string before = snapshot();
    // The inner handler reports a DomainError and swallows it, so the outer check fails too. Only
    // the date error, here for 30 February, passes through to EXPECT_THROW as invalid_argument.
    EXPECT_THROW(
        try { s.dispose(id, "2024-02-30", "death"); } catch (const DomainError&) {
            ADD_FAILURE() << "a herd rule instead of the date error";
        },
        std::invalid_argument);
    EXPECT_EQ(snapshot(), before);
}

TEST_F(DisposalTest, DisposingTwiceKeepsOneRow) {
    const std::int64_t id = treated_cow("D1");
    service().dispose(id, "2024-06-01", "death", "illness");
    const std::string before = snapshot();
    // Date and type both differ from the first disposal, so a second call that overwrote the row
    // instead of refusing would change the snapshot.
    EXPECT_EQ(refusal([&] { service().dispose(id, "2024-06-02", "sale"); }),
              "Животное уже находится в архиве");
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(count("disposals"), 1);
    EXPECT_EQ(animal(id).text("disposed_at"), "2024-06-01");
}

// The archive is one way: the other herd services refuse the animal afterwards.
TEST_F(DisposalTest, ArchivedAnimalTakesNoFurtherEvents) {
    const std::int64_t id = treated_cow("E1");
    service().dispose(id, "2024-06-01", "slaughter");
    // Taken after the disposal, so the comparison at the end covers only the three refused events.
    const std::string before = snapshot();
    EXPECT_EQ(refusal([&] { ReproductionService(db()).inseminate(id, "2024-06-02", "natural"); }),
              "Архивное животное нельзя использовать в воспроизводстве");
    EXPECT_EQ(refusal([&] { VetService(db()).treatment(id, "2024-06-02", "other", "x", {}); }),
              "Архивному животному нельзя добавить лечение");
    EXPECT_EQ(refusal([&] {
                  // Vaccination takes a list of animals, so a single archived id in it is enough
                  // to meet the refusal, which is worded for several animals.
                  VetService(db()).vaccination("2024-06-02", "FMD", "V", "", "", "individual",
                                               std::vector<std::int64_t>{id});
              }),
              "Архивных или неизвестных животных вакцинировать нельзя");
    EXPECT_EQ(snapshot(), before);
}

}  // namespace
}  // namespace korvella
