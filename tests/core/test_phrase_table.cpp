#include <gtest/gtest.h>

#include <QChar>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "constants.h"
#include "core/data_file.h"
#include "core/i18n.h"
#include "core/phrase_table.h"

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
    WholeWords, TranslateText,
    ::testing::Values(
        // Whole phrase beats the phrases inside it ("Молоко", "Сутки").
        Case{"uz_cyrl", "Молоко за сутки", "Бир кунлик сут"},
        // Only the known part of an unknown text changes.
        Case{"uz_cyrl", "Молоко за неделю", "Сут за неделю"},
        Case{"uz_cyrl", "Телёнок 1", "Бузоқ 1"},
        // The longer phrase goes first, so "Общий удой" never splits it.
        Case{"uz_cyrl", "Общий удой за период: 120", "Давр учун жами сут: 120"},
        // A phrase joined to more letters is part of another word and stays.
        Case{"uz_cyrl", "Коровам", "Коровам"},
        Case{"kk", "Полина Быкова", "Полина Быкова"},
        Case{"tg", "Полина Быкова", "Полина Быкова"},
        Case{"kk", "Архивному животному нельзя добавить событие",
             "Архивному животному нельзя добавить событие"},
        Case{"kk", "Поле farm_name_locked задано", "Поле farm_name_locked задано"},
        Case{"tg", "Вакцинацией", "Вакцинацией"},
        // A digit joins a word as well; punctuation, blanks and the text's ends do not.
        Case{"uz_cyrl", "Корова7", "Корова7"},
        Case{"uz_cyrl", "(Корова, Бык)", "(Сигир, Буқа)"},
        Case{"kk", "Бирка/Стадо", "Сырға/Табын"},
        Case{"uz_cyrl", "Бык и Бык", "Буқа и Буқа"},
        // "дн." ends with a full stop: only its start must be free.
        Case{"uz_cyrl", "Просрочено: 3 дн.", "Муддати ўтган: 3 кун"},
        Case{"kk", "3 дн.,", "3 күн,"},
        Case{"kk", "3дн.", "3дн."},
        // The hyphenated phrase is longer, so "Бык" inside it is never taken on its own.
        Case{"tg", "Бык-производитель: Буян", "Барзагови наслӣ: Буян"},
        // Matching is case-sensitive.
        Case{"uz_cyrl", "молоко", "молоко"},
        Case{"uz_cyrl", "", ""},
        Case{"uz_cyrl", "Кличка", "Кличка"},
        Case{"kk", "Стадо", "Табын"}, Case{"tg", "Страница 2", "Саҳифа 2"},
        Case{"ky", "Сформировано", "Түзүлдү"}, Case{"kk", "Бирка", "Сырға"},
        // Russian is the source; unknown codes have an empty table.
        Case{"ru", "Молоко за сутки", "Молоко за сутки"}, Case{"en", "Молоко", "Молоко"},
        Case{"", "Стадо", "Стадо"}, Case{"UZ_CYRL", "Стадо", "Стадо"}));

// A phrase a language leaves in Russian stays whole: no shorter phrase is translated inside it.
INSTANTIATE_TEST_SUITE_P(
    NoEntry, TranslateText,
    ::testing::Values(
        Case{"uz_cyrl", "Поиск", "Қидириш"}, Case{"kk", "Поиск", "Поиск"}, Case{"tg", "Поиск", "Поиск"},
        Case{"ky", "Поиск", "Поиск"},
        // Outside the kept span the shorter phrase still translates.
        Case{"kk", "Стадо: Поиск", "Табын: Поиск"}));

