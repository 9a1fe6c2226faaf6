// OSD overlays (osd_overlay.h).
#include "menu/osd_overlay.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "menu/menu_pages.h"
#include "menu/menu_rows.h"
#include "menu/osd_zoom_ratio.h"
#include "platform/host/ptz_clock.h"
#include "src/cam_items.h"
#include "src/option.h"
#include "ui/ui_dc.h"
#include "ui/ui_device.h"
#include "ui/ui_draw.h"
#include "ui/ui_font.h"
#include "ui/ui_init.h"
#include "ui/ui_timer.h"

namespace {

// Zero in the alpha byte of 0xAARRGGBB: the fill below is see-through.
constexpr uint32_t kTransparent = 0x00FFFFFF;
constexpr int kTextMax = 64;
// Fixed cell counts keep each line's box the same size whatever its text's length.
constexpr int kPositionCells = 16;
constexpr int kMessageCells = 32;
constexpr int kCountdownPerUnit = 20;  // view timer passes per unit of duration

struct OsdTitle {
  int32_t enable;
  int32_t x, y;
  uint32_t colour;
  int32_t size;
  ui_font* font;
  ui_device* device;
  char text[kTextMax];
};
OsdTitle g_titles[OSD_TITLES];

struct OsdClock {
  int32_t enable, x, y;
};
OsdClock g_clock;

int Value(cam_context* ctx, int index) {
  option_item* item = cam_item(ctx, index);
  // Unlike the view's helper, a missing item reads as 0 (off) here.
  return item != nullptr ? option_item_get_value(item) : 0;
}

// Down4(13) = 12, Up4(13) = 16, Up4(12) = 12.
int Down4(int v) { return v & ~3; }
int Up4(int v) { return (v + 3) & ~3; }

// Hands a memory context's bitmap to an overlay device at (left, top):
// format, geometry, open, show, pixels.
void Hand(ui_device* dev, ui_dc* dc, int left, int top, int width, int height) {
  uint8_t format = static_cast<uint8_t>(ui_dc_mem_get_format(dc));
  int32_t geometry[4] = {left, top, width, height};
  ui_dev_control(dev, UI_DEV_CTRL_SET_FORMAT, &format);
  ui_dev_control(dev, UI_DEV_CTRL_SET_GEOMETRY, geometry);
  ui_dev_open(dev, 3);
  ui_dev_control(dev, UI_DEV_CTRL_SHOW, nullptr);
  ui_dev_control(dev, UI_DEV_CTRL_UPDATE, ui_dc_mem_get_pixels(dc));
}

void Hide(ui_device* dev) {
  ui_dev_control(dev, UI_DEV_CTRL_HIDE, nullptr);
  ui_dev_close(dev);
}

// A memory context of w x h: transparent, the colour and font given.
ui_dc* LineDc(int width, int height, ui_font* font, uint32_t colour, int align) {
  ui_dc* dc = ui_dc_mem_create_screen(width, height);
  if (dc == nullptr) return nullptr;
  ui_dc_attr* attr = ui_dc_get_attr(dc);
  attr->background = kTransparent;
  attr->foreground = colour;
  attr->font = font;
  attr->align = static_cast<uint16_t>(align);
  ui_rect all;
  ui_rect_init(&all, 0, 0, width, height);
  // The whole bitmap is filled first so that pixels the text leaves untouched stay transparent.
  ui_dc_fill_rect(dc, &all);
  return dc;
}

int TitleDraw(OsdTitle* t, int show) {
  if (t->device == nullptr) return 0;
  if (!show) {
    Hide(t->device);
    return 0;
  }
  ui_rect extent;
  ui_font_get_extent(t->font, t->text, &extent);
  // Extent rounded up to a multiple of 4 plus a 16-pixel margin: a 50 x 22 text gives 68 x 40.
  int w = Up4(extent.x2 - extent.x1) + 16;
  int h = Up4(extent.y2 - extent.y1) + 16;
  ui_rect screen;
  ui_get_screen_rect(&screen);
  int left = 0, top = 0;
  osd_title_place(screen.x2 - screen.x1, screen.y2 - screen.y1, w, h, t->x, t->y, &left, &top);
  ui_rect box;
  ui_rect_init(&box, left, top, w, h);
  ui_rect_clip(&screen, &box);
  // Fully off screen: -1, with the device left as it was.
  if (box.x2 <= box.x1 || box.y2 <= box.y1) return -1;
  int bw = box.x2 - box.x1, bh = box.y2 - box.y1;
  ui_dc* dc = LineDc(bw, bh, t->font, t->colour, UI_ALIGN_HCENTER | UI_ALIGN_VCENTER);
  if (dc == nullptr) return -1;
  ui_rect inner;
  ui_rect_init(&inner, 0, 0, bw, bh);
  ui_dc_draw_text(dc, t->text, &inner);
  Hand(t->device, dc, box.x1, box.y1, bw, bh);
  ui_dc_mem_destroy(dc);
  return 0;
}

void DrawClock(cam_context* ctx) {
  char text[32];
  osd_clock_text(text, sizeof(text));
  // Align 0 and cells 0: the width follows strlen of the text.
  osd_draw_line(ctx->clock_dev, 1, ctx->menu_font, white, 0, text, 0);
}

}  // namespace

