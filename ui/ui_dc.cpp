// Drawing contexts of widgets: the screen DC (a wholly visible widget,
// clipped by its extent) and the client DC (clipped by the widget's clip
// region box by box), both drawing through the display's pixel access;
// getting and releasing them around a painting pass; and the calls common
// to every kind of DC.
#include <stddef.h>
#include <stdlib.h>

#include "ui/ui_app.h"
#include "ui/ui_dc.h"
#include "ui/ui_dc_widget.h"
#include "ui/ui_display.h"
#include "ui/ui_event.h"
#include "ui/ui_server.h"

const ui_color black = 0xff000000;
const ui_color white = 0xffffffff;
const ui_color red = 0xffff0000;
const ui_color high_light = 0xfffcfcfc;
const ui_color dark_grey = 0xff7f7f7f;
const ui_color light_grey = 0xffc0c0c0;
const ui_color default_foreground = 0xff000000;
const ui_color default_background = 0xffd4d0c8;

namespace {

// NULL until the widget base calls ui_dc_set_widget_access; every widget-DC path checks it and
// draws nothing or returns NULL without it.
const ui_dc_widget_access* g_access = nullptr;

ui_dc_mem* Mem(ui_dc* dc) { return reinterpret_cast<ui_dc_mem*>(dc); }

// The display's pixel access; NULL when the display has none (no device, or
// a format without a table): then widget DCs draw nothing.
const ui_pixel_ops* Ops() { return ui_display_get()->pixel_ops; }
// Bits are rounded up to whole bytes, e.g. 15 bpp gives 2; this is the stride of one pixel in a
// put_row source.
int DisplayBytes() { return (ui_display_get()->bpp + 7) / 8; }

// Swaps the pair so that *a <= *b; lines may be given with their ends in either order.
void Order(int* a, int* b) {
  if (*a > *b) {
    int t = *a;
    *a = *b;
    *b = t;
  }
}

// --- Screen DC: clipped by the widget's extent E ----------------------------

struct HwTarget {
  ui_widget* widget;
  const ui_rect* e;
  const ui_pixel_ops* ops;
};
// Fills the target; when it answers false (no pixel access or no extent), every screen operation
// draws nothing.
bool Hw(ui_dc* dc, HwTarget* t) {
  t->widget = reinterpret_cast<ui_dc_hw*>(dc)->widget;
  t->ops = Ops();
  t->e = g_access ? g_access->extent(t->widget) : nullptr;
  return t->ops != nullptr && t->e != nullptr;
}

// The point is shifted by the extent's top-left and must fall left of x2 and above y2: with the
// extent (10,20,110,70), (5,3) draws at (15,23) and (100,0) is dropped.
void HwSetPixel(ui_dc* dc, int x, int y, ui_color color) {
  HwTarget t;
  if (!Hw(dc, &t) || x < 0 || y < 0) return;
  x += t.e->x1;
  y += t.e->y1;
  if (x < t.e->x2 && y < t.e->y2) t.ops->set_pixel(&color, x, y);
}
void HwDrawPixel(ui_dc* dc, int x, int y) {
  HwTarget t;
  if (Hw(dc, &t)) HwSetPixel(dc, x, y, g_access->attr(t.widget)->foreground);
}

// The run is moved to screen rows, ordered, dropped when it lies wholly outside the extent, then
// clamped: with extent rows 20 to 70, y1=-5 and y2=10 become 15 and 30, then 20 and 30.
void HwVLine(ui_dc* dc, int x, int y1, int y2) {
  HwTarget t;
  if (!Hw(dc, &t) || x < 0 || x + t.e->x1 >= t.e->x2) return;
  y1 += t.e->y1;
  y2 += t.e->y1;
  Order(&y1, &y2);
  if (y2 < t.e->y1 || y1 > t.e->y2) return;
  if (y1 < t.e->y1) y1 = t.e->y1;
  if (y2 > t.e->y2) y2 = t.e->y2;
  t.ops->vline(&g_access->attr(t.widget)->foreground, x + t.e->x1, y1, y2);
}

void HwHLine(ui_dc* dc, int x1, int x2, int y) {
  HwTarget t;
  // This is the mirror of HwVLine: the row must lie inside the extent, and the run is clamped to
  // its columns.
  if (!Hw(dc, &t) || y < 0 || y + t.e->y1 >= t.e->y2) return;
  x1 += t.e->x1;
  x2 += t.e->x1;
  Order(&x1, &x2);
  if (x2 < t.e->x1 || x1 > t.e->x2) return;
  if (x1 < t.e->x1) x1 = t.e->x1;
  if (x2 > t.e->x2) x2 = t.e->x2;
  t.ops->hline(&g_access->attr(t.widget)->foreground, x1, x2, y + t.e->y1);
}

void HwFillRect(ui_dc* dc, const ui_rect* rect) {
  HwTarget t;
  if (rect == nullptr || !Hw(dc, &t)) return;
  // The rectangle is in DC coordinates and half-open; it is shifted, dropped when disjoint from
  // the extent, then cut to it.
  int x1 = rect->x1 + t.e->x1, x2 = rect->x2 + t.e->x1;
  int y1 = rect->y1 + t.e->y1, y2 = rect->y2 + t.e->y1;
  if (x2 <= t.e->x1 || y2 <= t.e->y1 || x1 >= t.e->x2 || y1 >= t.e->y2) return;
  if (x1 < t.e->x1) x1 = t.e->x1;
  if (y1 < t.e->y1) y1 = t.e->y1;
  if (x2 > t.e->x2) x2 = t.e->x2;
  if (y2 > t.e->y2) y2 = t.e->y2;
  const ui_color* bg = &g_access->attr(t.widget)->background;
  // The fill uses the background colour, one horizontal run per row from y1 to y2 - 1.
  for (int y = y1; y < y2; ++y) t.ops->hline(bg, x1, x2, y);
}

void HwPutRow(ui_dc* dc, int x1, int x2, int y, const void* pixels) {
  HwTarget t;
  if (!Hw(dc, &t) || y < 0 || y + t.e->y1 >= t.e->y2) return;
  x1 += t.e->x1;
  x2 += t.e->x1;
  Order(&x1, &x2);
  const uint8_t* src = static_cast<const uint8_t*>(pixels);
  if (x1 < t.e->x1) {
    // When the left end is cut, the source skips the lost pixels: 3 pixels at 2 bytes each skips 6
    // bytes.
    src += static_cast<ptrdiff_t>(t.e->x1 - x1) * DisplayBytes();
    x1 = t.e->x1;
  }
  if (x2 > t.e->x2) x2 = t.e->x2;
  if (x2 > x1) t.ops->copy_row(src, x1, x2, y + t.e->y1);
}

// Blitting to or from a widget DC does nothing.
void NoBlit(ui_dc*, const ui_point*, ui_dc*, ui_rect*) {}

int HwRelease(ui_dc* dc) {
  if (dc == nullptr || dc->kind != UI_DC_SCREEN) return 0;
  // A screen DC is a heap record from ui_dc_hw_create, so releasing it frees it; other kinds
  // answer 0 and are left alone.
  free(dc);
  return 1;
}

// --- Client DC: clipped by the widget's clip region -------------------------

struct ClientTarget {
  ui_widget* widget;
  const ui_rect* e;
  ui_region* clip;
  const ui_pixel_ops* ops;
};
bool Client(ui_dc* dc, ClientTarget* t) {
  // The widget is found from its embedded DC; without access, pixel operations or a clip region,
  // nothing is drawn.
  if (g_access == nullptr || (t->ops = Ops()) == nullptr) return false;
  t->widget = g_access->from_client_dc(dc);
  t->e = g_access->extent(t->widget);
  t->clip = g_access->clip(t->widget);
  return t->clip != nullptr;
}

void ClientSetPixel(ui_dc* dc, int x, int y, ui_color color) {
  ClientTarget t;
  ui_rect box;
  if (!Client(dc, &t)) return;
  x += t.e->x1;
  y += t.e->y1;
  // The pixel is drawn only where ui_region_contains_point answers 0 for the screen point; the
  // matching box it writes to box is not used.
  if (ui_region_contains_point(t.clip, x, y, &box) == 0) t.ops->set_pixel(&color, x, y);
}
void ClientDrawPixel(ui_dc* dc, int x, int y) {
  ClientTarget t;
  if (Client(dc, &t)) ClientSetPixel(dc, x, y, g_access->attr(t.widget)->foreground);
}

// Runs the ordered run [a, b) on fixed coordinate c through every box whose
// other axis holds c; vertical runs when vertical is set.
void ClientRun(const ClientTarget& t, bool vertical, int c, int a, int b, const ui_color* color) {
  Order(&a, &b);
  const ui_rect* box = ui_region_rects(t.clip);
  for (int i = 0, n = ui_region_num_rects(t.clip); i < n; ++i, ++box) {
    const int c1 = vertical ? box->x1 : box->y1, c2 = vertical ? box->x2 : box->y2;
    const int r1 = vertical ? box->y1 : box->x1, r2 = vertical ? box->y2 : box->x2;
    // A box is skipped when the fixed coordinate is outside its half-open range or the run misses
    // its span.
    if (c < c1 || c >= c2 || r2 <= a || b < r1) continue;
    // The run is cut to the box: a run from 5 to 40 through a box spanning 10 to 30 draws from 10
    // to 30.
    const int from = a > r1 ? a : r1, to = b < r2 ? b : r2;
    if (vertical)
      t.ops->vline(color, c, from, to);
    else
      t.ops->hline(color, from, to, c);
  }
}

void ClientVLine(ui_dc* dc, int x, int y1, int y2) {
  ClientTarget t;
  if (Client(dc, &t))
    ClientRun(t, true, x + t.e->x1, y1 + t.e->y1, y2 + t.e->y1, &g_access->attr(t.widget)->foreground);
}

void ClientHLine(ui_dc* dc, int x1, int x2, int y) {
  ClientTarget t;
  if (Client(dc, &t))
    ClientRun(t, false, y + t.e->y1, x1 + t.e->x1, x2 + t.e->x1, &g_access->attr(t.widget)->foreground);
}

void ClientFillRect(ui_dc* dc, const ui_rect* rect) {
  ClientTarget t;
  if (rect == nullptr || !Client(dc, &t)) return;
  const ui_color* bg = &g_access->attr(t.widget)->background;
  // Each row of the rectangle becomes a background run through the clip boxes; only the clip
  // region limits it.
  for (int y = rect->y1; y < rect->y2; ++y)
    ClientRun(t, false, y + t.e->y1, rect->x1 + t.e->x1, rect->x2 + t.e->x1, bg);
}

void ClientPutRow(ui_dc* dc, int x1, int x2, int y, const void* pixels) {
  ClientTarget t;
  if (!Client(dc, &t)) return;
  x1 += t.e->x1;
  x2 += t.e->x1;
  y += t.e->y1;
  Order(&x1, &x2);
  const uint8_t* src = static_cast<const uint8_t*>(pixels);
  const ui_rect* box = ui_region_rects(t.clip);
  for (int i = 0, n = ui_region_num_rects(t.clip); i < n; ++i, ++box) {
    if (y < box->y1 || y >= box->y2 || box->x2 <= x1 || x2 <= box->x1) continue;
    const int from = x1 > box->x1 ? x1 : box->x1, to = x2 < box->x2 ? x2 : box->x2;
    // Each box the row crosses gets its own piece, read from the matching source offset: with
    // x1=50, a box starting at 60 and 2 bytes per pixel, the piece starts 20 bytes in.
    t.ops->copy_row(src + static_cast<ptrdiff_t>(from - x1) * DisplayBytes(), from, to, y);
  }
}

// A client DC is embedded in its widget, so releasing it frees nothing; it answers 1 only for its
// own kind.
int ClientRelease(ui_dc* dc) { return dc != nullptr && dc->kind == UI_DC_CLIENT ? 1 : 0; }

}  // namespace

