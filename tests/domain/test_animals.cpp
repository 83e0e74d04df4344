/*
 * Checks how animals are added, changed, looked up and listed through AnimalService, together with
 * the history rows and photo files that go with them. Tests start from a valid card, alter what
 * they are about and read the result back from the store. Refusal tests compare snapshot() before
 * and after, so a refused call that leaves a trace in the store fails, and several also look for
 * stray files in the photos folder. Expected times rest on a clock that stands at 2024-06-15
 * 12:00:00 until pin() moves it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>

#include "core/paths.h"
#include "domain/animals.h"
#include "domain/reproduction.h"
#include "support/herd_fixture.h"

namespace korvella {
namespace {

namespace fs = std::filesystem;
using testing::HerdTest;

// The defaults make a card that passes the rules, so a test that alters one field breaks one rule.
// Callers that pass another category must pick a sex that fits it, since a bull with the default
// "female" is refused.
AnimalInput card(const std::string& tag, const std::string& type = "cow", const std::string& sex = "female") {
    AnimalInput in;
    in.tag = tag;
    in.animal_type = type;
    in.sex = sex;
    return in;
}

// A folder that does not exist yet counts as holding no photos; directory_iterator would throw on
// it. The listing is not recursive, and a sub-folder counts as one entry.
std::vector<fs::path> photo_files() {
    std::vector<fs::path> out;
    if (!fs::exists(photos_dir())) return out;
    for (const auto& e : fs::directory_iterator(photos_dir())) out.push_back(e.path());
    return out;
}

class AnimalsTest : public HerdTest {
  protected:
    // Builds a new service on each call, so what one call leaves for the next is in the store and
    // not in the service object.
    AnimalService animals() { return AnimalService(db()); }

    std::vector<Row> history_of(std::int64_t id) {
        // Ordering by id gives the order of writing, so [0] is the creation entry and back() the
        // latest one.
        return db().fetchall("SELECT * FROM animal_history WHERE animal_id = ? ORDER BY id", {id});
    }

    // A history insert that always fails, to see that the row change goes with it.
    void break_history() {
        // ABORT undoes only the failing insert and leaves the transaction open with its earlier
        // writes, so the animal row goes away only if the whole transaction is rolled back. The
        // trigger stays for the rest of the test, and since adding an animal writes history too,
        // animals a test needs must be added before this call.
        db().execute(
            "CREATE TRIGGER fail_history BEFORE INSERT ON animal_history BEGIN SELECT RAISE(ABORT, 'boom'); "
            "END");
    }

    // The bytes are plain text whatever the extension, and the tests still have such files
    // accepted as .jpg, .png or .webp: the extension decides, not the content. The name is part of
    // the text, so two pictures differ.
    fs::path picture(const std::string& name) {
        const fs::path p = root() / "pictures" / name;
        testing::write_text(p, "picture bytes of " + name);
        return p;
    }
};

TEST_F(AnimalsTest, AddStoresTrimmedCardStatusesAndHistory) {
    AnimalInput in = card("  A1 ");
    in.birth_date = "2022-01-10";
    in.arrival_date = "2022-02-01";
    in.breed = " Голштинская ";
    in.herd_no = " 2 ";
    in.group_name = " дойные ";
    in.mother_tag = " M7 ";
    in.father_tag = " B3 ";
    in.note = "  тихая ";
    in.source = " рынок ";
    const auto id = animals().add(in);

    const Row row = animals().get(id);
    EXPECT_EQ(row.text("tag"), "A1");
    EXPECT_EQ(row.text("breed"), "Голштинская");
    EXPECT_EQ(row.text("herd_no"), "2");
    EXPECT_EQ(row.text("group_name"), "дойные");
    EXPECT_EQ(row.text("mother_tag"), "M7");
    EXPECT_EQ(row.text("father_tag"), "B3");
    EXPECT_EQ(row.text("note"), "тихая");
    EXPECT_EQ(row.text("source"), "рынок");
    EXPECT_EQ(row.text("birth_date"), "2022-01-10");
    EXPECT_EQ(row.text("arrival_date"), "2022-02-01");
    // Neither status is in the input: a new cow starts as milking and open.
    EXPECT_EQ(row.text("milk_status"), "milking");
    EXPECT_EQ(row.text("repro_status"), "open");
    EXPECT_EQ(row.integer("vet_control"), 0);
    EXPECT_EQ(row.integer("problematic"), 0);
    EXPECT_EQ(row.integer("is_disposed"), 0);
    EXPECT_TRUE(row.is_null("last_calving_date"));
    EXPECT_EQ(row.text("photo_path"), "");
    EXPECT_EQ(row.text("created_at"), "2024-06-15 12:00:00");
    EXPECT_EQ(row.text("updated_at"), "2024-06-15 12:00:00");

    const auto history = history_of(id);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].text("event_type"), "animal_created");
    EXPECT_EQ(history[0].text("event_date"), "2024-06-15");  // the day of entry, not the birth date
    // The tag is recorded as stored, "A1" without the blanks of the input, and the keys come in
    // alphabetical order. The comparison is by text, so the blanks after colons and commas count
    // too.
    EXPECT_EQ(history[0].text("details_json"), R"({"animal_type": "cow", "tag": "A1"})");
}

TEST_F(AnimalsTest, HistoryKeepsNonAsciiTagsAsText) {
    const auto id = animals().add(card("Бурёнка-1", "heifer"));
    EXPECT_EQ(history_of(id)[0].text("details_json"), R"({"animal_type": "heifer", "tag": "Бурёнка-1"})");
}

TEST_F(AnimalsTest, MilkStatusOfANewAnimalFollowsItsCategory) {
    struct Case {
        const char* type;
        const char* sex;
        const char* milk_status;
    };
    const Case cases[] = {
        {"cow", "female", "milking"}, {"heifer", "female", ""},    {"pregnant_heifer", "female", ""},
        {"bull", "male", ""},         {"fattening", "female", ""}, {"fattening", "male", ""},
        {"calf", "male", ""},         {"calf", "female", ""}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + "/" + c.sex);
        // The counter gives the tags T1 to T8, since a repeated tag would be refused.
        const auto id = animals().add(card("T" + std::to_string(++n), c.type, c.sex));
        const Row row = animals().get(id);
        EXPECT_EQ(row.text("milk_status"), c.milk_status);
        EXPECT_EQ(row.text("repro_status"), "open");
    }
}

TEST_F(AnimalsTest, AddRefusesBrokenRulesInOrderAndWritesNothing) {
    struct Case {
        const char* name;
        std::function<void(AnimalInput&)> change;
        const char* message;
    };
    const std::string gif = picture("cow.gif").string();
    const std::string missing = (root() / "pictures" / "none.jpg").string();
    // The rules are checked in a fixed order: tag, category, sex, sex against category, birth
    // date, arrival date, arrival against birth, photo. Cases that break two rules at once pin
    // that order down by expecting the message of the earlier one.
    const Case cases[] = {
        {"blank tag", [](AnimalInput& in) { in.tag = "   "; }, "Номер бирки обязателен"},
        {"blank tag before category",
         [](AnimalInput& in) {
             in.tag = "";
             in.animal_type = "horse";
         },
         "Номер бирки обязателен"},
        {"unknown category", [](AnimalInput& in) { in.animal_type = "horse"; },
         "Неизвестная категория животного"},
        {"category code is case-sensitive", [](AnimalInput& in) { in.animal_type = "Cow"; },
         "Неизвестная категория животного"},
        {"category before sex",
         [](AnimalInput& in) {
             in.animal_type = "";
             in.sex = "x";
         },
         "Неизвестная категория животного"},
        {"unknown sex", [](AnimalInput& in) { in.sex = "unknown"; }, "Неизвестный пол"},
        {"male cow", [](AnimalInput& in) { in.sex = "male"; },
         "Корова, тёлка и нетель должны иметь женский пол"},
        {"male heifer",
         [](AnimalInput& in) {
             in.animal_type = "heifer";
             in.sex = "male";
         },
         "Корова, тёлка и нетель должны иметь женский пол"},
        {"male pregnant heifer",
         [](AnimalInput& in) {
             in.animal_type = "pregnant_heifer";
             in.sex = "male";
         },
         "Корова, тёлка и нетель должны иметь женский пол"},
        {"female bull", [](AnimalInput& in) { in.animal_type = "bull"; }, "Бык должен иметь мужской пол"},
        {"sex before dates",
         [](AnimalInput& in) {
             // The card keeps its default sex "female", so this bull breaks the sex rule as well
             // as the date rule.
             in.animal_type = "bull";
             in.birth_date = "2030-01-01";
         },
         "Бык должен иметь мужской пол"},
        {"birth tomorrow", [](AnimalInput& in) { in.birth_date = "2024-06-16"; },
         "Дата рождения не может быть в будущем"},
        {"birth before arrival check",
         [](AnimalInput& in) {
             // Both dates lie in the future but in the right order to each other, so only the two
             // future checks compete and the birth date wins.
             in.birth_date = "2024-07-01";
             in.arrival_date = "2024-07-02";
         },
         "Дата рождения не может быть в будущем"},
        {"arrival tomorrow", [](AnimalInput& in) { in.arrival_date = "2024-06-16"; },
         "Дата поступления не может быть в будущем"},
        {"arrival a day before birth",
         [](AnimalInput& in) {
             // One day early is the smallest gap that is refused; an arrival on the day of birth
             // is accepted in the boundary test below.
             in.birth_date = "2024-01-10";
             in.arrival_date = "2024-01-09";
         },
         "Дата поступления не может быть раньше даты рождения"},
        {"dates before photo",
         [&](AnimalInput& in) {
             in.birth_date = "2025-01-01";
             in.photo_path = missing;
         },
         "Дата рождения не может быть в будущем"},
        {"photo missing", [&](AnimalInput& in) { in.photo_path = missing; }, "Файл фотографии не найден"},
        {"photo is a folder", [&](AnimalInput& in) { in.photo_path = root().string(); },
         "Файл фотографии не найден"},
        {"gif photo", [&](AnimalInput& in) { in.photo_path = gif; },
         "Фотография должна быть JPG, PNG, WEBP или BMP"},
    };
    // Gives the snapshot a row to hold, so that a refused add which altered another animal would
    // show as well.
    animals().add(card("EXISTING"));
    const std::string before = snapshot();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AnimalInput in = card("N1");
        c.change(in);
        try {
            animals().add(in);
            // Reached only when add returns. ADD_FAILURE does not leave the test, so the snapshot
            // is still compared and the remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const DomainError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(snapshot(), before);
    }
    // Checked once for all cases: no refusal may leave a copy behind, including those that name a
    // photo.
    EXPECT_TRUE(photo_files().empty());
}

// A tag must show as it is stored: a control character or a bidirectional control would let
// "🐄" U+202E "123" pass for "🐄321" on screen.
TEST_F(AnimalsTest, TagsWithControlOrBidiCharactersAreRefused) {
    // The first entry needs its length of 3, because a plain literal would end at the NUL and
    // become the valid tag "A".
    const std::string refused[] = {
        std::string("A\0B", 3),
        "12\n34",
        "A\tB",
        "\x1b[31m7",
        "A\x7f",
        "A\u0085B",
        "🐄\u202e123",
        "1\u200e2",
        "1\u200f2",
        "1\u202a2",
        "1\u202b2",
        "1\u202c2",
        "1\u202d2",
        "1\u2066" "2",
        "1\u2067" "2",
        "1\u2068" "2",
        "1\u2069" "2",
        "1\u061c" "2",
    };
    int mothers = 0;
    for (const std::string& tag : refused) {
        EXPECT_EQ(testing::refusal([&] { animals().add(card(tag)); }), TAG_CHARACTER_INVALID) << tag;
        // Tags enter the register by two ways, a direct add and the birth of a calf, and both must
        // refuse the same characters. Each round gets its own mother, M-1, M-2 and so on.
        const std::int64_t mother = animals().add(card("M-" + std::to_string(++mothers)));
        EXPECT_EQ(testing::refusal([&] {
                      ReproductionService(db()).calving(mother, "2024-06-01", "", "normal", {{tag, "female"}});
                  }),
                  TAG_CHARACTER_INVALID)
            << "calf " << tag;
    }
    // Only the mothers have tags that start with "M-", so any other row would be a refused tag
    // that was stored. This has to run before the loop below, which adds other tags on purpose.
    EXPECT_EQ(db().fetchone("SELECT COUNT(*) AS n FROM animals WHERE tag NOT LIKE 'M-%'")->integer("n"), 0);

    // Letters of any script, emoji (a joiner within one too), blanks inside: stored as given.
    for (const std::string tag : {"🐄123", "Ёж-1", "UA 12 34", "١٢٣", "👩\u200d🌾7"}) {
        // The check must go by character and not by byte: Ё is D0 81 in UTF-8, and 81 taken alone
        // falls in the same range of control characters as U+0085.
        const std::int64_t id = animals().add(card(tag));
        EXPECT_EQ(animals().get(id).text("tag"), tag);
    }
}

TEST_F(AnimalsTest, AddAcceptsBoundaryDatesAndEitherSexWhereAllowed) {
    struct Case {
        const char* type;
        const char* sex;
        std::optional<std::string> birth;
        std::optional<std::string> arrival;
    };
    // Each case sits on the edge of a rule: today is not yet the future, arrival may equal birth,
    // 2024-02-29 exists, and either date or both may be absent.
    const Case cases[] = {
        {"calf", "male", "2024-06-15", "2024-06-15"},  // born and arrived today
        {"fattening", "female", "2024-01-10", "2024-01-10"},
        {"fattening", "male", std::nullopt, "2024-06-15"},
        {"calf", "female", "2024-02-29", std::nullopt},
        {"bull", "male", std::nullopt, std::nullopt},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(n));
        AnimalInput in = card("OK" + std::to_string(++n), c.type, c.sex);
        in.birth_date = c.birth;
        in.arrival_date = c.arrival;
        const Row row = animals().get(animals().add(in));
        // opt_text keeps an absent date apart from a text, so a nullopt given must come back as
        // nullopt and not as an empty string.
        EXPECT_EQ(row.opt_text("birth_date"), c.birth);
        EXPECT_EQ(row.opt_text("arrival_date"), c.arrival);
    }
}

TEST_F(AnimalsTest, DatesAreStoredInFullFormAndImpossibleDatesAreNoDomainError) {
    AnimalInput in = card("D1");
    // Single digits are read and padded on storing: "2023-3-5" becomes "2023-03-05". With the full
    // form, comparing dates as text gives the same order as comparing them as days.
    in.birth_date = "2023-3-5";
    in.arrival_date = "2023-04-7";
    const Row row = animals().get(animals().add(in));
    EXPECT_EQ(row.text("birth_date"), "2023-03-05");
    EXPECT_EQ(row.text("arrival_date"), "2023-04-07");

    const std::string before = snapshot();
    // 2023 is no leap year, so its 29 February does not exist. The empty string is a date that was
    // given and cannot be read, unlike an unset optional, which is accepted.
    for (const char* bad : {"2023-02-29", "2023-13-01", "15.01.2023", "", "2023-01-01 10:00", "yesterday"}) {
        SCOPED_TRACE(bad);
        AnimalInput broken = card("D2");
        broken.birth_date = bad;
        try {
            animals().add(broken);
            ADD_FAILURE() << "accepted";
        } catch (const DomainError&) {
            ADD_FAILURE() << "a date that cannot be read is not a rule of the register";
        } catch (const std::invalid_argument&) {
        }
        EXPECT_EQ(snapshot(), before);
    }
}

TEST_F(AnimalsTest, DuplicateTagIsRefusedExactlyAndLetterCaseCounts) {
    animals().add(card("A1"));
    const std::string before = snapshot();
    try {
        // The tag is trimmed before it is compared, and the different category does not help: a
        // tag is unique across all categories.
        animals().add(card("  A1  ", "heifer"));
        ADD_FAILURE() << "accepted";
    } catch (const DomainError& e) {
        EXPECT_STREQ(e.what(), "Животное с такой биркой уже существует");
    }
    EXPECT_EQ(snapshot(), before);
    EXPECT_NO_THROW(animals().add(card("a1")));
}

TEST_F(AnimalsTest, DuplicateTagInsideACallersTransactionLeavesTheCallerToRollBack) {
    animals().add(card("A1"));
    const std::string before = snapshot();
    // The overload that takes a Connection works inside the transaction that is already open. B1
    // goes in, A1 throws, and the exception passes through transaction(), which undoes B1 too; the
    // snapshot would differ if the first add had committed by itself.
    EXPECT_THROW(db().transaction([&](Connection& c) {
        animals().add(c, card("B1"));
        animals().add(c, card("A1"));
    }),
                 DomainError);
    EXPECT_EQ(snapshot(), before);
}

TEST_F(AnimalsTest, PhotoIsCopiedUnderARandomNameWithItsTimes) {
    const fs::path source = picture("Cow Photo.JPG");
    // Thirty hours back, so that a copy that merely got the time of copying could not match by
    // chance.
    const auto stamp = fs::last_write_time(source) - std::chrono::hours(30);
    fs::last_write_time(source, stamp);
    AnimalInput in = card("P1");
    in.photo_path = source.string();
    const Row row = animals().get(animals().add(in));

    const fs::path stored(row.text("photo_path"));
    EXPECT_TRUE(stored.is_absolute());
    // equivalent asks whether both paths lead to the same folder, so a difference in spelling does
    // not matter.
    EXPECT_TRUE(fs::equivalent(stored.parent_path(), photos_dir()));
    // The stored name is 32 lowercase hex digits and the extension in lower case, so ".JPG"
    // becomes ".jpg" and nothing of "Cow Photo" remains.
    EXPECT_TRUE(std::regex_match(stored.filename().string(), std::regex("[0-9a-f]{32}\\.jpg")));
    EXPECT_EQ(testing::read_text(stored), testing::read_text(source));
    EXPECT_EQ(fs::last_write_time(stored), stamp);
    EXPECT_TRUE(fs::exists(source));

    // A second animal with a different picture gets a different name.
    AnimalInput other = card("P2");
    other.photo_path = picture("b.webp").string();
    animals().add(other);
    EXPECT_EQ(photo_files().size(), 2u);
}

TEST_F(AnimalsTest, PhotoAlreadyInThePhotosFolderIsNotCopiedAgain) {
    fs::create_directories(photos_dir());
    const fs::path inside = photos_dir() / "ready.png";
    testing::write_text(inside, "png");
    AnimalInput in = card("P1");
    in.photo_path = inside.string();
    const auto id = animals().add(in);
    // The path is kept as it was given, since the file is already where a copy would go.
    EXPECT_EQ(animals().get(id).text("photo_path"), inside.string());
    EXPECT_EQ(photo_files().size(), 1u);

    // Reached through another spelling of the same folder: still no copy.
    AnimalInput again = card("P2");
    again.photo_path = (photos_dir() / ".." / "photos" / "ready.png").string();
    animals().add(again);
    EXPECT_EQ(photo_files().size(), 1u);

    // A file in a sub-folder of photos is not directly in it and is copied.
    const fs::path nested = photos_dir() / "old" / "n.bmp";
    testing::write_text(nested, "bmp");
    AnimalInput deeper = card("P3");
    deeper.photo_path = nested.string();
    const fs::path copy(animals().get(animals().add(deeper)).text("photo_path"));
    // The copy lands in the photos folder itself, not in "old" beside its source.
    EXPECT_TRUE(fs::equivalent(copy.parent_path(), photos_dir()));
}

TEST_F(AnimalsTest, FailedAddLeavesNoRowNoHistoryAndNoPhotoCopy) {
    animals().add(card("A1"));
    const std::string before = snapshot();
    AnimalInput dup = card("A1");
    // The picture is valid, so the duplicate tag is the only reason to refuse, and the test shows
    // that no copy outlives that refusal.
    dup.photo_path = picture("x.jpg").string();
    EXPECT_THROW(animals().add(dup), DomainError);
    EXPECT_EQ(snapshot(), before);
    EXPECT_TRUE(photo_files().empty());

    // Only now, because the trigger would have stopped the add of A1 as well.
    break_history();
    AnimalInput fresh = card("B1");
    fresh.photo_path = picture("y.jpg").string();
    EXPECT_THROW(animals().add(fresh), DatabaseError);
    EXPECT_FALSE(animals().by_tag("B1"));
    // The one entry is the creation of A1.
    EXPECT_EQ(count("animal_history"), 1);
    EXPECT_TRUE(photo_files().empty());
}

TEST_F(AnimalsTest, UpdateWritesTheCardAndRecordsEveryChange) {
    AnimalInput in = card("U1", "heifer");
    in.breed = "Симментальская";
    in.arrival_date = "2024-01-01";
    const auto id = animals().add(in);

    // Moves the clock five days on, so that updated_at can be told from created_at and the entry
    // gets its own day.
    pin("2024-06-20 09:30:00");
    AnimalInput changed = in;
    changed.tag = "OTHER";  // the tag of an existing animal never changes
    changed.animal_type = "cow";
    changed.breed = " Голштинская ";
    changed.birth_date = "2023-12-31";
    changed.arrival_date = std::nullopt;
    changed.note = "хромает";
    animals().update(id, changed);

    const Row row = animals().get(id);
    EXPECT_EQ(row.text("tag"), "U1");
    EXPECT_EQ(row.text("animal_type"), "cow");
    // A new cow would start as "milking", but this heifer turned cow keeps the empty status it was
    // added with.
    EXPECT_EQ(row.text("milk_status"), "");  // statuses are not touched by a card change
    EXPECT_EQ(row.text("breed"), "Голштинская");
    EXPECT_TRUE(row.is_null("arrival_date"));
    EXPECT_EQ(row.text("created_at"), "2024-06-15 12:00:00");
    EXPECT_EQ(row.text("updated_at"), "2024-06-20 09:30:00");

    const auto history = history_of(id);
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[1].text("event_type"), "animal_updated");
    EXPECT_EQ(history[1].text("event_date"), "2024-06-20");
    // Only fields whose stored value differs are listed, in alphabetical order. The tag "OTHER" is
    // missing because it was ignored. An absent date is null, while an empty note is "". The breed
    // appears trimmed, as it was stored.
    EXPECT_EQ(history[1].text("details_json"),
              R"({"changes": {"animal_type": {"after": "cow", "before": "heifer"}, )"
              R"("arrival_date": {"after": null, "before": "2024-01-01"}, )"
              R"("birth_date": {"after": "2023-12-31", "before": null}, )"
              R"("breed": {"after": "Голштинская", "before": "Симментальская"}, )"
              R"("note": {"after": "хромает", "before": ""}}})");
}

TEST_F(AnimalsTest, UpdateWithoutChangesStillRecordsAnEmptyEntry) {
    AnimalInput in = card("U1");
    in.herd_no = "3";
    const auto id = animals().add(in);
    in.herd_no = " 3 ";  // trimmed, so no change
    animals().update(id, in);
    const auto history = history_of(id);
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[1].text("details_json"), R"({"changes": {}})");
}

TEST_F(AnimalsTest, UpdateRefusalsWriteNothing) {
    const auto id = animals().add(card("U1"));
    const auto archived = animals().add(card("U2"));
    dispose(archived);
    struct Case {
        const char* name;
        std::int64_t id;
        std::function<void(AnimalInput&)> change;
        const char* message;
    };
    // The checks run from the record to the input: the animal must exist, then must not be
    // archived, and only then is the card looked at. That is why the archived animal with category
    // "horse" gets the archive message. The tag "U1" on every card does no harm, as an update
    // ignores it.
    const Case cases[] = {
        {"unknown id", 9999, [](AnimalInput&) {}, "Животное не найдено"},
        {"archived, before any input check", archived, [](AnimalInput& in) { in.animal_type = "horse"; },
         "Карточку архивного животного нельзя изменять"},
        {"archived with a valid card", archived, [](AnimalInput&) {},
         "Карточку архивного животного нельзя изменять"},
        {"unknown category", id, [](AnimalInput& in) { in.animal_type = "horse"; },
         "Неизвестная категория животного"},
        {"male cow", id, [](AnimalInput& in) { in.sex = "male"; },
         "Корова, тёлка и нетель должны иметь женский пол"},
        {"arrival in future", id, [](AnimalInput& in) { in.arrival_date = "2024-06-16"; },
         "Дата поступления не может быть в будущем"},
        {"arrival before birth", id,
         [](AnimalInput& in) {
             in.birth_date = "2024-05-02";
             in.arrival_date = "2024-05-01";
         },
         "Дата поступления не может быть раньше даты рождения"},
        {"gif photo", id, [&](AnimalInput& in) { in.photo_path = picture("a.gif").string(); },
         "Фотография должна быть JPG, PNG, WEBP или BMP"},
    };
    // Taken after the disposal, so the archived state is part of what must stay the same.
    const std::string before = snapshot();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AnimalInput in = card("U1");
        c.change(in);
        try {
            animals().update(c.id, in);
            ADD_FAILURE() << "accepted";
        } catch (const DomainError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(snapshot(), before);
    }
}

TEST_F(AnimalsTest, UpdateCopiesOnlyAChangedPhoto) {
    AnimalInput in = card("U1");
    in.photo_path = picture("first.jpg").string();
    const auto id = animals().add(in);
    const std::string stored = animals().get(id).text("photo_path");

    in.photo_path = stored;  // the card hands back the stored copy unchanged
    animals().update(id, in);
    EXPECT_EQ(photo_files().size(), 1u);
    EXPECT_EQ(history_of(id).back().text("details_json"), R"({"changes": {}})");

    // A path other than the stored one is treated as a new photo and goes through the same copying
    // as in add, with the extension put in lower case.
    in.photo_path = picture("second.PNG").string();
    animals().update(id, in);
    const std::string second = animals().get(id).text("photo_path");
    EXPECT_NE(second, stored);
    EXPECT_EQ(fs::path(second).extension(), ".png");
    EXPECT_EQ(photo_files().size(), 2u);  // earlier copies stay
    // The raw literals are closed and opened again around the two paths, so the expected text has
    // the new path under "after" and the old one under "before".
    EXPECT_EQ(
        history_of(id).back().text("details_json"),
        R"({"changes": {"photo_path": {"after": ")" + second + R"(", "before": ")" + stored + R"("}}})");

    // Blanks trim to an empty path, which removes the photo from the card and is not looked up as
    // a file.
    in.photo_path = "  ";
    animals().update(id, in);
    EXPECT_EQ(animals().get(id).text("photo_path"), "");
}

TEST_F(AnimalsTest, FailedHistoryRollsBackTheCardChange) {
    const auto id = animals().add(card("U1"));
    break_history();
    // Taken with the trigger already in place, so that creating it cannot count as a difference.
    const std::string before = snapshot();
    AnimalInput in = card("U1");
    in.breed = "Джерси";
    in.photo_path = picture("z.jpg").string();
    EXPECT_THROW(animals().update(id, in), DatabaseError);
    EXPECT_EQ(snapshot(), before);
    // The update fails at its history entry, the last thing to go wrong here, and still no copy of
    // z.jpg may remain.
    EXPECT_TRUE(photo_files().empty());
}

TEST_F(AnimalsTest, LookupsByIdAndTag) {
    const auto id = animals().add(card("A1"));
    const auto gone = animals().add(card("A2"));
    dispose(gone);

    try {
        animals().get(12345);
        ADD_FAILURE() << "found";
    } catch (const DomainError& e) {
        EXPECT_STREQ(e.what(), "Животное не найдено");
    }
    // An archived animal can still be found by id, and by tag below; only the list leaves it out
    // by default.
    EXPECT_EQ(animals().get(gone).integer("is_disposed"), 1);

    // The tag looked for is trimmed like a stored one but must then match in full: "a1" differs in
    // case and "A" is only a beginning.
    ASSERT_TRUE(animals().by_tag("  A1 "));
    EXPECT_EQ(animals().by_tag("A1")->integer("id"), id);
    EXPECT_EQ(animals().by_tag("A2")->integer("id"), gone);
    EXPECT_FALSE(animals().by_tag("a1"));
    EXPECT_FALSE(animals().by_tag("A"));
}

TEST_F(AnimalsTest, ListFiltersAndOrdersTagsAsText) {
    auto add = [&](const std::string& tag, const std::string& type, const std::string& sex,
                   const std::string& herd) {
        AnimalInput in = card(tag, type, sex);
        in.herd_no = herd;
        return animals().add(in);
    };
    // The order of adding differs from the expected order, so a list in order of id would fail.
    add("9", "cow", "female", "1");
    add("10", "cow", "female", "2");
    add("B", "bull", "male", "1");
    add("a", "heifer", "female", "1");
    dispose(add("100", "cow", "female", "1"));

    auto tags = [](const std::vector<Row>& rows) {
        std::vector<std::string> out;
        for (const auto& r : rows) out.push_back(r.text("tag"));
        return out;
    };
    using V = std::vector<std::string>;
    // Tags sort as text by character code: "10" comes before "9" because '1' is less than '9', and
    // "B" before "a" because capitals come before small Latin letters.
    EXPECT_EQ(tags(animals().list()), (V{"10", "9", "B", "a"}));
    // The filter holds, in order, whether to leave out archived animals, the category and the
    // herd; an empty string means no limit. Here the archived "100" appears, between "10" and "9".
    // Filters given together must all match, as in the calls below.
    EXPECT_EQ(tags(animals().list({false, "", ""})), (V{"10", "100", "9", "B", "a"}));
    EXPECT_EQ(tags(animals().list({true, "cow", ""})), (V{"10", "9"}));
    EXPECT_EQ(tags(animals().list({true, "", "1"})), (V{"9", "B", "a"}));
    EXPECT_EQ(tags(animals().list({false, "cow", "1"})), (V{"100", "9"}));
    EXPECT_TRUE(animals().list({true, "calf", ""}).empty());
}

}  // namespace
}  // namespace korvella
