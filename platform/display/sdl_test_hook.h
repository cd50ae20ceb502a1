// For tests only, not part of the host API: the SDL id of the open screen window, so a test
// can push window events at it. 0 when the SDL back end has no window open.
#pragma once

#include <cstdint>

extern "C" __attribute__((visibility("default"))) uint32_t HostSdlWindowIdForTests(void);
