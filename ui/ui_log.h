// Log level, log prefix and the badness check of the toolkit, shared by the
// camera service, the control interfaces and the on-screen menu.
#pragma once
#include <stdint.h>

#include <atomic>

// The log level.  0 at start; read from /usr/uidbg at toolkit start-up and
// set by the menu's Test Mode.  Optional lines are printed when it exceeds a
// threshold: above 0 thread-creation failures, above 3 information, above 4
// verbose device lines.  Atomic because many threads read it while the menu
// thread may change it.
extern std::atomic<int32_t> __ui_print_log;
// Nonzero: texts in fonts other than the menu font are drawn outlined.
extern int32_t __stroke;

#define UI_LOG_LEVEL_ANY 0
#define UI_LOG_LEVEL_INFO 3
#define UI_LOG_LEVEL_VERBOSE 4

// Prints "[%08u:%03u]" (seconds and milliseconds of the wall clock) and the
// formatted text as one unit on standard output.
void ui_log_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Prints with the prefix when the log level exceeds threshold.
#define UI_LOG(threshold, ...)                                                  \
  do {                                                                          \
    if (__ui_print_log.load(std::memory_order_relaxed) > (threshold)) ui_log_printf(__VA_ARGS__); \
  } while (0)
#define UI_LOG_INFO(...) UI_LOG(UI_LOG_LEVEL_INFO, __VA_ARGS__)
#define UI_LOG_VERBOSE(...) UI_LOG(UI_LOG_LEVEL_VERBOSE, __VA_ARGS__)

// Reads the log level from the first line of /usr/uidbg (at most 7
// characters, decimal; text that is no number gives 0).  Without the file
// the level stays as it is.  Returns the level.
int ui_load_log_level(void);

// Prints "WARNING: Badness in <func> at <file>:<line> (<cond>)".
void ui_warn_badness(const char* func, const char* file, int line, const char* cond);
// Evaluates cond; when it holds, prints the badness line with the calling
// function, the given source path and line, and the condition's text.
// The value is 1 when cond held, else 0.
#define UI_WARN_ON(cond, file, line) \
  ((cond) ? (ui_warn_badness(__func__, (file), (line), #cond), 1) : 0)