namespace {

// An engine operation that touches the frame buffer, run under its lock
// (the UI server copies the frame buffer out on its own thread).
template <auto Op>
struct Locked;
// The specialisation takes the parameter list from the function pointer, so Run has the
// operation's exact signature and fits the engine's slot.
template <typename... Args, void (*Op)(Args...)>
struct Locked<Op> {
  static void Run(Args... args) {
    // The display lock is held for the whole operation and released when the guard goes out of
    // scope.
    ui_display_lock_guard lock;
    Op(args...);
  }
};

}  // namespace

// The drawing slots run under the display lock; blit and release do not.
const ui_dc_engine dc_hw_engine = {Locked<HwDrawPixel>::Run, Locked<HwSetPixel>::Run, Locked<HwVLine>::Run,
                                   Locked<HwHLine>::Run,     Locked<HwFillRect>::Run, Locked<HwPutRow>::Run,
                                   NoBlit,                   HwRelease};
const ui_dc_engine dc_client_engine = {Locked<ClientDrawPixel>::Run, Locked<ClientSetPixel>::Run,
                                       Locked<ClientVLine>::Run,     Locked<ClientHLine>::Run,
                                       Locked<ClientFillRect>::Run,  Locked<ClientPutRow>::Run,
                                       NoBlit,                       ClientRelease};

