#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "data/database.h"
#include "support/temp_root.h"

namespace korvella::testing {

// The message of the DomainError `work` raises; "" when it raises none.
std::string refusal(const std::function<void()>& work);

// True when `work` fails with the date parser's error rather than a herd rule.
bool date_error(const std::function<void()>& work);

// One operation that must be refused, with the message it must be refused with.
struct Refused {
    const char* what;
    std::function<void()> run;
    const char* message;
};

// An animal row written straight into the table, in any state a test needs.
struct AnimalRow {
    std::string tag;
    std::string animal_type = "cow";
    std::string sex = "female";
    std::optional<std::string> birth_date{};
    std::string herd_no{};
    std::string group_name{};
    std::string milk_status{};
    std::string repro_status = "open";
    std::optional<std::string> last_calving_date{};
    bool vet_control = false;
    bool is_disposed = false;
};

// A fresh data root, a database in it and a pinned clock (HerdTest::kToday unless re-pinned).
class HerdTest : public DataRootTest {
  protected:
    static constexpr const char* kToday = "2024-06-15";

    void SetUp() override;
    void TearDown() override;

    // Re-pins the clock: "YYYY-MM-DD" (noon) or "YYYY-MM-DD HH:MM:SS".
    void pin(const std::string& when);
    Database& db() { return *db_; }
    // Closes and reopens the database, as a new start of the program does.
    void reopen();

    // Through AnimalService::add, so every rule of the register applies.
    std::int64_t add_animal(const std::string& tag, const std::string& animal_type = "cow",
                            const std::string& sex = "female",
                            const std::optional<std::string>& birth_date = std::nullopt);
    // Straight into the table: no rules, no history.
    std::int64_t insert_animal(const AnimalRow& row);
    void dispose(std::int64_t animal_id, const std::string& date = kToday);

    std::int64_t insert_insemination(std::int64_t animal_id, const std::string& date);
    std::int64_t insert_check(std::int64_t animal_id, const std::string& date, const std::string& result,
                              const std::optional<std::string>& next_check_date = std::nullopt);
    std::int64_t insert_treatment(std::int64_t animal_id, const std::string& visit_date,
                                  const std::optional<std::string>& milk_until,
                                  const std::optional<std::string>& meat_until);
    std::int64_t insert_plan(const std::string& disease, const std::string& planned_date,
                             bool completed = false);

    // Every exported table as one text: equal before and after means nothing was written.
    std::string snapshot() const;
    // Each case is refused with its message and leaves the database as it was.
    void expect_refused(const std::vector<Refused>& cases) const;
    std::int64_t count(const std::string& table) const;

  private:
    std::unique_ptr<clock::Pinned> pinned_;
    std::unique_ptr<Database> db_;
};

}  // namespace korvella::testing
