/*
 * Looks up short interface texts by key and language in a table parsed from the built-in key file.
 * The parser turns each row into a key and a list of optional texts, and the lookup picks one by
 * its language's position in KEY_LANGUAGES.
 */
#include "core/i18n.h"

#include "core/data_file.h"

namespace korvella {

const std::vector<Language> LANGUAGES = {
    {"uz_cyrl", "Ўзбекча"}, {"ru", "Русский"}, {"kk", "Қазақша"}, {"tg", "Тоҷикӣ"}, {"ky", "Кыргызча"},
};

namespace {

constexpr std::array<std::string_view, 6> kColumns = {"key", "ru", "uz_cyrl", "kk", "tg", "ky"};

std::size_t column_of(std::string_view language) {
    for (std::size_t i = 0; i < KEY_LANGUAGES.size(); ++i)
        if (KEY_LANGUAGES[i] == language) return i;
    // An unknown code lands here too, so tr shows Russian for it instead of failing.
    return 0;  // Russian
}

}  // namespace

bool is_known_language(std::string_view code) {
    for (const auto& l : LANGUAGES)
        if (l.code == code) return true;
    return false;
}

std::vector<KeyRow> parse_key_rows(std::string_view text) {
    std::vector<KeyRow> rows;
    for (const DataRow& data : parse_data_file(text, kColumns, "keys.tsv")) {
        rows.push_back({data.cells[0], entries_of<KEY_LANGUAGES.size()>(data)});
    }
    return rows;
}

const std::vector<KeyRow>& key_rows() {
    // Loaded once, on first use; a function-local static is initialised thread-safely.
    static const BuiltInDataFile<KeyRow> file("keys.tsv", parse_key_rows);
    return file.rows();
}

std::string tr(std::string_view language, std::string_view key) {
    // Scans in file order, so the first of two equal keys would win. For "kk" the index is 2; if
    // that text is absent, texts[0] is used, then the key.
    for (const KeyRow& row : key_rows())
        if (row.key == key)
            return std::string(row.texts[column_of(language)].value_or(row.texts[0].value_or(key)));
    return std::string(key);
}

}  // namespace korvella
