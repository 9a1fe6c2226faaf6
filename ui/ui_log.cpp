#include "ui/ui_log.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/time.h>

#include "platform/host/ptz_clock.h"
#include "platform/host/ptz_root.h"

std::atomic<int32_t> __ui_print_log{0};
int32_t __stroke = 0;

void ui_log_printf(const char* fmt, ...) {
  struct timeval tv;
  PtzGetTimeOfDay(&tv);
  va_list ap;
  va_start(ap, fmt);
  // One locked unit, so the prefix and its text are never split by a line
  // of another thread.
  flockfile(stdout);
  printf("[%08u:%03u]", static_cast<unsigned>(tv.tv_sec), static_cast<unsigned>(tv.tv_usec / 1000));
  vprintf(fmt, ap);
  funlockfile(stdout);
  va_end(ap);
}

int ui_load_log_level(void) {
  FILE* f = fopen(PtzPath("/usr/uidbg").c_str(), "r");
  if (f == nullptr) return __ui_print_log.load();
  char line[8] = {0};  // the first line, at most 7 characters
  if (fgets(line, sizeof(line), f) == nullptr) line[0] = '\0';
  fclose(f);
  int level = atoi(line);
  __ui_print_log.store(level);
  UI_LOG_INFO("UI: system debug level set to %d\n", level);
  return __ui_print_log.load();
}

void ui_warn_badness(const char* func, const char* file, int line, const char* cond) {
  printf("WARNING: Badness in %s at %s:%d (%s)\n", func, file, line, cond);
}
