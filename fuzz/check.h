// The fuzz targets' invariant check: prints the failed condition and aborts, which libFuzzer
// records as a finding with its input. Unlike assert() it stays on in every build type.
#pragma once

#include <cstdlib>

#define CHECK(cond)                                                          \
  do {                                                                       \
    if (!(cond)) {                                                           \
      __builtin_printf("invariant failed: %s (line %d)\n", #cond, __LINE__); \
      std::abort();                                                          \
    }                                                                        \
  } while (0)
