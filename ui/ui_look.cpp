// The default look's painters: window frame and title bar, button face,
// label, and the slider, separator and light block that no class uses.
#include "ui/ui_look.h"

#include "ui/ui_draw.h"
#include "ui/ui_image.h"
#include "ui/ui_label.h"
#include "ui/ui_win.h"

// Drawn with ui_dc_draw_bitmap16 and a count of 7 inside the title bar's close box, in red when
// pressed and in black otherwise.
const uint8_t ui_look_close_glyph[14] = {0x06, 0x18, 0x03, 0x30, 0x01, 0xe0, 0x00,
                                         0xc0, 0x01, 0xe0, 0x03, 0x30, 0x06, 0x18};

namespace {

void SetFg(ui_dc* dc, ui_color c) { ui_dc_get_attr(dc)->foreground = c; }

void Shrink(ui_rect* r, int d) { ui_rect_inflate(r, -d); }

// The widget's DC with its rectangle r filled with the background colour;
// NULL (nothing drawn) without one.
ui_dc* BeginFilled(ui_widget* w, ui_rect* r) {
  ui_dc* dc = w != nullptr ? ui_widget_get_dc(w) : nullptr;
  if (dc == nullptr) return nullptr;
  ui_widget_get_rect(w, r);
  ui_dc_fill_rect(dc, r);
  return dc;
}

// Step 1 of the frame: the 2-pixel bevelled border.
void Border(ui_dc* dc, ui_rect* r) {
  // x2 and y2 are moved in by one, so the right and bottom lines land on the last pixel inside the
  // rectangle. The face colour and white go on the top and left and the two shadows on the bottom
  // and right, and the final Shrink leaves the inside for the title bar.
  r->x2 = static_cast<int16_t>(r->x2 - 1);
  r->y2 = static_cast<int16_t>(r->y2 - 1);
  SetFg(dc, UI_LOOK_FACE);
  ui_dc_draw_hline(dc, r->x1, r->x2, r->y1);
  ui_dc_draw_vline(dc, r->x1, r->y1, r->y2);
  SetFg(dc, white);
  ui_dc_draw_hline(dc, r->x1 + 1, r->x2 - 1, r->y1 + 1);
  ui_dc_draw_vline(dc, r->x1 + 1, r->y1 + 1, r->y2 - 1);
  SetFg(dc, UI_LOOK_SHADOW);
  ui_dc_draw_hline(dc, r->x1 + 1, r->x2 - 1, r->y2 - 1);
  ui_dc_draw_vline(dc, r->x2 - 1, r->y1 + 1, r->y2);
  SetFg(dc, UI_LOOK_DARK_SHADOW);
  ui_dc_draw_hline(dc, r->x1, r->x2, r->y2);
  ui_dc_draw_vline(dc, r->x2, r->y1, r->y2 + 1);
  Shrink(r, 2);
}

// Step 2 of the frame: gradient, title and close box.  The accumulators are
// 16 bits of colour times 16; a channel keeps the low 8 bits of its value.
void TitleBar(ui_dc* dc, ui_win* win, const ui_rect& r) {
  const bool active = (win->win_state & UI_WIN_STATE_ACTIVE) != 0;
  // Example for an active bar 200 pixels wide: step is 2400 / 200 = 12, and the first column gets
  // channels 160/16 = 10, 576/16 = 36 and 1696/16 = 106. Each column adds 12 to every accumulator,
  // three quarters of a channel step. An inactive bar starts at 128 in every channel, with step
  // 1024 / 200 = 5. A zero width gives step 0 and one column of the start colour.
  uint16_t acc[3] = {160, 576, 1696};
  int total = 2400;
  if (!active) {
    acc[0] = acc[1] = acc[2] = 2048;
    total = 1024;
  }
  const int width = r.x2 - r.x1;
  const uint16_t step = static_cast<uint16_t>(width != 0 ? total / width : 0);
  // Includes x2, so width + 1 columns are drawn.
  for (int x = r.x1; x <= r.x2; ++x) {
    SetFg(dc, 0xff000000u | ((acc[0] / 16u) & 0xffu) << 16 | ((acc[1] / 16u) & 0xffu) << 8 | ((acc[2] / 16u) & 0xffu));
    ui_dc_draw_vline(dc, x, r.y1, r.y2);
    for (uint16_t& a : acc) a = static_cast<uint16_t>(a + step);
  }
  SetFg(dc, active ? white : UI_LOOK_FACE);
  ui_rect text = r;
  text.x1 = static_cast<int16_t>(text.x1 + 4);
  text.y1 = static_cast<int16_t>(text.y1 + 2);
  // The title line is 16 pixels high, starting 2 pixels below the bar's top and 4 pixels in from
  // its left.
  text.y2 = static_cast<int16_t>(text.y1 + 16);
  if (win->title != nullptr) ui_dc_draw_text(dc, win->title, &text);
  if (!(win->style & UI_WIN_STYLE_CLOSE_BOX)) return;
  ui_rect box = {0, 0, 16, 16};
  // The 16-by-16 box is aligned right and centred on the title line, then moved 3 pixels left.
  ui_rect_align(&text, &box, UI_ALIGN_RIGHT | UI_ALIGN_VCENTER);
  ui_rect_offset(&box, -3, 0);
  ui_dc_fill_rect(dc, &box);
  // When pressed, the box gets frame style 3 and the glyph sits one pixel right and one pixel down
  // from where it sits with style 2.
  if (win->win_state & UI_WIN_STATE_CLOSE_PRESSED) {
    ui_dc_draw_frame(dc, &box, 3);
    SetFg(dc, red);
    ui_dc_draw_bitmap16(dc, box.x1, box.y1 + 6, 7, ui_look_close_glyph);
  } else {
    ui_dc_draw_frame(dc, &box, 2);
    SetFg(dc, black);
    ui_dc_draw_bitmap16(dc, box.x1 - 1, box.y1 + 5, 7, ui_look_close_glyph);
  }
}

}  // namespace

