#pragma once

#include <cstdio>
#include <cstdlib>

// A broken property ends the run as a crash, so the fuzzer keeps the input
// and the corpus replay fails.
#define ZR_FUZZ_CHECK(condition)                                                               \
    do {                                                                                        \
        if (!(condition)) {                                                                     \
            std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                       \
        }                                                                                       \
    } while (0)
