#pragma once

#include <cstdint>
#include <string>

#include "support/herd_fixture.h"

namespace korvella::testing {

// A herd fixture that writes the events the herd analytics read, straight into their tables.
class AnalyticsTest : public HerdTest {
  protected:
    std::int64_t calve(std::int64_t animal_id, const std::string& date, int calf_count = 1);
    std::int64_t dry(std::int64_t animal_id, const std::string& date);
    // A control milking with its daily total only.
    std::int64_t milk(std::int64_t animal_id, const std::string& date, double daily_total);
};

}  // namespace korvella::testing