// Rows a reader of the language judged wrong.
INSTANTIATE_TEST_SUITE_P(
    CorrectedRows, TranslateText,
    ::testing::Values(
        Case{"kk", "Открытая", "Буаз емес"}, Case{"kk", "Статус", "Күйі"},
        Case{"kk", "Примечание", "Ескертпе"}, Case{"kk", "Запуск", "Суалту"},
        Case{"tg", "Стельная", "Обистан"}, Case{"tg", "Нетель", "Ғунаҷини обистан"},
        Case{"tg", "Вакцинации", "Ваксинакунӣ"}, Case{"tg", "Открытая", "Обистан нест"},
        Case{"ky", "Открытая", "Бооз эмес"}, Case{"ky", "Общий удой", "Жалпы саалым"},
        Case{"ky", "Средний удой на голову", "Бир уйга орточо саан"},
        Case{"kk", "Средний удой на голову", "Бір сиырға шаққандағы орташа сауын"},
        Case{"kk", "Суточная сумма", "Тәуліктік жиынтық"}, Case{"ky", "Суточная сумма", "Күндүк жыйынтык"},
        Case{"tg", "Открыть карточку", "Кушодани варақа"}, Case{"tg", "Карточка животного", "Варақаи ҳайвон"},
        Case{"tg", "День", "Нисфирӯзӣ"}, Case{"uz_cyrl", "Сутки", "Кунлик жами"},
        Case{"uz_cyrl", "Естественная охота", "Табиий куйга келиш"},
        Case{"uz_cyrl", "Срок ожидания молока, дней", "Сут кутиш муддати, кун"},
        Case{"kk", "Срок ожидания молока, дней", "Сүтті күту мерзімі, күн"},
        Case{"tg", "Срок ожидания мяса, дней: 5", "Мӯҳлати интизории гӯшт, рӯз: 5"},
        Case{"ky", "Срок: 3 дн. (Срок ожидания мяса, дней)", "Мөөнөт: 3 күн (Этти күтүү мөөнөтү, күн)"},
        Case{"ky", "Общий удой за период", "Мезгилдеги жалпы саалым"},
        Case{"uz_cyrl", "Бык", "Буқа"}));

// Texts whose phrases alone would leave Russian words beside translated ones have rows of their own.
INSTANTIATE_TEST_SUITE_P(
    WholeTexts, TranslateText,
    ::testing::Values(
        Case{"kk", "Бирка матери", "Анасының сырғасы"},
        Case{"kk", "Дата поступления", "Түскен күні"},
        Case{"tg", "Вакцинация", "Ваксинакунӣ"},
        Case{"ky", "Дата должна быть в формате ДД.ММ.ГГГГ", "Күнү КК.АА.ЖЖЖЖ форматында болушу керек"},
        // Put together around a tag: both parts translate, in an order the language accepts.
        Case{"kk", "Бирка телёнка 1042 уже существует", "Бұзау сырғасы 1042 бұрыннан бар"},
        Case{"uz_cyrl", "Животное с такой биркой уже существует", "Бундай биркали ҳайвон аллақачон мавжуд"},
        Case{"kk", "Проверка базы не пройдена: нет ответа", "Дерекқор тексеруден өтпеді: жауап жоқ"},
        Case{"ky", "2 г. 5 мес.", "2 ж. 5 ай"}));

// Texts the pages put together at run time from several rows and values.
INSTANTIATE_TEST_SUITE_P(
    PageTexts, TranslateText,
    ::testing::Values(
        // The milk page's day card and the midday milking are different words.
        Case{"uz_cyrl", "За день", "Кун"}, Case{"uz_cyrl", "День", "Кундузи"},
        Case{"uz_cyrl", "Через 3 дн.", "Қолди: 3 кун"},
        Case{"kk", "Просрочено на 2 дн.", "Мерзімі өткен: 2 күн"},
        Case{"tg", "305-й день лактации", "305-умин рӯзи ширдиҳӣ"},
        Case{"kk", "№ 1042 — Корова, Стельная, стадо 3", "№ 1042 — Сиыр, Буаз, табын 3"},
        Case{"ky", "Доступна новая версия 2.1. Скачать проверенный установщик?",
             "Жаңы версия бар: 2.1. Текшерилген орноткучту жүктөп аласызбы?"},
        Case{"tg", "База данных восстановлена из резервной копии.\nСтраховая копия прежних данных:\n/tmp/a",
             "Пойгоҳи додаҳо аз нусхаи эҳтиётӣ барқарор шуд.\nНусхаи суғуртавии маълумоти пешина:\n/tmp/a"},
        Case{"uz_cyrl", "Выбыло — Убой", "Чиқди — Сўйиш"},
        // Messages get their numbers and dates before they are translated.
        Case{"ky", "Осеменение сохранено. Диагностика запланирована на 14.01.2027.",
             "Уруктандыруу сакталды. Текшерүү күнү: 14.01.2027."},
        Case{"tg", "Отёл сохранён. Создано карточек телят: 2.",
             "Зоиш нигоҳ дошта шуд. Варақаҳои гӯсолаҳои сохташуда: 2."},
        Case{"kk", "Создано записей по животным: 12", "Малдар бойынша құрылған жазбалар: 12"}));
