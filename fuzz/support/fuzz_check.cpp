/*
 * Prints the broken property before aborting, as abort alone would not name it.
 */
#include "fuzz_check.h"

#include <cstdio>
#include <cstdlib>

void FuzzCheck(bool holds, const char* property) {
    if (!holds) {
        fprintf(stderr, "fuzz check failed: %s\n", property);
        std::abort();
    }
}
