// A property of the code under test that must hold for every input. A failure aborts, so
// libFuzzer keeps the input as a crash.
#pragma once

void FuzzCheck(bool holds, const char* property);
