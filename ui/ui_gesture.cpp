// Swipe detection of the UI server.
#include "ui/ui_gesture.h"

#include <stdlib.h>

#include "ui/ui_app.h"
#include "ui/ui_display.h"
#include "ui/ui_server.h"
#include "ui/ui_wintree.h"

namespace {
// The press that may start a swipe; (-1, -1) when none is recorded.
int16_t g_start_x = -1;
int16_t g_start_y = -1;
}  // namespace

void ui_gesture_reset(void) { g_start_x = g_start_y = -1; }

int ui_gesture_detect(const ui_event_pointer* event) {
  bool pressed = (event->buttons & UI_BUTTON_PRESSED) != 0;
  if (g_start_x == -1 && g_start_y == -1) {
    if (pressed) {
      g_start_x = event->x;
      g_start_y = event->y;
    }
    return 0;
  }
  if (pressed) return 0;
  ui_rect screen;
  ui_display_get_rect(nullptr, &screen);
  int hw = (screen.x2 - screen.x1) / 2;
  int hh = (screen.y2 - screen.y1) / 2;
  int dx = static_cast<int16_t>(event->x - g_start_x);
  int dy = static_cast<int16_t>(event->y - g_start_y);
  if (abs(dx) < hw / 3 && abs(dy) < hh / 3) {
    ui_gesture_reset();
    return 0;
  }
  // Horizontal when the move is flatter than the screen's diagonal.  A move
  // without dy is horizontal; on a screen without height every move with dy
  // is vertical (no division by zero).
  bool horizontal;
  if (dy == 0) {
    horizontal = true;
  } else if (hh == 0) {
    horizontal = false;
  } else {
    horizontal = static_cast<float>(abs(dx)) / static_cast<float>(abs(dy)) >
                 static_cast<float>(hw) / static_cast<float>(hh);
  }
  if (horizontal) return dx > 0 ? UI_GESTURE_RIGHT : UI_GESTURE_LEFT;
  return dy > 0 ? UI_GESTURE_DOWN : UI_GESTURE_UP;
}

int ui_gesture_post(const ui_event_pointer* event, ui_server_window* record) {
  int direction = ui_gesture_detect(event);
  if (direction == 0) return -1;
  ui_event_gesture ev = {};
  ev.hdr.code = UI_EVENT_GESTURE;
  ev.hdr.sender = ui_server_get_app();
  ev.hdr.target = record->window;
  ev.direction = static_cast<uint16_t>(direction);
  ev.start_x = g_start_x;
  ev.start_y = g_start_y;
  ev.end_x = event->x;
  ev.end_y = event->y;
  ui_gesture_reset();
  ui_post_event(record->owner, &ev.hdr, UI_EVENT_LEN_GESTURE);
  return 0;
}
