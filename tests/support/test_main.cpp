// Every test process gets a device of its own: a fresh root and runtime folder, no host
// serial ports and no display, set before the platform reads its environment.
#include <cstdlib>

#include <gtest/gtest.h>

#include <host/process.h>

#include "support/temp_folder.h"

int main(int argc, char** argv) {
    testing_support::TempFolder root("forkline-root");
    testing_support::TempFolder runtime("forkline-runtime");
    setenv("FORKLINE_ROOT", root.Path().c_str(), 1);
    setenv("FORKLINE_RUNTIME", runtime.Path().c_str(), 1);
    setenv("FORKLINE_PORTS", "", 1);
    setenv("FORKLINE_DISPLAY", "headless", 1);
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // The device shuts down (and saves what is pending) while its folders still exist.
    HostShutdownDevice();
    return result;
}