void ui_dc_set_widget_access(const ui_dc_widget_access* access) { g_access = access; }

ui_widget* ui_dc_widget_of(ui_dc* dc) {
  if (dc == nullptr || g_access == nullptr) return nullptr;
  // A screen DC names its widget directly, while a client DC is mapped back through the access
  // table; memory DCs have none.
  if (dc->kind == UI_DC_SCREEN) return reinterpret_cast<ui_dc_hw*>(dc)->widget;
  if (dc->kind == UI_DC_CLIENT) return g_access->from_client_dc(dc);
  return nullptr;
}

const ui_rect* ui_dc_widget_extent_of(ui_dc* dc) {
  ui_widget* w = ui_dc_widget_of(dc);
  return w ? g_access->extent(w) : nullptr;
}

// --- Any DC -------------------------------------------------------------------

ui_dc_attr* ui_dc_get_attr(ui_dc* dc) {
  if (dc == nullptr) return nullptr;
  // A memory DC keeps its own attributes, but a widget DC shares its widget's, so setting them
  // changes later drawing on that widget through any DC.
  if (dc->kind == UI_DC_MEMORY) return &Mem(dc)->attr;
  ui_widget* w = ui_dc_widget_of(dc);
  return w ? g_access->attr(w) : nullptr;
}

