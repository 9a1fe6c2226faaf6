// Log routine of the USB gadget (every thread of the gadget uses it).
#include "uvc/uvc_log.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>

void uvc_log(const char* level, const char* function, int line, const char* format, ...) {
  int saved = errno;
  char text[512];
  int n = snprintf(text, sizeof text, "%s:(%s:%d): ", level, function, line);
  if (n < 0) n = 0;
  if (n < static_cast<int>(sizeof text)) {
    va_list ap;
    va_start(ap, format);
    vsnprintf(text + n, sizeof text - n, format, ap);
    va_end(ap);
  }
  fputs(text, stderr);  // one write: lines of several threads do not interleave
  errno = saved;
}