// Returns 1 once drawn, and 0 when the widget, its window, the window's title bar or a DC is
// missing.
int ui_look_draw_frame(ui_widget* titlebar) {
  if (titlebar == nullptr) return 0;
  ui_win* win = ui_widget_window(titlebar);
  if (win == nullptr || win->titlebar == nullptr) return 0;
  ui_dc* dc = ui_widget_get_dc(titlebar);
  if (dc == nullptr) return 0;
  ui_rect r;
  ui_widget_get_rect(titlebar, &r);
  // Border runs first because it shrinks r to the inside; with no border, the title bar fills the
  // whole rectangle.
  if (!(win->style & UI_WIN_STYLE_NO_BORDER)) Border(dc, &r);
  if (!(win->style & UI_WIN_STYLE_NO_TITLE)) TitleBar(dc, win, r);
  ui_widget_release_dc(dc);
  return 1;
}

void ui_look_draw_button(ui_button* button) {
  ui_rect r;
  ui_dc* dc = BeginFilled(button, &r);
  if (dc == nullptr) return;
  ui_dc_attr* attr = ui_dc_get_attr(dc);
  // The colours are saved because the focus rectangle sets black, and both are restored before the
  // text is drawn.
  const ui_color fg = attr->foreground, bg = attr->background;
  const bool pressed = (button->button_state & UI_BUTTON_STATE_PRESSED) != 0;
  // The image for the current state is centred. With no image a frame takes its place, deeper
  // (style 3) when pressed.
  ui_image* image = pressed ? button->pressed_image : button->image;
  if (image != nullptr) {
    ui_rect at;
    ui_image_get_rect(image, &at);
    ui_rect_align(&r, &at, UI_ALIGN_HCENTER | UI_ALIGN_VCENTER);
    ui_image_blit(image, dc, &at);
  } else {
    ui_dc_draw_frame(dc, &r, pressed ? 3 : 2);
  }
  if (button->state & UI_WIDGET_FOCUSED) {
    ui_rect focus = r;
    Shrink(&focus, 2);
    attr->foreground = black;
    ui_dc_draw_focus_rect(dc, &focus);
  }
  attr->foreground = fg;
  attr->background = bg;
  // Text is drawn only when the button has no pressed image, whatever its state. Disabled text is
  // embossed: a white copy 1 pixel right and down, then dark grey on top.
  if (button->pressed_image == nullptr && button->text != nullptr) {
    ui_rect text = r;
    Shrink(&text, 2);
    if (button->state & UI_WIDGET_DISABLED) {
      ui_rect emboss = text;
      ui_rect_offset(&emboss, 1, 1);
      attr->foreground = white;
      ui_dc_draw_text(dc, button->text, &emboss);
      attr->foreground = dark_grey;
      ui_dc_draw_text(dc, button->text, &text);
      attr->foreground = fg;
    } else {
      ui_dc_draw_text(dc, button->text, &text);
    }
  }
  ui_widget_release_dc(dc);
}

void ui_look_draw_label(ui_label* label) {
  ui_rect r;
  ui_dc* dc = BeginFilled(label, &r);
  if (dc == nullptr) return;
  if (label->text != nullptr) ui_dc_draw_text(dc, label->text, &r);
  ui_widget_release_dc(dc);
}

