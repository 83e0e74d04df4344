#include "core/phrase_table.h"

#include <QChar>
#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "core/data_file.h"
#include "core/text.h"

namespace korvella {
namespace {

constexpr std::array<std::string_view, 5> kColumns = {"ru", "uz_cyrl", "kk", "tg", "ky"};
constexpr std::string_view kContextMark = "::";

// A letter, a digit, or a mark that belongs to the letter before it.
bool joins_words(const Utf8CodePoint& cp) {
    if (!cp.valid) return false;
    if (cp.value < 0x80) {
        const char32_t c = cp.value;
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }
    return QChar::isLetterOrNumber(cp.value) || QChar::isMark(cp.value);
}

// Where the word that starts at `pos` ends.
std::size_t word_end(std::string_view text, std::size_t pos) {
    while (pos < text.size()) {
        const Utf8CodePoint cp = decode_utf8(text, pos);
        if (!joins_words(cp)) break;
        pos += cp.size;
    }
    return pos;
}

bool starts_with_word(std::string_view text) { return !text.empty() && joins_words(decode_utf8(text, 0)); }

bool ends_with_word(std::string_view text) {
    std::size_t last = text.size();
    while (last > 0 && (static_cast<unsigned char>(text[last - 1]) & 0xC0) == 0x80) --last;
    return last > 0 && joins_words(decode_utf8(text, last - 1));
}

std::size_t char_count(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// One phrase of a language as the translation searches it.
struct Entry {
    std::string_view source;
    std::string_view translation;
    bool ends_with_word = false;
};

struct LanguageTable {
    std::vector<Phrase> entries;  // table order, rows with an entry only
    std::vector<Entry> ranked;    // every row, longest first, equal lengths in table order
    std::unordered_map<std::string_view, std::size_t> exact;  // source -> index into ranked
    // A phrase that begins with a letter or digit can only start a word; it is found through the
    // word it begins with, so a text is looked up word by word instead of phrase by phrase.
    std::unordered_map<std::string_view, std::vector<std::size_t>> by_first_word;
    std::vector<std::size_t> anywhere;  // phrases that begin with neither
    // "context::phrase" -> translation, for the rows of a context
    std::unordered_map<std::string_view, std::string_view> in_context;
};

LanguageTable build(const std::vector<PhraseRow>& rows, std::size_t column) {
    LanguageTable table;
    for (const PhraseRow& row : rows) {
        const auto& translation = row.translations[column];
        if (!row.context.empty()) {
            // The row's name is "context::phrase": both views point into the same file text.
            const std::string_view name(row.context.data(),
                                        static_cast<std::size_t>(row.source.data() + row.source.size() -
                                                                 row.context.data()));
            // Without an entry the phrase stays in Russian here too, as on any other row.
            table.in_context.emplace(name, translation.value_or(row.source));
            continue;
        }
        if (translation) table.entries.push_back({row.source, *translation});
        // A row the language leaves in Russian still takes its span, so no shorter phrase is
        // translated inside it ("Срок" inside "Срок ожидания молока, дней").
        table.ranked.push_back({row.source, translation.value_or(row.source), ends_with_word(row.source)});
    }
    std::stable_sort(table.ranked.begin(), table.ranked.end(), [](const Entry& a, const Entry& b) {
        return char_count(a.source) > char_count(b.source);
    });
    for (std::size_t rank = 0; rank < table.ranked.size(); ++rank) {
        const std::string_view source = table.ranked[rank].source;
        table.exact.emplace(source, rank);
        if (starts_with_word(source))
            table.by_first_word[source.substr(0, word_end(source, 0))].push_back(rank);
        else
            table.anywhere.push_back(rank);
    }
    return table;
}

struct Match {
    std::size_t rank;
    std::size_t begin;
    std::size_t end;
};

// The phrase ends where no letter or digit joins it, unless it ends with neither itself.
bool ends_freely(std::string_view text, const Entry& entry, std::size_t end) {
    return !entry.ends_with_word || end == text.size() || !joins_words(decode_utf8(text, end));
}

// Every place where a phrase of the table stands as a whole word in the Russian text; a
// translation put in a phrase's place is never searched again.
std::vector<Match> find_phrases(const LanguageTable& table, std::string_view text) {
    std::vector<Match> found;
    const auto try_at = [&](std::size_t rank, std::size_t begin) {
        const Entry& entry = table.ranked[rank];
        if (text.substr(begin, entry.source.size()) != entry.source) return;
        const std::size_t end = begin + entry.source.size();
        if (ends_freely(text, entry, end)) found.push_back({rank, begin, end});
    };
    for (std::size_t pos = 0; pos < text.size();) {
        const Utf8CodePoint cp = decode_utf8(text, pos);
        if (!joins_words(cp)) {
            pos += cp.size;
            continue;
        }
        const std::size_t end = word_end(text, pos);
        if (const auto it = table.by_first_word.find(text.substr(pos, end - pos));
            it != table.by_first_word.end())
            for (const std::size_t rank : it->second) try_at(rank, pos);
        pos = end;
    }
    for (const std::size_t rank : table.anywhere) {
        const std::string_view source = table.ranked[rank].source;
        for (std::size_t pos = text.find(source); pos != std::string_view::npos;
             pos = text.find(source, pos + 1))
            try_at(rank, pos);
    }
    return found;
}

struct Tables {
    BuiltInDataFile<PhraseRow> file{"phrases.tsv", parse_phrase_rows};
    std::array<LanguageTable, PHRASE_LANGUAGES.size()> languages;

    Tables() {
        for (std::size_t i = 0; i < PHRASE_LANGUAGES.size(); ++i) languages[i] = build(file.rows(), i);
    }
};

// Loaded once, on first use; a function-local static is initialised thread-safely.
const Tables& tables() {
    static const Tables loaded;
    return loaded;
}

const LanguageTable* table_of(std::string_view language) {
    for (std::size_t i = 0; i < PHRASE_LANGUAGES.size(); ++i)
        if (PHRASE_LANGUAGES[i] == language) return &tables().languages[i];
    return nullptr;
}

}  // namespace

std::vector<PhraseRow> parse_phrase_rows(std::string_view text) {
    std::vector<PhraseRow> rows;
    for (const DataRow& data : parse_data_file(text, kColumns, "phrases.tsv")) {
        const std::string_view name = data.cells[0];
        const std::size_t mark = name.find(kContextMark);
        if (mark == std::string_view::npos) {
            rows.push_back({name, entries_of<PHRASE_LANGUAGES.size()>(data)});
            continue;
        }
        const std::string_view context = name.substr(0, mark);
        const std::string_view phrase = name.substr(mark + kContextMark.size());
        if (context.empty() || phrase.empty() || phrase.find(kContextMark) != std::string_view::npos)
            throw std::runtime_error("phrases.tsv, line " + std::to_string(data.line) +
                                     ": a row of a context is named \"context::phrase\"");
        rows.push_back({phrase, entries_of<PHRASE_LANGUAGES.size()>(data), context});
    }
    return rows;
}

const std::vector<PhraseRow>& phrase_rows() { return tables().file.rows(); }

const std::vector<Phrase>& phrase_table(std::string_view language) {
    static const std::vector<Phrase> none;
    const LanguageTable* table = table_of(language);
    return table ? table->entries : none;
}

std::string translate_text(std::string_view language, std::string_view text) {
    if (language == "ru" || text.empty()) return std::string(text);
    const LanguageTable* table = table_of(language);
    if (!table) return std::string(text);
    if (const auto it = table->exact.find(text); it != table->exact.end())
        return std::string(table->ranked[it->second].translation);

    std::vector<Match> found = find_phrases(*table, text);
    // Longer phrases take their place first; a later phrase only goes where nothing was taken.
    std::sort(found.begin(), found.end(), [](const Match& a, const Match& b) {
        return a.rank != b.rank ? a.rank < b.rank : a.begin < b.begin;
    });
    std::vector<Match> taken;
    for (const Match& m : found) {
        const bool overlaps = std::any_of(taken.begin(), taken.end(),
                                          [&](const Match& t) { return m.begin < t.end && t.begin < m.end; });
        if (!overlaps) taken.push_back(m);
    }
    std::sort(taken.begin(), taken.end(), [](const Match& a, const Match& b) { return a.begin < b.begin; });

    std::string result;
    result.reserve(text.size() * 2);
    std::size_t copied = 0;
    for (const Match& m : taken) {
        result.append(text.substr(copied, m.begin - copied));
        result.append(table->ranked[m.rank].translation);
        copied = m.end;
    }
    result.append(text.substr(copied));
    return result;
}

std::string translate_text(std::string_view language, std::string_view text, std::string_view context) {
    if (const LanguageTable* table = table_of(language); table && !context.empty() && !text.empty()) {
        std::string name;
        name.reserve(context.size() + kContextMark.size() + text.size());
        name.append(context).append(kContextMark).append(text);
        if (const auto it = table->in_context.find(name); it != table->in_context.end())
            return std::string(it->second);
    }
    return translate_text(language, text);
}

}  // namespace korvella
