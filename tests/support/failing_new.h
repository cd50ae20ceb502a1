// Allocation failures on demand: a test program that links failing_new.cpp replaces the
// global operator new, for itself and for the platform library it loads, with one that can
// throw std::bad_alloc on the n-th next allocation of the calling thread.
#pragma once

namespace testing_support {

// 0 disarms; 1 fails the calling thread's next allocation.
void FailNthAllocation(unsigned nth);

// Whether the armed failure has happened since FailNthAllocation was last called.
bool AllocationFailed();

} // namespace testing_support
