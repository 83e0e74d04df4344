/*
 * Checks the running or not-running answer for the test process itself, for a child that has
 * ended, and for ids outside the range of real processes.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/process_state.h"

namespace korvella::platform {
namespace {

TEST(ProcessStateTest, ThisProcessRunsAndAnEndedChildDoesNot) {
    EXPECT_EQ(current_process_id(), static_cast<std::int64_t>(::getpid()));
    EXPECT_TRUE(process_running(current_process_id()));

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(0);
    int status = 0;
    // An ended child keeps its id as a zombie until waitpid reaps it, so the check below has to
    // come afterwards.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_FALSE(process_running(child));
}

TEST(ProcessStateTest, IdsNoProcessCanHaveAreNotRunning) {
    for (const std::int64_t id : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{1} << 40})
        EXPECT_FALSE(process_running(id)) << id;
}

}  // namespace
}  // namespace korvella::platform