// clang-format on

// The rows given for the table, in table order, with their uz_cyrl translations.
struct GivenRow {
    std::string_view source;
    std::string_view uz_cyrl;
};
// clang-format off
constexpr GivenRow kGivenRows[] = {
    {"Главная", "Бош саҳифа"},
    {"Стадо", "Пода"},
    {"Молоко", "Сут"},
    {"Воспроизводство", "Кўпайиш"},
    {"Ветеринария", "Ветеринария"},
    {"Выбытие", "Чиқим"},
    {"Отчёты", "Ҳисоботлар"},
    {"Настройки", "Созламалар"},
    {"Всего коров", "Жами сигирлар"},
    {"Всего телят", "Жами бузоқлар"},
    {"Молоко за сутки", "Бир кунлик сут"},
    {"Проблемные", "Муаммоли"},
    {"Напоминания", "Эслатмалар"},
    {"Добавить животное", "Ҳайвон қўшиш"},
    {"Редактировать", "Таҳрирлаш"},
    {"Закрыть", "Ёпиш"},
    {"Сохранить", "Сақлаш"},
    {"Отмена", "Бекор қилиш"},
    {"Обновить", "Янгилаш"},
    {"Поиск", "Қидириш"},
    {"Бирка", "Бирка"},
    {"Категория", "Тоифа"},
    {"Пол", "Жинс"},
    {"Дата рождения", "Туғилган сана"},
    {"Порода", "Зот"},
    {"Номер стада", "Пода рақами"},
    {"Группа", "Гуруҳ"},
    {"Мать", "Она"},
    {"Отец", "Ота"},
    {"Примечание", "Изоҳ"},
    {"Статус", "Ҳолат"},
    {"Возраст", "Ёш"},
    {"Корова", "Сигир"},
    {"Нетель", "Ғунажин"},
    {"Тёлка", "Тана"},
    {"Бык", "Буқа"},
    {"Откорм", "Бўрдоқи"},
    {"Телёнок", "Бузоқ"},
    {"Самка", "Урғочи"},
    {"Самец", "Эркак"},
    {"Открытая", "Очиқ"},
    {"Осеменена", "Уруғлантирилган"},
    {"Стельная", "Бўғоз"},
    {"Сухостой", "Қуруқ давр"},
    {"После отёла", "Туғишдан кейин"},
    {"Дойная", "Соғин"},
    {"Под ветконтролем", "Ветназоратда"},
    {"Контрольное доение", "Назорат соғими"},
    {"Суточный учёт", "Кунлик ҳисоб"},
    {"Дата", "Сана"},
    {"Утро", "Эрталаб"},
    {"День", "Кундузи"},
    {"Вечер", "Кечқурун"},
    {"Сутки", "Кунлик жами"},
    {"Общий удой", "Жами сут"},
    {"Дойных коров", "Соғин сигирлар"},
    {"Средний удой на голову", "Бир бошга ўртача сут"},
    {"Расход на ферму", "Ферма эҳтиёжи"},
    {"Реализация молока", "Сут сотиш"},
    {"Неделя", "Ҳафта"},
    {"Месяц", "Ой"},
    {"Осеменение", "Уруғлантириш"},
    {"Диагностика стельности", "Бўғозлик текшируви"},
    {"Запуск", "Қуруқ даврга чиқариш"},
    {"Отёл", "Туғиш"},
    {"Метод", "Усул"},
    {"Осеменатор", "Уруғлантирувчи"},
    {"Бык-производитель", "Наслли буқа"},
    {"Результат", "Натижа"},
    {"Сомнительная", "Шубҳали"},
    {"Пустая", "Бўш"},
    {"Лёгкость", "Туғиш оғирлиги"},
    {"Количество телят", "Бузоқлар сони"},
    {"Масса", "Вазн"},
    {"Лечение", "Даволаш"},
    {"Вакцинации", "Вакцинациялар"},
    {"План вакцинации", "Вакцинация режаси"},
    {"Диагноз", "Диагноз"},
    {"Препараты", "Дорилар"},
    {"Доза", "Доза"},
    {"Срок ожидания молока, дней", "Сут кутиш муддати, кун"},
    {"Срок ожидания мяса, дней", "Гўшт кутиш муддати, кун"},
    {"Ответственный", "Масъул"},
    {"Исход", "Натижа"},
    {"Заболевание", "Касаллик"},
    {"Вакцина", "Вакцина"},
    {"Серия / партия", "Серия / партия"},
    {"Индивидуальная", "Якка"},
    {"Групповая / номер стада", "Гуруҳ / пода рақами"},
    {"Всё стадо", "Бутун пода"},
    {"Выбытие и архив", "Чиқим ва архив"},
    {"Падёж", "Нобуд бўлиш"},
    {"Убой", "Сўйиш"},
    {"Реализация", "Сотиш"},
    {"Причина", "Сабаб"},
    {"Перевести в архив", "Архивга ўтказиш"},
    {"Архив", "Архив"},
    {"PDF-отчёты", "PDF ҳисоботлар"},
    {"Тип отчёта", "Ҳисобот тури"},
    {"С даты", "Санадан"},
    {"По дату", "Санагача"},
    {"Подпись ответственного", "Масъул имзоси"},
    {"Показать данные", "Маълумотни кўрсатиш"},
    {"Создать PDF", "PDF яратиш"},
    {"Интерфейс", "Интерфейс"},
    {"Язык", "Тил"},
    {"Применить язык без перезапуска", "Қайта ишга туширмасдан тилни қўллаш"},
    {"Название фермы", "Ферма номи"},
    {"Резервные копии", "Захира нусхалар"},
    {"Создать backup", "Захира яратиш"},
    {"Восстановить backup", "Захирани тиклаш"},
    {"Сохранить сервер", "Серверни сақлаш"},
    {"Синхронизировать сейчас", "Ҳозир синхронлаш"},
    {"Обновления", "Янгиланишлар"},
    {"Проверить обновления", "Янгиланишни текшириш"},
    {"Сформировано", "Яратилди"},
    {"Страница", "Саҳифа"},
    {"Осеменения", "Уруғлантиришлар"},
    {"Отёлы", "Туғишлар"},
    {"Проблемные животные", "Муаммоли ҳайвонлар"},
    {"Записей", "Ёзувлар"},
    {"Животных", "Ҳайвонлар"},
    {"Общий удой за период", "Давр учун жами сут"},
    {"Последняя облачная синхронизация", "Охирги булут синхронлашуви"},
    {"Не выполнялась", "Бажарилмаган"},
    {"Запланировано", "Режалаштирилган"},
    {"Просрочено", "Муддати ўтган"},
    {"Событие", "Ҳодиса"},
    {"Бирка / объект", "Бирка / объект"},
    {"Срок", "Муддат"},
    {"Состояние", "Ҳолат"},
    {"Объект", "Объект"},
    {"Повторная диагностика", "Такрорий текширув"},
    {"Окончание ожидания молока", "Сут кутиш муддатининг тугаши"},
    {"Окончание ожидания мяса", "Гўшт кутиш муддатининг тугаши"},
    {"Готова к осеменению", "Уруғлантиришга тайёр"},
    {"дн.", "кун"},
    {"Адрес облачного сервера", "Булут сервери манзили"},
    {"Открытый ключ подключения", "Уланиш учун очиқ калит"},
    {"Создать документ", "Ҳужжат яратиш"},
    {"Сохранить отчёт", "Ҳисоботни сақлаш"},
    {"Отчёт создан", "Ҳисобот яратилди"},

};
// clang-format on

