// The pointer's cursor record: where the pointer is, kept by the UI server
// thread on every pointer event.  The cursor is not drawn.
#pragma once
#include <stdint.h>

struct ui_cursor {
  uint16_t bytes_per_pixel;  // (display bits per pixel + 7) / 8
  uint16_t bytes_per_row;    // bytes per pixel x display width
  int16_t x;
  int16_t y;
};

// NULL until the UI server starts.  Written by the server thread only.
extern ui_cursor* _ui_cursor;

// Replaces the record by a cleared one sized from the current display.
void ui_cursor_init(void);
void ui_cursor_free(void);
// Stores the position when it differs from the stored one.
void ui_cursor_move(int x, int y);
void ui_cursor_set(int x, int y);
