// Number of descriptors the test process holds open (leak checks).
#pragma once
#include <filesystem>

inline int OpenFdCount() {
  int n = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}
