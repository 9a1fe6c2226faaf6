// Shared pieces of the sample-style media layer.
#pragma once
#include <cstdio>

// Every message of the media layer starts with the function and the line.
#define MEDIA_PRT(fmt, ...)                                   \
  do {                                                        \
    printf("[%s]-%d: " fmt, __FUNCTION__, __LINE__, ##__VA_ARGS__); \
  } while (0)
