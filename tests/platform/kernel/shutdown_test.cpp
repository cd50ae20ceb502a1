/*
 * Registers steps that append to a list or write to stderr, then checks how shutdown runs them:
 * stage by stage, the last registered first within a stage, and no step twice. The two exit tests
 * run their blocks in a child process, so the steps and the exit there leave the test process
 * alone.
 */
#include "kernel/shutdown.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using platform::kernel::AtShutdown;
using platform::kernel::RunShutdown;
using platform::kernel::ShutdownStage;

TEST(Shutdown, StagesRunInOrderAndStepsInReverseRegistration) {
    std::vector<std::string> ran;
    AtShutdown(ShutdownStage::Kernel, [&] { ran.push_back("kernel"); });
    AtShutdown(ShutdownStage::Registry, [&] { ran.push_back("registry"); });
    AtShutdown(ShutdownStage::Devices, [&] { ran.push_back("devices 1"); });
    AtShutdown(ShutdownStage::Devices, [&] { ran.push_back("devices 2"); });
    AtShutdown(ShutdownStage::Windows, [&] {
        ran.push_back("windows");
        // A step may still add work for a later stage.
        AtShutdown(ShutdownStage::Kernel, [&] { ran.push_back("late kernel"); });
    });
    RunShutdown();
    const std::vector<std::string> expected = {"windows",  "devices 2",   "devices 1",
                                               "registry", "late kernel", "kernel"};
    EXPECT_EQ(ran, expected);
    // The steps are used up by now, so a second run must add nothing to the list.
    RunShutdown();
    EXPECT_EQ(ran, expected);
}

TEST(Shutdown, RunsFromExitWhenNobodyRanItBefore) {
    EXPECT_EXIT(
        {
            AtShutdown(ShutdownStage::Registry, [] { fputs("registry saved\n", stderr); });
            exit(0);
        },
        testing::ExitedWithCode(0), "registry saved");
}

TEST(Shutdown, AStepThatEndsTheProcessDoesNotRunTheStagesTwice) {
    // The Windows step exits before the Kernel stage is reached, and ^$ demands empty stderr.
    EXPECT_EXIT(
        {
            AtShutdown(ShutdownStage::Kernel, [] { fputs("kernel once\n", stderr); });
            AtShutdown(ShutdownStage::Windows, [] { exit(3); });
            RunShutdown();
        },
        testing::ExitedWithCode(3), "^$");
}

} // namespace
