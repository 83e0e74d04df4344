/*
 * Checks that a new UUID has 36 characters, hyphens included.
 */
#include <gtest/gtest.h>
#include "core/uuid.h"
TEST(Smoke, Uuid) { EXPECT_EQ(korvella::new_uuid4().size(), 36u); }
