// The processor's hint for a thread that spins on a value another thread is about to
// change: it yields the core's shared resources to that thread and saves power meanwhile.
#pragma once

namespace platform::kernel {

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
    asm volatile("yield");
#endif
}

} // namespace platform::kernel
