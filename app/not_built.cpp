#include "app/not_built.h"

#include <cstdio>
#include <mutex>
#include <set>
#include <string>

int NotBuiltYet(const char* entry, const char* subsystem) {
  static std::mutex lock;
  // Never destroyed: detached threads may still call in while the process
  // exits.
  static auto* said = new std::set<std::string>();
  std::lock_guard<std::mutex> guard(lock);
  if (!said->insert(entry).second) return 0;
  printf("%s: %s not built yet\n", entry, subsystem);
  fflush(stdout);
  return 1;
}