std::optional<std::string_view> entry(const PhraseRow& row, std::string_view language) {
    for (std::size_t i = 0; i < PHRASE_LANGUAGES.size(); ++i)
        if (PHRASE_LANGUAGES[i] == language) return row.translations[i];
    ADD_FAILURE() << "no column " << language;
    return std::nullopt;
}

const PhraseRow* row_of(std::string_view source) {
    for (const PhraseRow& row : phrase_rows())
        if (row.source == source) return &row;
    return nullptr;
}

TEST(PhraseFile, HoldsTheGivenRowsFirstAndInOrder) {
    const auto& rows = phrase_rows();
    ASSERT_GE(rows.size(), std::size(kGivenRows));
    for (std::size_t i = 0; i < std::size(kGivenRows); ++i) {
        EXPECT_EQ(rows[i].source, kGivenRows[i].source) << "row " << i + 1;
        EXPECT_EQ(entry(rows[i], "uz_cyrl"), kGivenRows[i].uz_cyrl) << "row " << i + 1;
    }
}

TEST(PhraseFile, HoldsTheRowsGivenInEveryLanguage) {
    struct Full {
        const char* source;
        const char* uz_cyrl;
        const char* kk;
        const char* tg;
        const char* ky;
    };
    // clang-format off
    const Full given[] = {
        {"Главная", "Бош саҳифа", "Басты бет", "Асосӣ", "Башкы бет"},
        {"Стадо", "Пода", "Табын", "Рама", "Үйүр"},
        {"Молоко", "Сут", "Сүт", "Шир", "Сүт"},
        {"Бирка", "Бирка", "Сырға", "Бирка", "Бирка"},
        {"Контрольное доение", "Назорат соғими", "Бақылау сауу", "Ширдӯшии назоратӣ", "Контролдук саан"},
        {"Ответственный", "Масъул", "Жауапты", "Масъул", "Жооптуу"},
        {"Сформировано", "Яратилди", "Құрылды", "Сохта шуд", "Түзүлдү"},
        {"Страница", "Саҳифа", "Бет", "Саҳифа", "Бет"},
        {"Повторная диагностика", "Такрорий текширув", "Қайта тексеру", "Ташхиси такрорӣ", "Кайра текшерүү"},
        {"дн.", "кун", "күн", "рӯз", "күн"},
    };
    // clang-format on
    for (const Full& g : given) {
        const PhraseRow* row = row_of(g.source);
        ASSERT_NE(row, nullptr) << g.source;
        EXPECT_EQ(entry(*row, "uz_cyrl"), g.uz_cyrl) << g.source;
        EXPECT_EQ(entry(*row, "kk"), g.kk) << g.source;
        EXPECT_EQ(entry(*row, "tg"), g.tg) << g.source;
        EXPECT_EQ(entry(*row, "ky"), g.ky) << g.source;
    }
    // The one phrase without an entry outside uz_cyrl, and only that among the given rows.
    for (std::size_t i = 0; i < std::size(kGivenRows); ++i) {
        const PhraseRow& row = phrase_rows()[i];
        const bool kept = row.source == "Поиск";
        for (const char* language : {"kk", "tg", "ky"})
            EXPECT_EQ(entry(row, language).has_value(), !kept) << language << ": " << row.source;
    }
}

