// Reads Russian texts, one a line, and prints each with its translations, tab-separated, in the
// order uz_cyrl, kk, tg, ky. Line breaks, tabs and backslashes inside a text are written as \n, \t
// and \\ both ways. Used by scripts/translation-audit.py.
#include <iostream>
#include <string>

#include "core/phrase_table.h"

namespace {

std::string unescape(const std::string& line) {
    std::string text;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '\\' || i + 1 == line.size()) {
            text += line[i];
            continue;
        }
        const char next = line[++i];
        text += next == 'n' ? '\n' : next == 't' ? '\t' : next;
    }
    return text;
}

std::string escape(const std::string& text) {
    std::string line;
    for (const char c : text) {
        if (c == '\n')
            line += "\\n";
        else if (c == '\t')
            line += "\\t";
        else if (c == '\\')
            line += "\\\\";
        else
            line += c;
    }
    return line;
}

}  // namespace

int main() {
    std::string line;
    while (std::getline(std::cin, line)) {
        const std::string text = unescape(line);
        std::cout << escape(text);
        for (const std::string_view language : korvella::PHRASE_LANGUAGES)
            std::cout << '\t' << escape(korvella::translate_text(language, text));
        std::cout << '\n';
    }
    return 0;
}
