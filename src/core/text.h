#pragma once

#include <filesystem>
#include <string>

namespace korvella {

// Trims ASCII and Unicode white space from both ends of a UTF-8 text.
std::string trimmed(const std::string& text);

// Lower-cases the ASCII letters only (file extensions, hexadecimal digits, "ok").
std::string lower_ascii(std::string text);

// The first `count` characters (code points) of a UTF-8 text; never ends inside a character.
std::string first_characters(const std::string& text, std::size_t count);

// A path as UTF-8 text, as SQLite and libzip expect on every platform.
std::string utf8_path(const std::filesystem::path& path);

}  // namespace korvella
