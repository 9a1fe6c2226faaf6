// Drawing primitives: points, lines, rectangles and frames in the toolkit's
// bevelled look, focus rectangles, one-bit bitmaps, text, gradients,
// polygons, circles, ellipses, arcs, pie slices and rounded rectangles.
// They reach pixels only through the DC's engine (draw_pixel, vline, hline,
// fill_rect), so they work on every kind of DC, and draw in the DC's
// attribute colours.  A primitive that needs another colour sets the DC's
// colour, draws and puts the saved colour back (unless stated).  Angles are
// degrees from the positive x axis towards the positive y axis (down).
#pragma once
#include <stdint.h>

#include "ui/ui_dc.h"

// The engine's own calls.  Runs include the first end and exclude the
// second; a reversed run covers x2+1 ... x1 on memory DCs and x2 ... x1-1 on
// screen and client DCs.
void ui_dc_draw_point(ui_dc* dc, int x, int y);
void ui_dc_draw_vline(ui_dc* dc, int x, int y1, int y2);
void ui_dc_draw_hline(ui_dc* dc, int x1, int x2, int y);
void ui_dc_fill_rect(ui_dc* dc, const ui_rect* rect);  // background colour

void ui_dc_draw_etched_hline(ui_dc* dc, int x1, int x2, int y);
void ui_dc_draw_etched_vline(ui_dc* dc, int x, int y1, int y2);
void ui_dc_draw_rect(ui_dc* dc, const ui_rect* rect);
// Left and top in c1, right and bottom in c2; the foreground stays c2.
void ui_dc_draw_bevel_rect(ui_dc* dc, const ui_rect* rect, ui_color c1, ui_color c2);
// 1 black outline, 2 raised, 3 sunken, 4 etched, 5 thin sunken, 6 light
// grey outline; other styles draw nothing.
void ui_dc_draw_frame(ui_dc* dc, const ui_rect* rect, int style);
void ui_dc_draw_focus_rect(ui_dc* dc, const ui_rect* rect);
// One-bit bitmap: rows of (width + 7) / 8 bytes, bit 7 leftmost; set bits
// are plotted in the foreground colour, clear bits left alone.
void ui_dc_draw_bitmap(ui_dc* dc, int x, int y, int width, int rows, const uint8_t* data);
void ui_dc_draw_bitmap8(ui_dc* dc, int x, int y, int rows, const uint8_t* data);
void ui_dc_draw_bitmap16(ui_dc* dc, int x, int y, int rows, const uint8_t* data);
// Text placed in rect by the DC's alignment, in the foreground colour.
int ui_dc_draw_text(ui_dc* dc, const char* text, const ui_rect* rect);
// Nine passes in the outline colour around the text, then the text itself.
int ui_dc_draw_text_outlined(ui_dc* dc, const char* text, const ui_rect* rect, ui_color outline, ui_color color);

// Lines and areas.
// Bresenham; the start point is not plotted, the end point is.
void ui_dc_draw_line(ui_dc* dc, int x1, int y1, int x2, int y2);
void ui_dc_fill_rect_fg(ui_dc* dc, const ui_rect* rect);  // foreground colour
void ui_dc_fill_gradient(ui_dc* dc, const ui_rect* rect, ui_color top, ui_color bottom);
void ui_dc_draw_polygon(ui_dc* dc, const int* xs, const int* ys, int n);
void ui_dc_fill_polygon(ui_dc* dc, const int* xs, const int* ys, int n);

// Curves.
void ui_dc_draw_circle(ui_dc* dc, int cx, int cy, int r);
void ui_dc_fill_circle(ui_dc* dc, int cx, int cy, int r);
// Horizontal spans of a disc: 0 lower half, 1 lower right, 2 lower left,
// 3 upper half, 4 upper right, 5 upper left quarter, 6 whole disc.
void ui_dc_circle_spans(ui_dc* dc, int16_t cx, int16_t cy, int16_t r, int mode);
void ui_dc_draw_ellipse(ui_dc* dc, int16_t cx, int16_t cy, int16_t rx, int16_t ry);
void ui_dc_fill_ellipse(ui_dc* dc, int16_t cx, int16_t cy, int16_t rx, int16_t ry);
void ui_dc_draw_arc(ui_dc* dc, int16_t cx, int16_t cy, int16_t r, int16_t a0, int16_t a1);
void ui_dc_draw_ring_sector(ui_dc* dc, int cx, int cy, int r1, int r2, int a0, int a1);
void ui_dc_draw_pie(ui_dc* dc, int cx, int cy, int r, int a0, int a1);
void ui_dc_fill_pie(ui_dc* dc, int16_t cx, int16_t cy, int16_t r, int16_t a0, int16_t a1);
void ui_dc_draw_round_rect(ui_dc* dc, const ui_rect* rect, int r);
void ui_dc_fill_round_rect(ui_dc* dc, const ui_rect* rect, int r);
