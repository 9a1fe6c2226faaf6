// The cursor record of the UI server.
#include "ui/ui_cursor.h"

#include <stdlib.h>

#include "ui/ui_display.h"

ui_cursor* _ui_cursor = nullptr;

void ui_cursor_init(void) {
  // Freeing first lets init be called again without leaking the earlier record.
  ui_cursor_free();
  ui_cursor* c = static_cast<ui_cursor*>(calloc(1, sizeof(ui_cursor)));
  if (c == nullptr) return;
  const ui_display* d = ui_display_get();
  // Bits are rounded up to whole bytes: 16 bpp gives 2 and 24 gives 3; at 16 bpp and a width of
  // 800, a row is 1600 bytes.
  c->bytes_per_pixel = static_cast<uint16_t>((d->bpp + 7) / 8);
  c->bytes_per_row = static_cast<uint16_t>(c->bytes_per_pixel * d->width);
  _ui_cursor = c;
}

void ui_cursor_free(void) {
  free(_ui_cursor);
  _ui_cursor = nullptr;
}

void ui_cursor_move(int x, int y) {
  if (_ui_cursor == nullptr) return;
  if (_ui_cursor->x != x || _ui_cursor->y != y) ui_cursor_set(x, y);
}

void ui_cursor_set(int x, int y) {
  if (_ui_cursor == nullptr) return;
  // The coordinates are stored truncated to 16 bits.
  _ui_cursor->x = static_cast<int16_t>(x);
  _ui_cursor->y = static_cast<int16_t>(y);
}