TEST(PhraseFile, TablesFollowTheFileOrder) {
    for (const std::string_view language : PHRASE_LANGUAGES) {
        std::vector<std::string_view> expected;
        for (const PhraseRow& row : phrase_rows())
            if (entry(row, language)) expected.push_back(row.source);
        std::vector<std::string_view> actual;
        for (const Phrase& p : phrase_table(language)) actual.push_back(p.source);
        EXPECT_EQ(actual, expected) << language;
    }
    EXPECT_EQ(phrase_table("uz_cyrl").size(), phrase_rows().size());  // uz_cyrl translates every row
    EXPECT_TRUE(phrase_table("ru").empty());
    EXPECT_TRUE(phrase_table("de").empty());
}

// A word of Latin and Cyrillic letters looks right on screen but matches nothing and reads wrong.
TEST(PhraseFile, NoWordMixesLatinAndCyrillicLetters) {
    const auto mixed_word = [](std::string_view text) -> QString {
        const QStringList words =
            QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
                .split(QRegularExpression(QStringLiteral("[^\\p{L}\\p{M}]+")), Qt::SkipEmptyParts);
        for (const QString& word : words) {
            bool latin = false;
            bool cyrillic = false;
            for (const QChar c : word) {
                latin = latin || c.script() == QChar::Script_Latin;
                cyrillic = cyrillic || c.script() == QChar::Script_Cyrillic;
            }
            if (latin && cyrillic) return word;
        }
        return {};
    };
    for (const PhraseRow& row : phrase_rows()) {
        EXPECT_EQ(mixed_word(row.source), QString()) << row.source;
        for (const auto& translation : row.translations)
            if (translation) {
                EXPECT_EQ(mixed_word(*translation), QString()) << row.source;
            }
    }
    EXPECT_EQ(mixed_word("Буқa"), QStringLiteral("Буқa"));  // the check sees a Latin "a"
    EXPECT_EQ(mixed_word("PDF-отчёты"), QString());         // separate words may differ
}

