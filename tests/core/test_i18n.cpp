/*
 * Checks the interface texts at three levels: lookups through tr, the rows of the key table, and
 * the list of languages offered for choice. The table's columns and the pick list use different
 * language orders, ru first in one and uz_cyrl first in the other, so an index into one must not
 * be used for the other.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "core/i18n.h"

namespace korvella {
namespace {

TEST(Tr, LooksUpKeysWithFallbacks) {
    struct Case {
        const char* language;
        const char* key;
        const char* expected;
    };
    // The two fallbacks are separate: an unknown language changes the column that is read, while
    // an unknown key returns the key itself. The last row misses on both counts and still gets its
    // key back.
    const Case cases[] = {
        {"uz_cyrl", "home", "Бош саҳифа"},
        {"ru", "first_run", "Первый запуск"},
        {"kk", "continue", "Жалғастыру"},
        {"tg", "language", "Забон"},
        {"ky", "settings", "Жөндөөлөр"},
        // An unknown language reads the Russian table.
        {"xx", "home", "Главная"},
        {"", "farm_name", "Название фермы"},
        // An unknown key comes back as it is, in every language.
        {"uz_cyrl", "no_such_key", "no_such_key"},
        {"ru", "no_such_key", "no_such_key"},
        {"xx", "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(tr(c.language, c.key), c.expected) << c.language << "/" << c.key;
}

// The texts given for the keys, in file order, in the columns ru, uz_cyrl, kk, tg, ky.
TEST(KeyFile, HoldsTheGivenRowsInOrder) {
    // The texts stand in KEY_LANGUAGES order, so another language means one more column in each
    // row here.
    struct Given {
        const char* key;
        std::array<const char*, 5> texts;
    };
    // clang-format off
    const Given given[] = {
        {"home", {"Главная", "Бош саҳифа", "Басты бет", "Асосӣ", "Башкы бет"}},
        {"herd", {"Стадо", "Пода", "Табын", "Рама", "Үйүр"}},
        {"milk", {"Молоко", "Сут", "Сүт", "Шир", "Сүт"}},
        {"repro", {"Воспроизводство", "Кўпайиш", "Көбею", "Нашъунамо", "Көбөйтүү"}},
        {"vet", {"Ветеринария", "Ветеринария", "Ветеринария", "Ветеринария", "Ветеринария"}},
        {"disposal", {"Выбытие", "Чиқим", "Шығару", "Хориҷкунӣ", "Чыгаруу"}},
        {"reports", {"Отчёты", "Ҳисоботлар", "Есептер", "Ҳисоботҳо", "Отчёттор"}},
        {"settings", {"Настройки", "Созламалар", "Баптаулар", "Танзимот", "Жөндөөлөр"}},
        {"total_cows", {"Всего коров", "Жами сигирлар", "Барлық сиыр", "Ҳамаи модаговҳо", "Бардык уйлар"}},
        {"total_calves", {"Всего телят", "Жами бузоқлар", "Барлық бұзау", "Ҳамаи гӯсолаҳо", "Бардык музоолор"}},
        {"milk_today", {"Молоко за сутки", "Бир кунлик сут", "Тәуліктік сүт", "Шири шабонарӯзӣ", "Күндүк сүт"}},
        {"problem_animals", {"Проблемные", "Муаммоли", "Мәселелі", "Мушкилдор", "Көйгөйлүү"}},
        {"farm_name", {"Название фермы", "Ферма номи", "Ферма атауы", "Номи ферма", "Ферманын аталышы"}},
        {"responsible", {"Ответственный", "Масъул", "Жауапты", "Масъул", "Жооптуу"}},
        {"language", {"Язык", "Тил", "Тіл", "Забон", "Тил"}},
        {"continue", {"Продолжить", "Давом этиш", "Жалғастыру", "Идома", "Улантуу"}},
        {"first_run", {"Первый запуск", "Биринчи ишга тушириш", "Алғашқы іске қосу", "Оғози аввал", "Биринчи иштетүү"}},
    };
    // clang-format on
    const auto& rows = key_rows();
    // Must stop the test on failure, because the loop indexes rows and would run past the end of a
    // shorter table. More rows may follow the 17 given ones.
    ASSERT_GE(rows.size(), std::size(given));
    for (std::size_t i = 0; i < std::size(given); ++i) {
        EXPECT_EQ(rows[i].key, given[i].key) << "row " << i + 1;
        for (std::size_t l = 0; l < KEY_LANGUAGES.size(); ++l) {
            EXPECT_EQ(rows[i].texts[l], given[i].texts[l]) << given[i].key << "/" << KEY_LANGUAGES[l];
            // Reads the same text through tr as well, so a correct table with a faulty lookup is
            // also caught.
            EXPECT_EQ(tr(KEY_LANGUAGES[l], given[i].key), given[i].texts[l]) << given[i].key;
        }
    }
}

TEST(Languages, FiveCodesInPickListOrder) {
    // Stops the test on a wrong count, since the loop reads codes at the same index.
    ASSERT_EQ(LANGUAGES.size(), 5u);
    const char* codes[] = {"uz_cyrl", "ru", "kk", "tg", "ky"};
    for (std::size_t i = 0; i < LANGUAGES.size(); ++i) {
        EXPECT_EQ(LANGUAGES[i].code, codes[i]);
        EXPECT_TRUE(is_known_language(codes[i]));
    }
    EXPECT_EQ(LANGUAGES[0].display_name, "Ўзбекча");
    // "uz" is only the beginning of a known code; a code has to match in full.
    EXPECT_FALSE(is_known_language("uz"));
    EXPECT_FALSE(is_known_language(""));
}

}  // namespace
}  // namespace korvella
