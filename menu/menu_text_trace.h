// The trace of drawn menu texts (host build): one line per text drawn,
//   page, line, x, y, w, h, align, fg, "text"
// (window coordinates, the colour as 0xAARRGGBB, the text's bytes as they
// are, GBK included).  Switched on by PTZ_UI_TEXT_TRACE=<file> at the first
// text, or by menu_text_trace_open; off, it costs one load per text.
#pragma once
#include "ui/ui_fb_ops.h"
#include "ui/ui_rect.h"

// Appends to path from now on (NULL: off).  0, -1 when it cannot be opened.
int menu_text_trace_open(const char* path);
void menu_text_trace(int page, int line, const ui_rect* rect, int align, ui_color fg, const char* text);
