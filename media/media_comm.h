// Shared pieces of the sample-style media layer.
#pragma once
#include <cstdio>

// Every message of the media layer starts with the function and the line.
#define MEDIA_PRT(fmt, ...)                                   \
  do {                                                        \
    printf("[%s]-%d: " fmt, __FUNCTION__, __LINE__, ##__VA_ARGS__); \
  } while (0)

// A platform call whose failure prints "failed with <code>!" behind the
// prefix and makes the calling function return -1.
#define MEDIA_CALL(call)                                          \
  do {                                                            \
    int32_t media_ret_ = (call);                                  \
    if (media_ret_ != 0) {                                        \
      MEDIA_PRT("failed with %#x!\n", static_cast<unsigned>(media_ret_)); \
      return -1;                                                  \
    }                                                             \
  } while (0)