void ui_look_draw_slider(ui_widget* widget) {
  ui_look_slider* s = static_cast<ui_look_slider*>(widget);
  ui_rect r;
  ui_dc* dc = BeginFilled(s, &r);
  if (dc == nullptr) return;
  ui_rect t = r;
  Shrink(&t, 1);
  // Orientation 2 means vertical; any other value draws a horizontal slider.
  const bool vertical = s->orientation == 2;
  // Along the track (y for a vertical slider) and across it.
  const int a1 = vertical ? t.y1 : t.x1, a2 = vertical ? t.y2 : t.x2, c2 = vertical ? t.x2 : t.y2;
  // Example, horizontal, track from x 1 to 100, knob 10, range 0 to 100, value 50: length = 99 -
  // 10 + 1 = 90, base = 1 + 5 = 6, pos = 90 * 50 / 100 + 6 = 51, so the knob spans 46 to 56. The
  // product is taken in 64 bits, and a zero range puts the knob at base.
  const int length = (a2 - a1) - s->knob + 1, base = a1 + s->knob / 2;
  const int range = s->maximum - s->minimum;
  const int pos = (range != 0 ? static_cast<int>(static_cast<long long>(length) * (s->value - s->minimum) / range) : 0) + base;
  // c lies midway between 5, the knob's near edge across the track, and the far edge; the track
  // runs from c - 1 to c + 2.
  const int c = (5 + c2) / 2;
  auto make = [vertical](int along1, int across1, int along2, int across2) {
    return vertical ? ui_rect{static_cast<int16_t>(across1), static_cast<int16_t>(along1), static_cast<int16_t>(across2),
                              static_cast<int16_t>(along2)}
                    : ui_rect{static_cast<int16_t>(along1), static_cast<int16_t>(across1), static_cast<int16_t>(along2),
                              static_cast<int16_t>(across2)};
  };
  const ui_rect knob = make(pos - s->knob / 2, 5, pos - s->knob / 2 + s->knob, c2);
  const ui_rect track = make(base, c - 1, base + length, c + 2);
  ui_dc_draw_frame(dc, &track, 2);
  // Draws ticks + 1 marks from base to base + length, each 1 to 3 pixels across; no marks are
  // drawn when ticks is 0 or below.
  for (int i = 0; s->ticks > 0 && i <= s->ticks; ++i) {
    const int at = base + length * i / s->ticks;
    if (vertical) {
      ui_dc_draw_hline(dc, 1, 3, at);
    } else {
      ui_dc_draw_vline(dc, at, 1, 3);
    }
  }
  ui_dc_fill_rect(dc, &knob);
  ui_dc_draw_frame(dc, &knob, 2);
  if (s->state & UI_WIDGET_FOCUSED) ui_dc_draw_focus_rect(dc, &r);
  ui_widget_release_dc(dc);
}

void ui_look_draw_separator(ui_widget* widget) {
  ui_look_separator* s = static_cast<ui_look_separator*>(widget);
  ui_rect r;
  ui_dc* dc = BeginFilled(s, &r);
  if (dc == nullptr) return;
  // Orientation 1 draws an etched line along the top row; any other value draws one down the left
  // column.
  if (s->orientation == 1) {
    ui_dc_draw_etched_hline(dc, r.x1, r.x2, r.y1);
  } else {
    ui_dc_draw_etched_vline(dc, r.x1, r.y1, r.y2);
  }
  ui_widget_release_dc(dc);
}

void ui_look_draw_block(ui_dc* dc, const ui_rect* r) {
  ui_dc_attr* attr = ui_dc_get_attr(dc);
  if (attr == nullptr || r == nullptr) return;
  const ui_color fg = attr->foreground;
  attr->foreground = UI_LOOK_BLOCK;
  // Draws the outline first, then fills rows y1 + 1 to y2 - 3 across x1 + 3 to x2 - 2. The
  // caller's foreground colour is restored afterwards.
  ui_dc_draw_hline(dc, r->x1 + 3, r->x2 - 2, r->y1 + 1);
  ui_dc_draw_hline(dc, r->x1 + 3, r->x2 - 2, r->y2 - 2);
  ui_dc_draw_vline(dc, r->x1 + 2, r->y1 + 2, r->y2 - 2);
  ui_dc_draw_vline(dc, r->x2 - 2, r->y1 + 2, r->y2 - 2);
  for (int y = r->y1 + 1; y <= r->y2 - 3; ++y) ui_dc_draw_hline(dc, r->x1 + 3, r->x2 - 2, y);
  attr->foreground = fg;
}

ui_color ui_look_face_color(void) { return UI_LOOK_FACE; }
ui_color ui_look_text_color(void) { return 0xff000000u; }
int ui_look_metric(void) { return 25; }