void ui_dc_set_attr(ui_dc* dc, const ui_dc_attr* attr) {
  ui_dc_attr* to = ui_dc_get_attr(dc);
  if (to != nullptr && attr != nullptr) *to = *attr;
}

void ui_dc_get_rect(ui_dc* dc, ui_rect* rect) {
  if (dc == nullptr || rect == nullptr) return;
  if (dc->kind == UI_DC_MEMORY) {
    *rect = {0, 0, static_cast<int16_t>(Mem(dc)->width), static_cast<int16_t>(Mem(dc)->height)};
    return;
  }
  const ui_rect* e = ui_dc_widget_extent_of(dc);
  // Gives the widget's size at the origin: the extent (10,20,110,70) gives (0,0,100,50).
  if (e != nullptr) *rect = {0, 0, static_cast<int16_t>(e->x2 - e->x1), static_cast<int16_t>(e->y2 - e->y1)};
}

int ui_dc_get_format(ui_dc* dc) {
  if (dc == nullptr) return 0;
  if (dc->kind == UI_DC_MEMORY) return Mem(dc)->format;
  // Widget DCs draw in the display's format.
  if (dc->kind == UI_DC_SCREEN || dc->kind == UI_DC_CLIENT) return ui_display_get()->format;
  return 0;
}

void ui_dc_point_to_screen(ui_dc* dc, ui_point* point) {
  const ui_rect* e = ui_dc_widget_extent_of(dc);
  if (e == nullptr || point == nullptr) return;
  // The extent's top-left is added; a memory DC has no extent, so the point is left unchanged.
  point->x = static_cast<int16_t>(point->x + e->x1);
  point->y = static_cast<int16_t>(point->y + e->y1);
}

void ui_dc_rect_to_screen(ui_dc* dc, ui_rect* rect) {
  const ui_rect* e = ui_dc_widget_extent_of(dc);
  if (e == nullptr || rect == nullptr) return;
  rect->x1 = static_cast<int16_t>(rect->x1 + e->x1);
  rect->x2 = static_cast<int16_t>(rect->x2 + e->x1);
  rect->y1 = static_cast<int16_t>(rect->y1 + e->y1);
  rect->y2 = static_cast<int16_t>(rect->y2 + e->y1);
}

int ui_dc_ready(ui_dc* dc) {
  if (dc == nullptr) return 0;
  if (dc->kind == UI_DC_MEMORY) return Mem(dc)->pixels != nullptr;
  ui_widget* w = ui_dc_widget_of(dc);
  // A widget DC is ready only while its widget has a top-level window.
  return w != nullptr && g_access->toplevel(w) != nullptr;
}

// --- Widget DCs around a painting pass -----------------------------------------

void ui_dc_client_init(ui_dc* dc) {
  if (dc == nullptr) return;
  // This prepares the client DC embedded in a widget; no memory is allocated.
  dc->kind = UI_DC_CLIENT;
  dc->engine = &dc_client_engine;
}

