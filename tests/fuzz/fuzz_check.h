// What the fuzz targets share: a check that ends the run as a crash, so that
// libFuzzer keeps the input that broke a promise of the code under test.
#pragma once

#include <cstdio>
#include <cstdlib>

#define QY_FUZZ_CHECK(condition)                                               \
  do {                                                                         \
    if (!(condition)) {                                                        \
      std::fprintf(stderr, "%s:%d: broken: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                            \
    }                                                                          \
  } while (false)
