// Start-up and shutdown of the toolkit, and its version, build string,
// screen rectangle and aligned allocation.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "ui/ui_rect.h"

#define UI_VERSION_MAJOR 1
#define UI_VERSION_MINOR 0
#define UI_VERSION_PATCH 0
// major << 8 | minor << 4 | patch, each part 0-15.
#define UI_VERSION ((UI_VERSION_MAJOR << 8) | (UI_VERSION_MINOR << 4) | UI_VERSION_PATCH)

int ui_get_version(void);

// The build stamp, such as "MAR-17-2021 10:17:20": the source's date (commit
// time or SOURCE_DATE_EPOCH, UTC), the compiler's date outside a checkout.
// Formatted once; the same text for the whole run.
const char* ui_get_build_string(void);
// Formats a build string from the compiler's date ("Mar  7 2021") and time
// ("10:17:20") into out: month upper-cased, a blank day digit made "0", day
// and year joined by "-".  Returns out.
char* ui_format_build_string(const char* date, const char* time, char* out, size_t size);
#define UI_BUILD_STRING_SIZE 21
// The same from a time in seconds since 1970, read as UTC (the source's date).
char* ui_format_build_epoch(long long epoch, char* out, size_t size);

// The screen rectangle (0, 0, width, height), all zero until a display is
// attached.
void ui_set_screen_rect(const ui_rect* rect);
void ui_get_screen_rect(ui_rect* out);

// size bytes aligned to alignment (rounded up to a multiple of 4; a power of
// two); NULL when out of memory.  Freed only by ui_free_aligned.
void* ui_malloc_aligned(size_t size, size_t alignment);
void ui_free_aligned(void* block);

// Brings the toolkit up, once per process, on the start-up thread before
// any other toolkit call: prints "UI: version 1.0.0 build ...", reads the log
// level from /usr/uidbg, then ui_system_init.  0.
int ui_init(void);
// In order: kernel layer and global lock; timer lists and the thread
// "timer"; the 20 ms tick; image engines; fonts; GBK/Unicode tables and the
// display record (no device); the screen rectangle from the display; the
// window tree; the UI server thread "ui".  Failing steps report themselves
// and do not stop the sequence.  0.
int ui_system_init(void);
// ui_system_exit.  0.
int ui_exit(void);
// The reverse: UI server, tables, fonts, tick, timer thread, kernel layer.
int ui_system_exit(void);
// (0, 0, display width, display height).
void ui_get_display_rect(ui_rect* out);
