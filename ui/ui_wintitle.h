// The title-bar widget of a framed window: its extent is the window's whole
// frame and its clip region leaves out the client area, so it draws only
// the border and the title bar; it runs the close box.
#pragma once
#include "ui/ui_widget.h"

// The close box's hit area in the title-bar widget's extent E:
// (E.x2 - 21, E.y1 + 5, E.x2 - 5, E.y1 + 21).
#define UI_WINTITLE_CLOSE_RIGHT 21
#define UI_WINTITLE_CLOSE_TOP 5
#define UI_WINTITLE_CLOSE_SIZE 16

extern const ui_class _ui_wintitle;
const ui_class* ui_wintitle_class(void);
void ui_wintitle_ctor(ui_object* obj);

// A title-bar widget whose top level is window; NULL when out of memory.
ui_widget* ui_wintitle_create(ui_win* window);
void ui_wintitle_destroy(ui_widget* title);
// (The name is the toolkit's exported one.)
int ui_wintile_event_handler(ui_object* obj, ui_event* event, void* extra);
