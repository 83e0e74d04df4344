#include "core/phrase_table.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace korvella {
namespace {

struct Case {
    const char* language;
    const char* text;
    const char* expected;
};

class TranslateText : public ::testing::TestWithParam<Case> {};

TEST_P(TranslateText, GivesExpectedText) {
    const Case& c = GetParam();
    EXPECT_EQ(translate_text(c.language, c.text), c.expected) << c.language << ": " << c.text;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, TranslateText,
    ::testing::Values(
        // Whole phrase beats the phrases inside it ("Молоко", "Сутки").
        Case{"uz_cyrl", "Молоко за сутки", "Бир кунлик сут"},
        // Only the known part of an unknown text changes.
        Case{"uz_cyrl", "Молоко за неделю", "Сут за неделю"},
        Case{"uz_cyrl", "Телёнок 1", "Бузоқ 1"},
        // The longer phrase goes first, so "Общий удой" never splits it.
        Case{"uz_cyrl", "Общий удой за период: 120", "Давр учун жами сут: 120"},
        // No word boundaries: the Russian ending stays.
        Case{"uz_cyrl", "Коровам", "Сигирм"},
        // Every occurrence is replaced.
        Case{"uz_cyrl", "Бык и Бык", "Буқa и Буқa"},
        Case{"uz_cyrl", "Просрочено: 3 дн.", "Муддати ўтган: 3 кун"},
        // Matching is case-sensitive.
        Case{"uz_cyrl", "молоко", "молоко"},
        Case{"uz_cyrl", "", ""},
        Case{"uz_cyrl", "Кличка", "Кличка"},
        Case{"kk", "Стадо", "Табын"}, Case{"tg", "Страница 2", "Саҳифа 2"},
        Case{"ky", "Сформировано", "Түзүлдү"}, Case{"kk", "Бирка", "Сырға"},
        // "Поиск" and the two withdrawal periods have no entry outside uz_cyrl.
        Case{"uz_cyrl", "Поиск", "Қидириш"}, Case{"kk", "Поиск", "Поиск"}, Case{"tg", "Поиск", "Поиск"},
        Case{"ky", "Поиск", "Поиск"},
        Case{"uz_cyrl", "Срок ожидания молока, дней", "Сут кутиш муддати, кун"},
        // Without an entry of its own only the shorter "Срок" inside it is translated.
        Case{"kk", "Срок ожидания мяса, дней", "Мерзім ожидания мяса, дней"},
        // Russian is the source; unknown codes have an empty table.
        Case{"ru", "Молоко за сутки", "Молоко за сутки"}, Case{"en", "Молоко", "Молоко"},
        Case{"", "Стадо", "Стадо"}, Case{"UZ_CYRL", "Стадо", "Стадо"}));
// clang-format on

TEST(PhraseTable, SizesAndSharedOrder) {
    const auto& uz = phrase_table("uz_cyrl");
    ASSERT_EQ(uz.size(), 142u);
    EXPECT_EQ(uz.front().source, "Главная");
    EXPECT_EQ(uz.back().source, "Отчёт создан");
    EXPECT_EQ(uz[35].translation, "Буқa");  // with a Latin "a", as in the source table

    for (const char* language : {"kk", "tg", "ky"}) {
        const auto& table = phrase_table(language);
        ASSERT_EQ(table.size(), 139u) << language;
        // Same order as uz_cyrl with the three missing phrases skipped.
        std::vector<std::string_view> expected;
        for (const Phrase& p : uz)
            if (p.source != "Поиск" && p.source != "Срок ожидания молока, дней" &&
                p.source != "Срок ожидания мяса, дней")
                expected.push_back(p.source);
        std::vector<std::string_view> actual;
        for (const Phrase& p : table) {
            actual.push_back(p.source);
            EXPECT_FALSE(p.translation.empty()) << language << ": " << p.source;
        }
        EXPECT_EQ(actual, expected) << language;
    }
    EXPECT_TRUE(phrase_table("ru").empty());
    EXPECT_TRUE(phrase_table("de").empty());
}

// A translated text stays as it is when translated again: no translation may contain a Russian
// phrase that would translate to something else. Pages translated again after a refresh rely on it.
TEST(PhraseTable, TranslatingTwiceChangesNothing) {
    for (const char* language : {"uz_cyrl", "kk", "tg", "ky"}) {
        for (const Phrase& p : phrase_table(language)) {
            const std::string once = translate_text(language, p.source);
            EXPECT_EQ(once, p.translation);
            EXPECT_EQ(translate_text(language, once), once) << language << ": " << p.source;
            const std::string sentence = "Итог: " + std::string(p.source) + " (2)";
            const std::string translated = translate_text(language, sentence);
            EXPECT_EQ(translate_text(language, translated), translated) << language << ": " << sentence;
        }
    }
}

TEST(PhraseTable, SafeFromSeveralThreadsAtOnce) {
    std::vector<std::thread> threads;
    std::vector<std::string> results(8);
    for (std::size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&results, i] {
            const char* language = (i % 2 == 0) ? "uz_cyrl" : "ky";
            for (int n = 0; n < 50; ++n)
                results[i] = translate_text(language, "Контрольное доение: Корова 7");
        });
    for (auto& t : threads) t.join();
    for (std::size_t i = 0; i < results.size(); ++i)
        EXPECT_EQ(results[i], i % 2 == 0 ? "Назорат соғими: Сигир 7" : "Контролдук саан: Уй 7");
}

}  // namespace
}  // namespace korvella
