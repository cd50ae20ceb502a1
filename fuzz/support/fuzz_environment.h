// The host settings a fuzz process runs under: a device root and a runtime folder of its
// own (removed again at exit), no built-in ports and no screen, set before the platform
// first reads its environment.
#pragma once

#include <string>

// Call once, from LLVMFuzzerInitialize.
void PrepareFuzzEnvironment();

// The host folder that stands for the device's "\".
const std::string& FuzzDeviceRoot();
