// Every Russian text of the phone app is shown through the desktop's phrase table, so each needs a
// row there with all four other languages; only the desktop's own words that its table keeps in
// Russian on purpose may lack some.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "core/phrase_table.h"
#include "support/source_tree.h"

namespace korvella {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The double-quoted literals of a script that hold Cyrillic letters (UTF-8 lead bytes D0, D1, D2, D3).
std::set<std::string> russian_literals(const std::string& script) {
    static const std::regex literal(R"re("((?:[^"\\\n]|\\.)*)")re");
    std::set<std::string> found;
    for (auto it = std::sregex_iterator(script.begin(), script.end(), literal); it != std::sregex_iterator(); ++it) {
        const std::string text = (*it)[1];
        if (text.find_first_of("\xD0\xD1\xD2\xD3") != std::string::npos) found.insert(text);
    }
    return found;
}

TEST(PhoneAppWords, EveryRussianTextOfTheAppHasAllFourTranslations) {
    const std::set<std::string_view> kept_in_russian = {"Срок ожидания молока, дней", "Срок ожидания мяса, дней"};
    std::set<std::string_view> complete;
    for (const PhraseRow& row : phrase_rows()) {
        bool all = true;
        for (const auto& t : row.translations) all = all && t.has_value();
        if (all || kept_in_russian.contains(row.source)) complete.insert(row.source);
    }
    std::size_t texts = 0;
    for (const auto& entry : fs::directory_iterator(testing::source_root() / "server" / "web" / "js")) {
        // The language switch names each language in that language.
        if (entry.path().extension() != ".js" || entry.path().filename() == "i18n.js") continue;
        for (const std::string& text : russian_literals(read(entry.path()))) {
            ++texts;
            EXPECT_TRUE(complete.contains(text)) << entry.path().filename() << ": \"" << text << "\"";
        }
    }
    EXPECT_GT(texts, 0u) << "no texts found: the scripts moved?";
}

}  // namespace
}  // namespace korvella
