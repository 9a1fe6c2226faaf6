// Event records and codes of the toolkit.  Events are the messages of the
// applications' queues and are built and read only inside the process, so
// they carry native pointers; every sender gives the record's sizeof.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "ui/ui_rect.h"

struct ui_app;
struct ui_ack;
struct ui_object;

enum ui_event_code {
  UI_EVENT_APP_CREATE = 1,
  UI_EVENT_APP_DESTROY = 2,
  UI_EVENT_APP_ACTIVATE = 3,
  UI_EVENT_WIN_CREATE = 4,
  UI_EVENT_WIN_DESTROY = 5,
  UI_EVENT_WIN_SHOW = 6,
  UI_EVENT_WIN_HIDE = 7,
  UI_EVENT_WIN_ACTIVATE = 8,
  UI_EVENT_WIN_DEACTIVATE = 9,
  UI_EVENT_WIN_CLOSE = 10,
  UI_EVENT_WIN_MOVE = 11,
  UI_EVENT_WIN_SET_RECT = 12,
  UI_EVENT_WIN_MODAL_ENTER = 13,
  UI_EVENT_SET_MANAGER = 14,
  UI_EVENT_PAINT_BEGIN = 15,
  UI_EVENT_UPDATE = 16,
  UI_EVENT_WATCH_RECT_ADD = 17,
  UI_EVENT_SHOW = 19,
  UI_EVENT_HIDE = 20,
  UI_EVENT_PAINT = 21,
  UI_EVENT_TIMER = 22,
  UI_EVENT_TOPLEVEL = 23,
  UI_EVENT_WIN_ROUTED = 24,  // routed to its target window; nothing sends it
  UI_EVENT_WIN_CLIP = 26,
  UI_EVENT_POINTER_MOTION = 27,
  UI_EVENT_POINTER_BUTTON = 28,
  UI_EVENT_KEY = 29,
  UI_EVENT_POINTER_INPUT = 30,
  UI_EVENT_GESTURE = 31,
  UI_EVENT_RESIZE = 34,
  UI_EVENT_CALL = 37,
  UI_EVENT_APP_MESSAGE = 256,
  UI_EVENT_CAM_MESSAGE = 257,
};

// The header of every event.  Codes whose fields sit where the target would
// be (a rectangle, raw pointer input, a child's geometry) use the union.
struct ui_event {
  int32_t code;      // 1 or more; the queue's message type
  uint16_t user;     // 0, except the window style in UI_EVENT_WIN_CREATE
  uint16_t reserved;
  ui_app* sender;    // application of the thread that built the event, or NULL
  ui_ack* ack;       // reply object of a synchronous send, else NULL
  union {
    void* target;  // application, window, widget or UI timer
    ui_rect rect;  // UI_EVENT_PAINT_BEGIN, UI_EVENT_UPDATE
    struct {
      int16_t x, y;
      uint16_t state;  // 3 moved, 1 released, other pressed
    } raw;             // UI_EVENT_POINTER_INPUT
    struct {
      int16_t x, y, width, height;
    } geometry;  // UI_EVENT_RESIZE
  };
};
static_assert(offsetof(ui_event, target) == 24 && sizeof(ui_event) == 32, "event header layout");

// UI_EVENT_WIN_CREATE: user = window style.
struct ui_event_win_create {
  ui_event hdr;
  ui_object* parent;  // parent window or NULL
};
// UI_EVENT_WIN_MOVE.
struct ui_event_win_move {
  ui_event hdr;
  int16_t x, y;
};
// UI_EVENT_WIN_SET_RECT, UI_EVENT_WATCH_RECT_ADD.
struct ui_event_win_rect {
  ui_event hdr;
  ui_rect rect;
};
// UI_EVENT_PAINT as posted by the server (the bytes after the target are 0).
struct ui_event_paint {
  ui_event hdr;
  uint32_t reserved[2];
};
// UI_EVENT_POINTER_MOTION and UI_EVENT_POINTER_BUTTON.
#define UI_BUTTON_LEFT 0x01
#define UI_BUTTON_PRESSED 0x10
#define UI_BUTTON_RELEASED 0x20
struct ui_event_pointer {
  ui_event hdr;
  int16_t x, y;
  uint16_t buttons;
  uint16_t reserved;
};
// UI_EVENT_KEY: four 16-bit key fields.
struct ui_event_key {
  ui_event hdr;
  uint16_t key[4];
};
// UI_EVENT_GESTURE.
struct ui_event_gesture {
  ui_event hdr;
  uint16_t direction;  // 1 down, 2 up, 3 left, 4 right
  uint16_t unused;
  int16_t start_x, start_y, end_x, end_y;
};
// UI_EVENT_CALL: the application calls the object's handler with the event.
struct ui_event_call {
  ui_event hdr;
  ui_object* object;
};
// UI_EVENT_APP_MESSAGE: a key event (kbd_event, 4 bytes) at data[0]; the
// rest 0.
struct ui_event_app_message {
  ui_event hdr;
  uint32_t word[2];
  uint8_t data[16];
};

// The largest record a queue carries and an application receives.
// UI_EVENT_CAM_MESSAGE records (the header, then a cam_msg) are defined by
// the camera service and must fit: static_assert(sizeof(...) <= UI_EVENT_MAX).
#define UI_EVENT_MAX 128
struct ui_event_max {
  ui_event hdr;
  uint8_t payload[UI_EVENT_MAX - sizeof(ui_event)];
};
static_assert(sizeof(ui_event_max) == UI_EVENT_MAX, "largest event");

// Record lengths of the codes the toolkit builds.
#define UI_EVENT_LEN ((int)sizeof(ui_event))
#define UI_EVENT_LEN_WIN_CREATE ((int)sizeof(ui_event_win_create))
#define UI_EVENT_LEN_WIN_MOVE ((int)sizeof(ui_event_win_move))
#define UI_EVENT_LEN_WIN_RECT ((int)sizeof(ui_event_win_rect))
#define UI_EVENT_LEN_PAINT ((int)sizeof(ui_event_paint))
#define UI_EVENT_LEN_POINTER ((int)sizeof(ui_event_pointer))
#define UI_EVENT_LEN_KEY ((int)sizeof(ui_event_key))
#define UI_EVENT_LEN_GESTURE ((int)sizeof(ui_event_gesture))
#define UI_EVENT_LEN_CALL ((int)sizeof(ui_event_call))
#define UI_EVENT_LEN_APP_MESSAGE ((int)sizeof(ui_event_app_message))
