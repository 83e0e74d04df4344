/*
 * Holds the program's fixed values: its name and version, the date formats, the codes for animals
 * and their states, and day and month counts. The code lists are arrays of string views that
 * is_one_of() searches, so a list serves both as the vocabulary and as the check of a value
 * against it. Everything is constexpr and can be used at compile time.
 */
#pragma once

#include <array>
#include <string_view>

namespace korvella {

inline constexpr std::string_view APP_NAME = "Korvella 305";
inline constexpr std::string_view APP_VERSION = "1.1.2";
// Shown only in the "about" block of the settings page.
inline constexpr std::string_view APP_MOTTO = "Каждая корова на счету — каждый литр под контролем";
inline constexpr std::string_view APP_CREDITS = "Разработано командой Korvella для молочных ферм";

// Qt patterns, where MM is the month and mm would be minutes: 2024-06-15 is displayed as
// 15.06.2024. With the year first and fixed widths, stored dates sort correctly as plain text.
inline constexpr std::string_view DATE_STORAGE_FORMAT = "yyyy-MM-dd";
inline constexpr std::string_view DATE_DISPLAY_FORMAT = "dd.MM.yyyy";

// The size must follow the list: with a larger size than entries, the rest would be empty views
// and is_one_of() would accept an empty code.
inline constexpr std::array<std::string_view, 6> ANIMAL_TYPES = {
    "cow", "heifer", "pregnant_heifer", "bull", "fattening", "calf"};
inline constexpr std::array<std::string_view, 2> SEXES = {"female", "male"};
inline constexpr std::array<std::string_view, 7> REPRO_STATUSES = {
    "open", "inseminated", "pregnant", "dry", "postpartum", "milking", "vet_control"};
// Each of these codes also occurs in REPRO_STATUSES, so a renaming has to be made in both.
inline constexpr std::array<std::string_view, 3> MILK_STATUSES = {"milking", "dry", "postpartum"};
inline constexpr std::array<std::string_view, 3> DISPOSAL_TYPES = {"death", "slaughter", "sale"};
inline constexpr std::array<std::string_view, 3> PREGNANCY_RESULTS = {"pregnant", "open", "doubtful"};
inline constexpr std::array<std::string_view, 4> TREATMENT_OUTCOMES = {"recovered", "disposed", "chronic",
                                                                       "guarded"};

inline constexpr int READY_HEIFER_MONTHS = 13;
inline constexpr int FRESH_COW_DAYS = 45;
inline constexpr int LACTATION_TARGET_DAYS = 305;
inline constexpr int PREGNANCY_CHECK_DAYS = 30;
inline constexpr int DOUBTFUL_RECHECK_DAYS = 15;
inline constexpr int GESTATION_DAYS = 283;

// The comparison is exact and case-sensitive: "cow" is found in ANIMAL_TYPES, "Cow" is not.
template <std::size_t N>
constexpr bool is_one_of(const std::array<std::string_view, N>& set, std::string_view code) {
    for (auto c : set)
        if (c == code) return true;
    return false;
}

}  // namespace korvella
