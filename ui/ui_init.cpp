/*
 * Brings the toolkit up and down and holds its process-wide values: the version, a build stamp
 * formatted once from a build-time epoch or the compiler's date, the screen rectangle kept under
 * the global lock, and an aligned allocator that hides the raw block's address just in front of
 * the block it returns. ui_init prints the banner and loads the log level, then ui_system_init
 * starts each subsystem in a fixed order. ui_system_exit stops the server, display, tables, fonts,
 * tick, timers and kernel layer in that order.
 */
#include "ui/ui_init.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "ptz_build_stamp.h"

#include "ui/ui_charset.h"
#include "ui/ui_display.h"
#include "ui/ui_font.h"
#include "ui/ui_image.h"
#include "ui/ui_kobject.h"
#include "ui/ui_log.h"
#include "ui/ui_server.h"
#include "ui/ui_tick.h"
#include "ui/ui_timer.h"
#include "ui/ui_wintree.h"

namespace {
ui_rect g_screen = {0, 0, 0, 0};  // guarded by the global lock
}

int ui_get_version(void) { return UI_VERSION; }

char* ui_format_build_string(const char* date, const char* time, char* out, size_t size) {
  if (out == nullptr || size == 0) return out;
  char text[64];
  snprintf(text, sizeof(text), "%s %s", date ? date : "", time ? time : "");
  // "Mar  7 2021 10:17:20" -> "MAR-07-2021 10:17:20"
  if (strlen(text) >= 7) {
    // Positions 1 to 6 are rewritten only when at least 7 characters exist, so an empty date and
    // time give " " and are copied as they are. Only positions 1 and 2 are upper-cased, because
    // both sources already start the month with a capital.
    for (int i = 1; i <= 2; i++) {
      if (text[i] >= 'a' && text[i] <= 'z') text[i] = static_cast<char>(text[i] - 32);
    }
    // Position 3 is the blank after the month, 4 the blank that pads a one-digit day, and 6 the
    // blank before the year.
    text[3] = '-';
    if (text[4] == ' ') text[4] = '0';
    text[6] = '-';
  }
  // Truncated to size - 1 characters; with UI_BUILD_STRING_SIZE, 21, the 20-character stamp fits
  // exactly.
  snprintf(out, size, "%s", text);
  return out;
}

char* ui_format_build_epoch(long long epoch, char* out, size_t size) {
  static const char* const months[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const time_t t = static_cast<time_t>(epoch);
  struct tm tm;
  // A time that gmtime_r cannot convert falls back to the stamp of an empty date and time.
  if (gmtime_r(&t, &tm) == nullptr) return ui_format_build_string("", "", out, size);
  // The compiler's own forms: "Mar  7 2021" and "10:17:20".
  char date[32];
  char clock[16];
  // %2d pads the day with a blank, as the compiler's date does, so the blank-to-zero rule in
  // ui_format_build_string works for both sources.
  snprintf(date, sizeof(date), "%s %2d %d", months[tm.tm_mon], tm.tm_mday, tm.tm_year + 1900);
  snprintf(clock, sizeof(clock), "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  return ui_format_build_string(date, clock, out, size);
}

const char* ui_get_build_string(void) {
  // Formatted once: many threads read it.  The stamp is the source's date
  // (commit time or SOURCE_DATE_EPOCH, UTC), so every build of one revision
  // has the same stamp and keeps the stored settings and presets.
  static const char* const built = [] {
    // Static storage keeps the returned pointer valid for the whole run; the lambda runs once, and
    // C++ makes that first run safe when several threads reach it together.
    static char text[UI_BUILD_STRING_SIZE];
#ifdef PTZ_BUILD_EPOCH
    return ui_format_build_epoch(PTZ_BUILD_EPOCH, text, sizeof(text));
#else
    return ui_format_build_string(__DATE__, __TIME__, text, sizeof(text));
#endif
  }();
  return built;
}

void ui_set_screen_rect(const ui_rect* rect) {
  if (rect == nullptr) return;
  ui_lock();
  // Copied whole under the recursive global lock, so ui_get_screen_rect never sees a half-written
  // rectangle.
  g_screen = *rect;
  ui_unlock();
}

void ui_get_screen_rect(ui_rect* out) {
  if (out == nullptr) return;
  ui_lock();
  *out = g_screen;
  ui_unlock();
}

void* ui_malloc_aligned(size_t size, size_t alignment) {
  // Alignment is rounded up to a multiple of 4 and to at least a pointer's size, and the mask
  // below only works for a power of two. Example on a 64-bit build: alignment 16 and size 10 give
  // size 12 and a 36-byte raw block; raw 0x1004 gives first 0x100c and aligned 0x1010, and raw is
  // stored in the 8 bytes at 0x1008.
  alignment = (alignment + 3) & ~static_cast<size_t>(3);
  if (alignment < sizeof(void*)) alignment = sizeof(void*);
  size = (size + 3) & ~static_cast<size_t>(3);
  char* raw = static_cast<char*>(malloc(size + alignment + sizeof(void*)));
  if (raw == nullptr) return nullptr;
  uintptr_t first = reinterpret_cast<uintptr_t>(raw) + sizeof(void*);
  uintptr_t aligned = (first + alignment - 1) & ~(static_cast<uintptr_t>(alignment) - 1);
  // The raw address sits in the word just before the returned block, which is where
  // ui_free_aligned reads it, so the block must never go to plain free.
  reinterpret_cast<void**>(aligned)[-1] = raw;
  return reinterpret_cast<void*>(aligned);
}

void ui_free_aligned(void* block) {
  if (block != nullptr) free(static_cast<void**>(block)[-1]);
}

int ui_init(void) {
  printf("UI: version %d.%d.%d build %s\n", UI_VERSION_MAJOR, UI_VERSION_MINOR, UI_VERSION_PATCH,
         ui_get_build_string());
  ui_load_log_level();
  ui_system_init();
  return 0;
}

int ui_system_init(void) {
  // The kernel layer comes first because it empties the thread list. The display is initialised
  // before its rectangle is read, and the screen rectangle is set before the window tree and the
  // server thread start.
  ui_kernel_init();
  ui_ktimer_tick_list_init();
  ui_ktimer_system_init();
  ui_tick_start();
  ui_image_system_init();
  ui_font_system_init();
  ui_charset_init();
  ui_display_init();
  ui_rect screen;
  ui_display_get_rect(nullptr, &screen);
  ui_set_screen_rect(&screen);
  ui_wintree_init(0);
  ui_server_start();
  return 0;
}

int ui_exit(void) { return ui_system_exit(); }

int ui_system_exit(void) {
  // Stops run in the reverse of start-up, from the server thread first to the kernel layer last.
  ui_server_stop();
  ui_display_exit();
  ui_charset_exit();
  ui_font_system_exit();
  ui_tick_stop();
  ui_ktimer_system_exit();
  ui_kernel_exit();
  return 0;
}

void ui_get_display_rect(ui_rect* out) { ui_display_get_rect(nullptr, out); }
