// Swipe gestures: a press and a release far enough apart become one
// UI_EVENT_GESTURE for the window under the pointer instead of the release.
// UI server thread only.
#pragma once
#include "ui/ui_event.h"

struct ui_server_window;

#define UI_GESTURE_DOWN 1
#define UI_GESTURE_UP 2
#define UI_GESTURE_LEFT 3
#define UI_GESTURE_RIGHT 4

// Sees one UI_EVENT_POINTER_BUTTON: a press records the start point; a
// release at least a sixth of the display's width or height away from it
// gives the direction, else 0.
int ui_gesture_detect(const ui_event_pointer* event);
// Posts UI_EVENT_GESTURE to the record's owner and forgets the start: 0;
// -1 when the event completes no swipe.
int ui_gesture_post(const ui_event_pointer* event, ui_server_window* record);
// Forgets a recorded press.
void ui_gesture_reset(void);