int osd_draw_line(ui_device* dev, int enable, ui_font* font, uint32_t colour, int align, const char* text, int cells) {
  if (dev == nullptr) return 0;
  if (enable == 0 || text == nullptr) {
    Hide(dev);
    return 0;
  }
  cam_context* ctx = cam_get_context();
  // With cells given, the width is fixed: 16 cells of a 12-pixel font are 192 pixels; with 0 it
  // follows strlen.
  int length = cells != 0 ? cells : static_cast<int>(strlen(text));
  ui_rect screen;
  ui_get_screen_rect(&screen);
  ui_rect bounds = screen;
  ui_rect_inflate(&bounds, -16);
  ui_rect r;
  ui_rect_init(&r, 0, 0, length * ctx->font_width, ctx->font_height);
  // Aligned inside the screen inset by 16, then each edge moves outward to a multiple of 4, so the
  // box can grow by up to 3 pixels per side.
  ui_rect_align(&bounds, &r, align);
  r = {static_cast<int16_t>(Down4(r.x1)), static_cast<int16_t>(Down4(r.y1)), static_cast<int16_t>(Up4(r.x2)),
       static_cast<int16_t>(Up4(r.y2))};
  // A line longer than the screen is cut at its edge, as titles are.
  ui_rect_clip(&screen, &r);
  if (r.x2 <= r.x1 || r.y2 <= r.y1) return -1;
  int w = r.x2 - r.x1, h = r.y2 - r.y1;
  ui_dc* dc = LineDc(w, h, font, colour, 0);
  if (dc == nullptr) return -1;
  ui_rect inner;
  ui_rect_init(&inner, 0, 0, w, h);
  ui_dc_draw_text(dc, text, &inner);
  Hand(dev, dc, r.x1, r.y1, w, h);
  ui_dc_mem_destroy(dc);
  return 0;
}

int osd_lines_enabled(cam_context* ctx) {
  // When this is false, the position and message calls below draw and hide nothing.
  return ctx->cfg_display_info_row != 0 || Value(ctx, CAM_ITEM_TEST_MODE) != 0;
}

void osd_show_position(void) {
  cam_context* ctx = cam_get_context();
  // Suppressed until the view timer's rearm pass has run.
  if (ctx->first_round == 0) return;
  char text[kTextMax];
  uint32_t ratio = osd_get_zoom_ratio(static_cast<uint16_t>(ctx->zoom_pos), 100);
  // Positions are printed divided by 100 with the remainder dropped: pan_pos 1234 prints 12, a
  // ratio of 350 prints X3.
  snprintf(text, sizeof(text), "%da/%da/X%u", ctx->pan_pos / 100, ctx->tilt_pos / 100, ratio / 100);
  if (osd_lines_enabled(ctx)) osd_draw_line(ctx->title2, 1, ctx->menu_font, white, UI_ALIGN_BOTTOM, text, kPositionCells);
}

void osd_hide_position(void) {
  cam_context* ctx = cam_get_context();
  if (osd_lines_enabled(ctx)) osd_draw_line(ctx->title2, 0, nullptr, 0, 0, nullptr, 0);
}

void osd_show_message(int duration, const char* format, ...) {
  char text[kTextMax];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  menu_upper_gbk(text);
  cam_context* ctx = cam_get_context();
  // The text is formatted even when the lines are off, but then the countdown is left as it was.
  if (!osd_lines_enabled(ctx)) return;
  osd_draw_line(ctx->title3, 1, ctx->menu_font, white, 0, text, kMessageCells);
  ctx->msg_countdown = duration * kCountdownPerUnit;
}

void osd_clear_message(void) {
  cam_context* ctx = cam_get_context();
  if (!osd_lines_enabled(ctx)) return;
  osd_draw_line(ctx->title3, 0, nullptr, 0, 0, nullptr, 0);
  // Zeroed so the view timer does not clear the line again.
  ctx->msg_countdown = 0;
}

namespace {
void PresetMessage(const menu_text& text, int preset) {
  // Any nonzero language value selects the GBK text.
  bool chinese = Value(cam_get_context(), CAM_ITEM_LANGUAGE) != 0;
  osd_show_message(3, chinese ? text.zh : text.en, preset);
}
}  // namespace

void osd_show_preset_call(int preset, int not_set) {
  PresetMessage(not_set ? menu_txt_preset_not_set : menu_txt_preset_call, preset);
}
void osd_show_preset_save(int preset) { PresetMessage(menu_txt_preset_save, preset); }
void osd_show_preset_clear(int preset) { PresetMessage(menu_txt_preset_clear, preset); }

