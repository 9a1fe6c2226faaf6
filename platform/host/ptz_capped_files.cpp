// Capped files of the stand-ins (ptz_capped_files.h).
#include "platform/host/ptz_capped_files.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

uint64_t PtzFileCap(const char* variable, uint64_t byDefault) {
  const char* v = getenv(variable);
  if (v == nullptr || *v == '\0') return byDefault;
  char* end = nullptr;
  unsigned long long n = strtoull(v, &end, 10);
  return *end == '\0' ? n : byDefault;
}

void PtzCappedFilesMakeRoom(const std::vector<std::string>& files, size_t len, uint64_t cap) {
  if (files.empty() || cap == 0) return;
  // The size on disk, not a count kept here: a file that someone removed or
  // truncated is taken as it now is.
  struct stat st;
  if (stat(files[0].c_str(), &st) != 0 || st.st_size <= 0) return;
  if (static_cast<uint64_t>(st.st_size) + len <= cap) return;
  for (const std::string& f : files) rename(f.c_str(), (f + ".1").c_str());
}
