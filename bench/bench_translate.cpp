// Run-time translation of the texts a populated window shows: labels and headers, table cells
// with tags, dates, figures and code labels, and longer sentences with names and phrases inside.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/phrase_table.h"

namespace korvella::bench {
namespace {

std::vector<std::string> window_texts() {
    static const char* const sentences[] = {
        "Контрольное доение: Корова 7",
        "Общий удой за период: 1 250,5 кг",
        "Полина Быкова",
        "Архивному животному нельзя добавить событие",
        "Срок ожидания молока, дней",
        "Вакцинация против ящура, Всё стадо",
        "Просрочено: 3 дн.",
        "Бирка / объект",
        "Молоко за неделю",
        "Телёнок 1 (Самка, 32 кг)",
    };
    std::vector<std::string> texts;
    for (const Phrase& p : phrase_table("uz_cyrl")) texts.emplace_back(p.source);
    for (int i = 0; i < 1000; ++i) {
        texts.push_back(std::to_string(10000 + i * 7));                                      // tag
        texts.push_back((i % 28 < 9 ? "0" : "") + std::to_string(i % 28 + 1) + ".06.2024");  // date
        texts.push_back(std::string(phrase_table("uz_cyrl")[32 + i % 8].source));            // category label
        texts.push_back(sentences[i % std::size(sentences)]);
    }
    return texts;
}

void BM_TranslateWindowTexts(benchmark::State& state, const char* language) {
    const std::vector<std::string> texts = window_texts();
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (const std::string& text : texts) bytes += translate_text(language, text).size();
    }
    benchmark::DoNotOptimize(bytes);
    state.counters["texts"] = static_cast<double>(texts.size());
}

BENCHMARK_CAPTURE(BM_TranslateWindowTexts, uz_cyrl, "uz_cyrl")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_TranslateWindowTexts, kk, "kk")->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace korvella::bench

BENCHMARK_MAIN();