int osd_titles_init(void) {
  g_clock = {};
  for (int n = 0; n < OSD_TITLES; n++) {
    char name[16];
    snprintf(name, sizeof(name), "title%d", n);
    g_titles[n] = {};
    g_titles[n].colour = white;
    g_titles[n].size = 64;
    // May be NULL for a name the toolkit does not know; TitleDraw then does nothing and returns 0.
    g_titles[n].device = ui_dev_find(name);
    // A title shown before any osd_title_set draws one space rather than an empty text.
    snprintf(g_titles[n].text, sizeof(g_titles[n].text), " ");
  }
  return 0;
}

int osd_time_init(void) { return 0; }

void osd_titles_forget_fonts(void) {
  for (OsdTitle& t : g_titles) t.font = nullptr;
}

void osd_title_place(int sw, int sh, int w, int h, int x, int y, int* left, int* top) {
  *left = Down4((sw - w) * x / 255);
  *top = Down4((sh - h) * y / 255);
}

int osd_title_set(int title, int enable, int x, int y, int size, uint32_t colour, const char* text) {
  if (title < 0 || title >= OSD_TITLES) return -1;
  OsdTitle& t = g_titles[title];
  t.x = x;
  t.y = y;
  t.colour = colour;
  t.size = size;
  // Truncated to 63 bytes; NULL is taken as empty.
  snprintf(t.text, sizeof(t.text), "%.63s", text != nullptr ? text : "");
  return osd_title_show(title, enable);
}

int osd_title_show(int title, int enable) {
  if (title < 0 || title >= OSD_TITLES) return -1;
  OsdTitle& t = g_titles[title];
  if (enable == 0) {
    // Hiding an already hidden title does nothing.
    if (t.enable == 0) return 0;
    t.enable = 0;
    return TitleDraw(&t, 0);
  }
  // Re-showing with the same enable hides the old box first, since the new text may have a
  // different size and place.
  if (t.enable == enable) TitleDraw(&t, 0);
  t.enable = enable;
  // A cached font whose low 16 size bits differ from the requested size is dropped for the
  // toolkit's current font.
  if (t.font != nullptr && (t.font->size & 0xFFFF) != t.size) t.font = nullptr;
  if (t.font == nullptr) t.font = ui_font_get_current();
  // The enable value is already stored when this fails.
  if (t.font == nullptr) return -1;
  return TitleDraw(&t, 1);
}

int osd_time_show(int enable, int x, int y) {
  cam_context* ctx = cam_get_context();
  g_clock = {enable, x, y};
  // Created once, on the first call, and kept for later ones.
  if (ctx->clock_timer == nullptr) ctx->clock_timer = ui_timer_create(50, UI_KTIMER_PERIODIC, rtc_display_timeout, nullptr);
  // The clock always uses device "title1"; any line already there is hidden before redrawing.
  if (ctx->clock_dev != nullptr) osd_draw_line(ctx->clock_dev, 0, nullptr, 0, 0, nullptr, 0);
  if (enable != 0) {
    ctx->clock_dev = ui_dev_find("title1");
    DrawClock(ctx);
    if (ctx->clock_timer != nullptr) ui_timer_start(ctx->clock_timer);
  } else if (ctx->clock_timer != nullptr) {
    ui_timer_stop(ctx->clock_timer);
  }
  return 0;
}

int osd_title_commit(void) { return 0; }

void rtc_display_timeout(ui_timer*, void*) {
  // Ticks after the clock is disabled draw nothing.
  if (g_clock.enable != 0) DrawClock(cam_get_context());
}

void osd_clock_text(char* out, int size) {
  time_t now = PtzTime(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  char date[16], clock[16];
  // "%F %T" is YYYY-MM-DD HH:MM:SS, 19 characters, which fits the 32 bytes of DrawClock's buffer.
  strftime(date, sizeof(date), "%F", &local);
  strftime(clock, sizeof(clock), "%T", &local);
  snprintf(out, static_cast<size_t>(size), "%s %s", date, clock);
}

void cam_osd_message(cam_context*, cam_msg* msg) {
  switch (msg->code) {
    case CAM_MSG_OSD_TITLE_SET: {
      const cam_osd_title_payload* p = cam_msg_payload<cam_osd_title_payload>(msg);
      char text[kTextMax];
      // At most 63 bytes are copied and the copy is terminated here.
      memcpy(text, p->text, sizeof(text) - 1);
      text[sizeof(text) - 1] = '\0';
      osd_title_set(p->title, p->enable, p->x, p->y, p->size, static_cast<uint32_t>(p->color), text);
      break;
    }
    case CAM_MSG_OSD_TITLE_SHOW: {
      const cam_osd_show_payload* p = cam_msg_payload<cam_osd_show_payload>(msg);
      osd_title_show(p->title, p->enable);
      break;
    }
    case CAM_MSG_OSD_TIME: {
      const cam_osd_time_payload* p = cam_msg_payload<cam_osd_time_payload>(msg);
      osd_time_show(p->enable, p->x, p->y);
      break;
    }
    default:
      return;
  }
  // Reached only for the three handled codes; the default case returns before it.
  osd_title_commit();
}
