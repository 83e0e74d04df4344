#include "core/i18n.h"

#include <gtest/gtest.h>

#include <string>

namespace korvella {
namespace {

TEST(Tr, LooksUpKeysWithFallbacks) {
    struct Case {
        const char* language;
        const char* key;
        const char* expected;
    };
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

TEST(Languages, FiveCodesInPickListOrder) {
    ASSERT_EQ(LANGUAGES.size(), 5u);
    const char* codes[] = {"uz_cyrl", "ru", "kk", "tg", "ky"};
    for (std::size_t i = 0; i < LANGUAGES.size(); ++i) {
        EXPECT_EQ(LANGUAGES[i].code, codes[i]);
        EXPECT_TRUE(is_known_language(codes[i]));
    }
    EXPECT_EQ(LANGUAGES[0].display_name, "Ўзбекча");
    EXPECT_FALSE(is_known_language("uz"));
    EXPECT_FALSE(is_known_language(""));
}

}  // namespace
}  // namespace korvella