// The data files built into the program, each read through its own parser as rows of cells: the
// name of the row, then one entry per language (no value where a cell is empty).
using Cells = std::vector<std::optional<std::string_view>>;

template <class Row, std::vector<Row> (*parse)(std::string_view), auto name, auto entries>
std::vector<Cells> cells_of(std::string_view text) {
    std::vector<Cells> rows;
    for (const Row& row : parse(text)) {
        rows.push_back({row.*name});
        rows.back().insert(rows.back().end(), (row.*entries).begin(), (row.*entries).end());
    }
    return rows;
}
constexpr auto phrase_cells =
    cells_of<PhraseRow, parse_phrase_rows, &PhraseRow::source, &PhraseRow::translations>;
constexpr auto key_cells = cells_of<KeyRow, parse_key_rows, &KeyRow::key, &KeyRow::texts>;

struct DataFileKind {
    const char* file;
    const char* header;
    std::size_t width;  // cells in a row
    std::vector<Cells> (*parse)(std::string_view);
    std::size_t (*loaded_rows)();  // rows the program loaded from its built-in copy
};

const DataFileKind kDataFiles[] = {
    {"phrases.tsv", "ru\tuz_cyrl\tkk\ttg\tky", 5, phrase_cells, [] { return phrase_rows().size(); }},
    {"keys.tsv", "key\tru\tuz_cyrl\tkk\ttg\tky", 6, key_cells, [] { return key_rows().size(); }},
};

std::string kind_name(const DataFileKind& kind) {
    return std::string(kind.file).substr(0, std::string(kind.file).find('.'));
}

// A line of `cells` cells: the given first ones, then "x".
std::string line_of(std::size_t cells, std::vector<std::string> first) {
    std::string line;
    for (std::size_t i = 0; i < cells; ++i) line += (i ? "\t" : "") + (i < first.size() ? first[i] : "x");
    return line + "\n";
}

class BuiltInDataFiles : public ::testing::TestWithParam<DataFileKind> {};

// The program loads a file it cannot read as an empty table and runs on in Russian, so every row of
// the shipped copy must parse here, where a fault names its line.
TEST_P(BuiltInDataFiles, EveryRowParsesAndIsLoaded) {
    const DataFileKind& kind = GetParam();
    const std::string text = read_built_in_data_file(kind.file);
    std::vector<Cells> rows;
    ASSERT_NO_THROW(rows = kind.parse(text));
    EXPECT_FALSE(rows.empty());
    EXPECT_EQ(kind.loaded_rows(), rows.size());
    for (const Cells& row : rows) EXPECT_EQ(row.size(), kind.width);
}

TEST_P(BuiltInDataFiles, ReadsWhatCommonEditorsWrite) {
    const DataFileKind& kind = GetParam();
    // Byte-order mark, Windows line ends, notes and empty lines; an empty cell is no entry.
    std::string text = "\xEF\xBB\xBF" + std::string(kind.header) + "\r\n# Pages\r\n\r\n";
    std::string row = line_of(kind.width, {"Стадо", "Пода", ""});
    text += row.insert(row.size() - 1, "\r") + line_of(kind.width, {"Поиск", "Қидириш"});
    const std::vector<Cells> rows = kind.parse(text);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0], "Стадо");
    EXPECT_EQ(rows[0][1], "Пода");
    EXPECT_FALSE(rows[0][2].has_value());
    EXPECT_EQ(rows[0][kind.width - 1], "x");  // no "\r" left on the last cell
    EXPECT_EQ(rows[1][0], "Поиск");
}

TEST_P(BuiltInDataFiles, MissingFileIsAnError) {
    EXPECT_THROW(read_built_in_data_file(std::string(GetParam().file) + ".old"), std::runtime_error);
}

