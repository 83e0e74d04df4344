#include "core/i18n.h"

#include <array>

namespace korvella {

const std::vector<Language> LANGUAGES = {
    {"uz_cyrl", "Ўзбекча"}, {"ru", "Русский"}, {"kk", "Қазақша"}, {"tg", "Тоҷикӣ"}, {"ky", "Кыргызча"},
};

namespace {

// One row per key; columns in the order ru, uz_cyrl, kk, tg, ky.
struct KeyRow {
    std::string_view key;
    std::array<std::string_view, 5> text;
};

constexpr std::array<std::string_view, 5> kColumns = {"ru", "uz_cyrl", "kk", "tg", "ky"};

constexpr KeyRow kKeys[] = {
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
    {"first_run",
     {"Первый запуск", "Биринчи ишга тушириш", "Алғашқы іске қосу", "Оғози аввал", "Биринчи иштетүү"}},
};

int column_of(std::string_view language) {
    for (std::size_t i = 0; i < kColumns.size(); ++i)
        if (kColumns[i] == language) return static_cast<int>(i);
    return 0;  // Russian
}

}  // namespace

bool is_known_language(std::string_view code) {
    for (const auto& l : LANGUAGES)
        if (l.code == code) return true;
    return false;
}

std::string tr(std::string_view language, std::string_view key) {
    const int column = column_of(language);
    for (const auto& row : kKeys)
        if (row.key == key) return std::string(row.text[column]);
    return std::string(key);
}

}  // namespace korvella