ui_dc* ui_dc_hw_create(ui_widget* widget) {
  // A screen DC needs a top-level window; the engine's release frees it.
  if (widget == nullptr || g_access == nullptr || g_access->toplevel(widget) == nullptr) return nullptr;
  ui_dc_hw* dc = static_cast<ui_dc_hw*>(calloc(1, sizeof(ui_dc_hw)));
  if (dc == nullptr) return nullptr;
  dc->hdr.kind = UI_DC_SCREEN;
  dc->hdr.engine = &dc_hw_engine;
  dc->widget = widget;
  dc->display = ui_display_get();
  return &dc->hdr;
}

ui_dc* ui_widget_client_dc(ui_widget* widget) {
  if (widget == nullptr || g_access == nullptr || g_access->toplevel(widget) == nullptr) return nullptr;
  return g_access->client_dc(widget);
}

namespace {

// Events 15 and 16 to the UI server, with a rectangle in place of the target.
void PostToServer(int code, const ui_rect& rect) {
  // With no UI server running, nothing is posted.
  ui_app* server = ui_server_get_app();
  if (server == nullptr) return;
  ui_event ev = {};
  ev.code = code;
  ev.sender = ui_app_self();
  // The rectangle is carried in the event's rect field in place of a target.
  ev.rect = rect;
  ui_post_event(server, &ev, UI_EVENT_LEN);
}

}  // namespace

ui_dc* ui_widget_get_dc(ui_widget* widget) {
  if (widget == nullptr || g_access == nullptr) return nullptr;
  ui_win* win = g_access->toplevel(widget);
  if (win == nullptr) return nullptr;
  const ui_rect* vis = ui_region_extents(g_access->visible_region(win));
  // An inactive window whose visible region has no width or no height is not painted.
  if (!g_access->active(win) && (vis->x1 == vis->x2 || vis->y1 == vis->y2)) return nullptr;
  int* count = g_access->paint_count(win);
  // The count is raised before the checks so that every failure path below takes it back down.
  ++*count;
  const bool suspended = ui_display_is_suspended() != 0;
  if (!suspended) {
    // While the display is not suspended, every ancestor must be visible; one hidden ancestor
    // cancels the DC.
    for (ui_widget* w = widget; w != nullptr; w = g_access->parent(w)) {
      if (!g_access->visible(w)) {
        --*count;
        return nullptr;
      }
    }
  }
  ui_region* clip = g_access->clip(widget);
  // A screen DC is chosen when ui_region_is_rect answers 0 and the region's extents compare equal
  // (0) to the widget's extent, i.e. the wholly visible case; otherwise the widget's client DC is
  // used.
  ui_dc* dc = clip != nullptr && ui_region_is_rect(clip) == 0 &&
                      ui_rect_compare(ui_region_extents(clip), g_access->extent(widget)) == 0
                  ? ui_dc_hw_create(widget)
                  : ui_widget_client_dc(widget);
  if (dc == nullptr) {
    --*count;
    return nullptr;
  }
  // Only the first DC of a window opens the display pass and, while not suspended, tells the
  // server that painting begins over the window's extent; nested DCs only raise the count.
  if (*count == 1) {
    ui_display_pass_open();
    if (!suspended) PostToServer(UI_EVENT_PAINT_BEGIN, *g_access->win_extent(win));
  }
  return dc;
}

void ui_widget_release_dc(ui_dc* dc) {
  ui_widget* widget = ui_dc_widget_of(dc);
  if (widget == nullptr) return;
  ui_win* win = g_access->toplevel(widget);
  if (win != nullptr) {
    int* count = g_access->paint_count(win);
    // The outermost release brings the count back to 0: a container at 1 and its child at 2 close
    // the pass when the container releases its DC.
    if (--*count == 0) {
      // The pass closes before its update is posted: the server's copy then
      // finds it closed (unless another window is in a pass; that pass's
      // own end flushes what waits).
      ui_display_pass_close();
      // The update covers the extent of the widget whose release ended the pass.
      if (ui_display_is_suspended() == 0) PostToServer(UI_EVENT_UPDATE, *g_access->extent(widget));
    }
  }
  // The DC is released after the count is handled, because its widget is still needed above.
  dc->engine->release(dc);
}

void ui_widget_abandon_dcs(ui_win* win) {
  if (win == nullptr || g_access == nullptr) return;
  int* count = g_access->paint_count(win);
  // Only an open pass needs closing; the count is cleared either way, so DCs still held on the
  // window no longer count.
  if (*count > 0) {
    // A window that goes in the middle of a pass: the pass ends here, and
    // the copy that waited for it is asked for.
    ui_display_pass_close();
    PostToServer(UI_EVENT_UPDATE, *g_access->win_extent(win));
  }
  *count = 0;
}