INSTANTIATE_TEST_SUITE_P(Files, BuiltInDataFiles, ::testing::ValuesIn(kDataFiles),
                         [](const auto& info) { return kind_name(info.param); });

struct BadFile {
    const char* name;
    std::string (*text)(const DataFileKind&);
    std::string (*message)(const DataFileKind&);  // part of the error
};

// clang-format off
const BadFile kBadFiles[] = {
    {"NoHeader", [](const DataFileKind& k) { return line_of(k.width, {"Стадо"}); },
     [](const DataFileKind&) { return std::string("line 1: the header"); }},
    {"Empty", [](const DataFileKind&) { return std::string(); },
     [](const DataFileKind&) { return std::string("no header"); }},
    {"MissingCell", [](const DataFileKind& k) { return std::string(k.header) + "\n" + line_of(k.width - 1, {"Стадо"}); },
     [](const DataFileKind& k) { return "line 2: " + std::to_string(k.width - 1) + " cells"; }},
    // A tab left at the end of a line.
    {"ExtraCell",
     [](const DataFileKind& k) {
         std::string line = line_of(k.width, {"Стадо"});
         return std::string(k.header) + "\n" + line.insert(line.size() - 1, "\t");
     },
     [](const DataFileKind& k) { return "line 2: " + std::to_string(k.width + 1) + " cells"; }},
    {"NameTwice",
     [](const DataFileKind& k) {
         return std::string(k.header) + "\n" + line_of(k.width, {"Стадо"}) + "# note\n" + line_of(k.width, {"Стадо", "Пода"});
     },
     [](const DataFileKind&) { return std::string("line 4: \"Стадо\" given twice"); }},
    {"NoName", [](const DataFileKind& k) { return std::string(k.header) + "\n" + line_of(k.width, {""}); },
     [](const DataFileKind&) { return std::string("line 2: no "); }},
    {"BlankAtEdge", [](const DataFileKind& k) { return std::string(k.header) + "\n" + line_of(k.width, {"Стадо", "Пода "}); },
     [](const DataFileKind&) { return std::string("line 2: blank"); }},
    {"NotUtf8", [](const DataFileKind& k) { return std::string(k.header) + "\n" + line_of(k.width, {"Стадо", "\xD0"}); },
     [](const DataFileKind&) { return std::string("line 2: not UTF-8"); }},
    // The other file's header: the columns are not these.
    {"OtherHeader", [](const DataFileKind& k) { return std::string(k.width == 5 ? kDataFiles[1].header : kDataFiles[0].header) + "\n"; },
     [](const DataFileKind&) { return std::string("line 1: "); }},
};
// clang-format on

class DataFileFault : public ::testing::TestWithParam<std::tuple<DataFileKind, BadFile>> {};

TEST_P(DataFileFault, IsRefusedWithItsFileAndLine) {
    const auto& [kind, bad] = GetParam();
    try {
        kind.parse(bad.text(kind));
        FAIL() << "accepted";
    } catch (const std::runtime_error& error) {
        const std::string what = error.what();
        EXPECT_EQ(what.rfind(std::string(kind.file) + ", ", 0), 0u) << what;
        EXPECT_NE(what.find(bad.message(kind)), std::string::npos) << what;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DataFileFault,
                         ::testing::Combine(::testing::ValuesIn(kDataFiles), ::testing::ValuesIn(kBadFiles)),
                         [](const auto& info) {
                             return kind_name(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
                         });

// The message is put together from the herd constant; its row must follow the constant.
TEST(PhraseTable, TranslatesTheHeiferAgeMessage) {
    const std::string message =
        "Тёлка моложе " + std::to_string(READY_HEIFER_MONTHS) + " месяцев и ещё не готова к осеменению";
    EXPECT_EQ(translate_text("kk", message), "Құнажын 13 айдан кіші және әлі ұрықтандыруға дайын емес");
    for (const std::string_view language : PHRASE_LANGUAGES)
        EXPECT_NE(translate_text(language, message), message) << language;
}

// A translated text stays as it is when translated again: no translation may contain a Russian
// phrase that would translate to something else. Pages translated again after a refresh rely on it.
TEST(PhraseTable, TranslatingTwiceChangesNothing) {
    for (const std::string_view language : PHRASE_LANGUAGES) {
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
