// The trace of drawn menu texts (menu_text_trace.h).
#include "menu/menu_text_trace.h"

#include <stdio.h>
#include <stdlib.h>

#include <atomic>
#include <mutex>

namespace {
std::mutex g_lock;
FILE* g_file = nullptr;
// Read without the lock on every call: 0 means the environment has not been looked at yet, 1 off,
// 2 on, so an off trace costs one relaxed load per text.
std::atomic<int> g_state{0};  // 0 not looked at, 1 off, 2 on

void OpenLocked(const char* path) {
  if (g_file != nullptr) fclose(g_file);
  g_file = path != nullptr && path[0] != '\0' ? fopen(path, "a") : nullptr;
  g_state = g_file != nullptr ? 2 : 1;
}
}  // namespace

int menu_text_trace_open(const char* path) {
  std::lock_guard<std::mutex> g(g_lock);
  OpenLocked(path);
  // NULL switches the trace off and still returns 0; -1 means a path was given but fopen failed,
  // which also leaves the trace off.
  return path == nullptr || g_file != nullptr ? 0 : -1;
}

void menu_text_trace(int page, int line, const ui_rect* rect, int align, ui_color fg, const char* text) {
  if (g_state.load(std::memory_order_relaxed) == 1) return;
  std::lock_guard<std::mutex> g(g_lock);
  // Only the first text after start reads PTZ_UI_TEXT_TRACE; an unset or empty variable sets state
  // 1, so later calls return at the load.
  if (g_state == 0) OpenLocked(getenv("PTZ_UI_TEXT_TRACE"));
  if (g_file == nullptr) return;
  fprintf(g_file, "%d, %d, %d, %d, %d, %d, %d, 0x%08X, \"%s\"\n", page, line, rect->x1, rect->y1, rect->x2 - rect->x1,
          rect->y2 - rect->y1, align, fg, text);
  fflush(g_file);
}
