// The toolkit's one built-in appearance: a grey, bevelled look with a
// colour-gradient title bar.  Each painter takes the widget's drawing
// context (nothing is drawn without one), draws and releases it, which
// flushes the drawn area.
#pragma once
#include "ui/ui_dc.h"
#include "ui/ui_widget.h"

struct ui_label;
struct ui_button;

// Colours of the look besides the named colours of ui_dc.h.
#define UI_LOOK_FACE 0xffd4d0c8u
#define UI_LOOK_SHADOW 0xff808080u
#define UI_LOOK_DARK_SHADOW 0xff404040u
#define UI_LOOK_BLOCK 0xffc0c0c0u

// The close glyph: 7 rows of 16 pixels, a 7-pixel X in columns 5 to 12.
extern const uint8_t ui_look_close_glyph[14];

// Border, title bar and close box of the title-bar widget's window; 1 when
// drawn, 0 when the window has no title bar or the widget no DC.
int ui_look_draw_frame(ui_widget* titlebar);
void ui_look_draw_button(ui_button* button);
void ui_look_draw_label(ui_label* label);
// Offered for widgets that carry these fields after the widget part (no
// class of the toolkit does).
struct ui_look_slider : ui_widget {
  int32_t minimum, maximum, value, ticks, knob;
  int32_t orientation;  // 2: vertical
};
struct ui_look_separator : ui_widget {
  int32_t orientation;  // 1: horizontal
};
void ui_look_draw_slider(ui_widget* widget);
void ui_look_draw_separator(ui_widget* widget);
void ui_look_draw_block(ui_dc* dc, const ui_rect* rect);
ui_color ui_look_face_color(void);
ui_color ui_look_text_color(void);
int ui_look_metric(void);
