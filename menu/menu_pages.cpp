// Drawing of the menu pages (menu_pages.h).  What a page holds comes from
// the page tables (menu_rows.h); here each row becomes a line.
#include "menu/menu_pages.h"

#include <ctype.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "menu/menu_app.h"
#include "menu/menu_rows.h"
#include "menu/menu_text_trace.h"
#include "menu/menu_window.h"
#include "src/cam_api.h"
#include "src/cam_items.h"
#include "src/option.h"
#include "ui/ui_draw.h"
#include "ui/ui_font.h"
#include "ui/ui_init.h"
#include "ui/ui_log.h"

namespace {

constexpr int kLines = 14;
constexpr int kFooterLine = 13;
constexpr size_t kTextMax = 64;
constexpr ui_color kSelectedColor = 0xFFFFFF00;

// The page being drawn, for the text trace.
int g_trace_page = -1;

int ItemValue(cam_context* ctx, int index) {
  option_item* item = cam_item(ctx, index);
  return item != nullptr ? option_item_get_value(item) : 0;
}

// Each line is the font height plus 4 pixels, so a 16-pixel font gives a pitch of 20; menu_layout,
// LineRect and the trace line number in menu_draw_text all use this same pitch.
int LinePitch(cam_context* ctx) { return ctx->font_height + 4; }

// Line r of the page, x offset x.
ui_rect LineRect(cam_context* ctx, int x, int line) {
  menu_geometry g = menu_get_geometry(ctx);
  ui_rect r;
  ui_rect_init(&r, g.left + x, g.top + LinePitch(ctx) * line, g.width, LinePitch(ctx));
  return r;
}

// True only when the dc draws with the context's menu font, taking the dc's own font or, if it has
// none, the current font; on that font selection is shown by an 's' mark, on any other font by
// colour.
bool MenuFont(cam_context* ctx, ui_dc* dc) {
  ui_dc_attr* attr = ui_dc_get_attr(dc);
  ui_font* font = attr != nullptr && attr->font != nullptr ? attr->font : ui_font_get_current();
  return font != nullptr && font == ctx->menu_font;
}

// Text has no fallback, so a menu_text used here needs both strings; Label falls back to the
// English label for rows whose Chinese text is null, as on the VERSION and ADVANCED pages.
const char* Text(const menu_text& t, bool chinese) { return chinese ? t.zh : t.en; }
const char* Label(const menu_row& r, bool chinese) { return chinese && r.zh != nullptr ? r.zh : r.en; }

// The value text of a setting row.
void RowValue(cam_context* ctx, const menu_row& row, bool chinese, char* out, size_t size) {
  // A negative item index means the row has no option item; the firmware, ISP and UI cases do not
  // read item at all.
  option_item* item = row.item >= 0 ? cam_item(ctx, row.item) : nullptr;
  switch (row.value) {
    case MENU_VALUE_TEXT:
      snprintf(out, size, "%s", chinese ? option_item_get_text_gbk(item) : option_item_get_text(item));
      break;
    // TEXT_EN shows the item's plain text even on a Chinese page, where TEXT switches to the GBK
    // text.
    case MENU_VALUE_TEXT_EN:
      snprintf(out, size, "%s", option_item_get_text(item));
      break;
    case MENU_VALUE_ZOOM:
      // The zoom limit is the item's text with an X in front.
      snprintf(out, size, "X%s", chinese ? option_item_get_text_gbk(item) : option_item_get_text(item));
      break;
    case MENU_VALUE_NUMBER:
      // A missing item prints 0 rather than failing.
      snprintf(out, size, "%d", item != nullptr ? option_item_get_value(item) : 0);
      break;
    case MENU_VALUE_FIRMWARE:
      snprintf(out, size, "%s", menu_firmware_version_text());
      break;
    case MENU_VALUE_ISP_VERSION:
      snprintf(out, size, "%s", cam_get_isp_version());
      break;
    case MENU_VALUE_ISP_BUILD:
      snprintf(out, size, "%s", cam_get_isp_build());
      break;
    case MENU_VALUE_UI_VERSION: {
      int v = ui_get_version();
      // The version packs one digit per 4 bits: v = 0x123 gives "V1.2.3", and only the low 12 bits
      // show.
      snprintf(out, size, "V%d.%d.%d", v >> 8 & 0xF, v >> 4 & 0xF, v & 0xF);
      break;
    }
    case MENU_VALUE_UI_BUILD:
      snprintf(out, size, "%s", ui_get_build_string());
      break;
    default:
      // A value kind not listed here draws an empty value beside the label.
      out[0] = '\0';
      break;
  }
}

// One row of the table on its line, with its row number (0: never marked).
void DrawRow(cam_context* ctx, ui_dc* dc, const menu_row& row, bool chinese, int line, int number, int selected) {
  // Entry rows draw only their label; MENU_ROW_RIGHT right-aligns it, as for the COLOR page's
  // one-push row.
  if (row.kind == MENU_ROW_ENTRY) {
    menu_draw_entry(dc, (row.flags & MENU_ROW_RIGHT) ? UI_ALIGN_RIGHT : 0, 0, line, number, selected,
                    Label(row, chinese));
    return;
  }
  char value[kTextMax];
  // Setting rows get their value text first, then draw label on the left and value on the right of
  // the same line.
  RowValue(ctx, row, chinese, value, sizeof(value));
  menu_draw_setting(dc, 0, line, number, selected, Label(row, chinese), "%s", value);
}

void DrawFooter(ui_dc* dc, bool chinese, const menu_text* left, const menu_text* centre, const menu_text* right) {
  menu_draw_footer(dc, 0, kFooterLine, kLines, left ? Text(*left, chinese) : nullptr,
                   centre ? Text(*centre, chinese) : nullptr, right ? Text(*right, chinese) : nullptr);
}

// The two lines under the rows of the SYSTEM pages: a blank and the hint.
void DrawConfirmHint(ui_dc* dc, bool chinese, int line, int selected) {
  // Both lines take row 0, so they are never marked; the hint text appears only while a staged
  // system setting waits for confirmation, otherwise a blank is drawn.
  menu_draw_entry(dc, 0, 0, line, 0, selected, " ");
  menu_draw_entry(dc, 0, 0, line + 1, 0, selected,
                  menu_has_pending_system_change() ? Text(menu_txt_confirm_hint, chinese) : " ");
}

void DrawRestorePage(ui_dc* dc, bool chinese) {
  menu_draw_footer(dc, 0, 1, 0, Text(menu_txt_press_ok, chinese), nullptr, Text(menu_txt_confirm, chinese));
  menu_draw_footer(dc, 0, 2, 0, Text(menu_txt_press_back, chinese), nullptr, Text(menu_txt_cancel, chinese));
  DrawFooter(dc, chinese, nullptr, nullptr, &menu_txt_back);
}

// Lines 1 onwards and the footer of a page.
void DrawBody(cam_context* ctx, ui_dc* dc, int page, int selected, bool chinese) {
  menu_rows rows;
  // The rows arrive already filtered for visibility, and row n of the list is drawn on line n.
  menu_visible_rows(ctx, page, &rows);
  auto draw_rows = [&](bool numbered) {
    // numbered false passes row number 0, which is never marked, so STATUS and VERSION show no
    // selection.
    for (int i = 0; i < rows.count; i++) DrawRow(ctx, dc, *rows.rows[i], chinese, i + 1, numbered ? i + 1 : 0, selected);
  };
  switch (page) {
    case MENU_PAGE_MAIN:
    case MENU_PAGE_ADVANCED:
      draw_rows(true);
      DrawFooter(dc, chinese, &menu_txt_select_ud, &menu_txt_next, &menu_txt_exit);
      break;
    case MENU_PAGE_COLOR:
      draw_rows(true);
      // With at most one visible row the footer offers only up and down, otherwise all four
      // directions.
      DrawFooter(dc, chinese, rows.count <= 1 ? &menu_txt_select_ud : &menu_txt_select_udlr, nullptr, &menu_txt_back);
      break;
    case MENU_PAGE_SYSTEM:
    case MENU_PAGE_ADV_SYSTEM:
      draw_rows(true);
      DrawConfirmHint(dc, chinese, rows.count + 1, selected);
      DrawFooter(dc, chinese, &menu_txt_select_udlr, nullptr, &menu_txt_back);
      break;
    case MENU_PAGE_STATUS:
    case MENU_PAGE_VERSION:
      draw_rows(false);
      DrawFooter(dc, chinese, nullptr, nullptr, &menu_txt_back);
      break;
    case MENU_PAGE_RESTORE:
    case MENU_PAGE_ADV_RESTORE:
      DrawRestorePage(dc, chinese);
      break;
    case MENU_PAGE_PT_SPEED: {
      // Two screens: rows 1..9, or rows 10..12 while one of them is selected.
      int first = selected >= 10 ? 10 : 1;
      int last = selected >= 10 ? rows.count : (rows.count < 9 ? rows.count : 9);
      for (int n = first; n <= last; n++) DrawRow(ctx, dc, *rows.rows[n - 1], chinese, n - first + 1, n, selected);
      DrawFooter(dc, chinese, &menu_txt_select_udlr, nullptr, &menu_txt_back);
      break;
    }
    case MENU_PAGE_CORRECTION:
      draw_rows(true);
      menu_draw_entry(dc, 0, 0, 4, 0, selected, " ");
      menu_draw_entry(dc, 0, 0, 5, 0, selected, menu_txt_confirm_hint.en);
      menu_draw_entry(dc, 0, 0, 6, 0, selected, " ");
      DrawFooter(dc, chinese, &menu_txt_select_ud, nullptr, &menu_txt_back);
      break;
    default:  // VIDEO, EXPOSURE, PAN TILT ZOOM, PT CURRENT, CAMERA, IMAGE
      draw_rows(true);
      DrawFooter(dc, chinese, &menu_txt_select_udlr, nullptr, &menu_txt_back);
      break;
  }
}

// The page repaint lays the page out anew on these pages.
bool LaysOut(int page) {
  // Only these pages call menu_layout; all other pages reuse the geometry the most recent layout
  // stored in the context.
  return page == MENU_PAGE_MAIN || page == MENU_PAGE_SYSTEM || page == MENU_PAGE_VERSION || page == MENU_PAGE_ADVANCED;
}

}  // namespace

// Bytes 0x81 and above are GBK lead bytes; the lead byte and the byte after it are skipped
// together, so only single-byte characters reach toupper, e.g. 'a', lead, trail, 'b' becomes 'A',
// lead, trail, 'B'.
void menu_upper_gbk(char* text) {
  for (unsigned char* p = reinterpret_cast<unsigned char*>(text); *p != '\0'; p++) {
    if (*p >= 0x81) {
      // A lead byte: its trail byte is part of the character.
      if (p[1] == '\0') break;
      p++;
      continue;
    }
    *p = static_cast<unsigned char>(toupper(*p));
  }
}

int menu_page_is_chinese(cam_context* ctx, int page) {
  const menu_page_def* def = menu_page_find(page);
  // Chinese needs both a Chinese title for the page and a nonzero Language value; pages whose
  // title_zh is null always draw English.
  return def != nullptr && def->title_zh != nullptr && ItemValue(ctx, CAM_ITEM_LANGUAGE) != 0;
}

void menu_layout(cam_context* ctx, const ui_rect* win_rect, int chinese) {
  // With a 12-pixel font width the page is 288 pixels wide in Chinese or 336 in English, and with
  // pitch 20 it is 20 × 14 = 280 high.
  int columns = chinese ? 24 : 28;
  ui_rect r;
  ui_rect_init(&r, 0, 0, ctx->font_width * columns, LinePitch(ctx) * kLines);
  ui_rect_align(win_rect, &r, UI_ALIGN_HCENTER | UI_ALIGN_VCENTER);
  // The geometry is stored as width, height, left, top, the same order menu_get_geometry reads
  // back.
  ctx->menu_geometry[0] = r.x2 - r.x1;
  ctx->menu_geometry[1] = r.y2 - r.y1;
  ctx->menu_geometry[2] = r.x1;
  ctx->menu_geometry[3] = r.y1;
}

menu_geometry menu_get_geometry(cam_context* ctx) {
  return {ctx->menu_geometry[0], ctx->menu_geometry[1], ctx->menu_geometry[2], ctx->menu_geometry[3]};
}

void menu_draw_text(ui_dc* dc, const char* text, const ui_rect* rect, int selected) {
  cam_context* ctx = cam_get_context();
  ui_dc_attr* attr = ui_dc_get_attr(dc);
  if (attr == nullptr) return;
  // colour ends up as what the trace records: the dc foreground on the menu font, otherwise white
  // or the selected colour.
  ui_color colour = attr->foreground;
  if (MenuFont(ctx, dc)) {
    ui_dc_draw_text(dc, text, rect);
  } else {
    colour = selected ? kSelectedColor : white;
    // With __stroke nonzero the text is drawn outlined in black; otherwise the foreground is
    // swapped only for this call and restored, so later drawing on the dc keeps its colour.
    if (__stroke != 0) {
      ui_dc_draw_text_outlined(dc, text, rect, black, colour);
    } else {
      ui_color before = attr->foreground;
      attr->foreground = colour;
      ui_dc_draw_text(dc, text, rect);
      attr->foreground = before;
    }
  }
  int pitch = LinePitch(ctx);
  int line = pitch > 0 ? (rect->y1 - ctx->menu_geometry[3]) / pitch : 0;
  menu_text_trace(g_trace_page, line, rect, attr->align, colour, text);
}

void menu_draw_entry(ui_dc* dc, int align, int x, int line, int row, int selected, const char* text) {
  cam_context* ctx = cam_get_context();
  ui_dc_attr* attr = ui_dc_get_attr(dc);
  // Nothing is drawn without dc attributes or text.
  if (attr == nullptr || text == nullptr) return;
  char copy[kTextMax];
  // The text is copied so the selection mark can be written in without touching the caller's
  // string; texts past 63 bytes are cut.
  snprintf(copy, sizeof(copy), "%s", text);
  // Row 0 is never marked, which is how titles, hints and notices stay unmarked whatever row is
  // selected.
  bool marked = row != 0 && row == selected;
  bool right = (align & UI_ALIGN_RIGHT) != 0;
  // On the menu font a marked left-aligned entry has its first character replaced by 's'; an empty
  // text gets no mark.
  if (marked && !right && MenuFont(ctx, dc) && copy[0] != '\0') copy[0] = 's';
  ui_rect r = LineRect(ctx, x, line);
  // The alignment stays set on the dc after this call, so each drawing function sets it before
  // every text it draws.
  attr->align = static_cast<uint16_t>(align);
  menu_draw_text(dc, copy, &r, marked);
  // A marked right-aligned entry keeps its text intact and gets the 's' drawn separately,
  // left-aligned on the same line.
  if (marked && right) {
    attr->align = 0;
    menu_draw_text(dc, "s", &r, marked);
  }
}

void menu_draw_setting(ui_dc* dc, int x, int line, int row, int selected, const char* label, const char* format, ...) {
  cam_context* ctx = cam_get_context();
  ui_dc_attr* attr = ui_dc_get_attr(dc);
  if (attr == nullptr || label == nullptr) return;
  bool marked = row != 0 && row == selected;
  char name[kTextMax];
  snprintf(name, sizeof(name), "%s", label);
  // Only on the menu font is the label upper-cased and marked with 's'; on other fonts it keeps
  // its case and selection shows by colour alone.
  if (MenuFont(ctx, dc)) {
    menu_upper_gbk(name);
    if (marked && name[0] != '\0') name[0] = 's';
  }
  char value[kTextMax];
  va_list args;
  va_start(args, format);
  vsnprintf(value, sizeof(value), format, args);
  va_end(args);
  // The value is upper-cased on every font, e.g. "auto" becomes "AUTO", with GBK characters left
  // alone.
  menu_upper_gbk(value);
  ui_rect r = LineRect(ctx, x, line);
  // Label and value share one rect, the label aligned left and the value right.
  attr->align = 0;
  menu_draw_text(dc, name, &r, marked);
  attr->align = UI_ALIGN_RIGHT;
  menu_draw_text(dc, value, &r, marked);
}

void menu_draw_footer(ui_dc* dc, int x, int line, int limit, const char* left, const char* centre, const char* right) {
  cam_context* ctx = cam_get_context();
  ui_dc_attr* attr = ui_dc_get_attr(dc);
  if (attr == nullptr) return;
  if (line < limit) line = limit - 1;
  ui_rect r = LineRect(ctx, x, line);
  // Text widths are measured with the dc's font, or the current font when the dc has none.
  ui_font* font = attr->font != nullptr ? attr->font : ui_font_get_current();
  ui_rect middle = r;
  if (left != nullptr) {
    attr->align = 0;
    menu_draw_text(dc, left, &r, 0);
    ui_rect e;
    ui_font_get_extent(font, left, &e);
    // The middle rect loses the width of each side text: on a 360-wide line with a 96-wide left
    // text and a 72-wide right text, the centre text is centred in the remaining 192 pixels.
    middle.x1 = static_cast<int16_t>(middle.x1 + (e.x2 - e.x1));
  }
  if (right != nullptr) {
    attr->align = UI_ALIGN_RIGHT;
    menu_draw_text(dc, right, &r, 0);
    ui_rect e;
    ui_font_get_extent(font, right, &e);
    middle.x2 = static_cast<int16_t>(middle.x2 - (e.x2 - e.x1));
  }
  // The centre text comes last because its rect depends on both side widths.
  if (centre != nullptr) {
    attr->align = UI_ALIGN_HCENTER;
    menu_draw_text(dc, centre, &middle, 0);
  }
}

// Each of the six items is checked in turn; the first whose option_item_is_changed is nonzero
// gives 1, and missing items count as unchanged.
int menu_has_pending_system_change(void) {
  cam_context* ctx = cam_get_context();
  for (int index : {CAM_ITEM_IR_ADDRESS, CAM_ITEM_ADDRESS, CAM_ITEM_PROTOCOL, CAM_ITEM_BAUDRATE, CAM_ITEM_VIDEO_FORMAT,
                    CAM_ITEM_SMART_MODE}) {
    option_item* item = cam_item(ctx, index);
    if (item != nullptr && option_item_is_changed(item)) return 1;
  }
  return 0;
}

void menu_page_draw(cam_context* ctx, ui_dc* dc, const ui_rect* win_rect, int page, int row) {
  const menu_page_def* def = menu_page_find(page);
  // An unknown page or a null dc draws nothing.
  if (def == nullptr || dc == nullptr) return;
  bool chinese = menu_page_is_chinese(ctx, page) != 0;
  // Layout comes before any line is drawn, since LineRect reads the geometry it stores.
  if (LaysOut(page)) menu_layout(ctx, win_rect, chinese);
  // The page number is set only for this draw so menu_draw_text's trace can tag each line; -1
  // afterwards marks text drawn outside a page draw.
  g_trace_page = page;
  // The whole window is filled first, so no line of the previous page remains.
  ui_dc_fill_rect(dc, win_rect);
  menu_draw_entry(dc, 0, 0, 0, 0, row, chinese ? def->title_zh : def->title_en);
  DrawBody(ctx, dc, page, row, chinese);
  g_trace_page = -1;
}

int menu_page_repaint(int page, int row) {
  cam_context* ctx = cam_get_context();
  // An unknown page prints a message and returns; every path returns 0.
  if (menu_page_find(page) == nullptr) {
    printf("<unknow page>\n");
    return 0;
  }
  if (page == MENU_PAGE_VERSION) {
    // The versions are read again from the device first (the page itself
    // shows the ISP texts the host gave at start).
    for (int index : {CAM_ITEM_ISP_FW_VER, CAM_ITEM_PTZ_FW_VER, CAM_ITEM_PTZ_SERIAL_NO})
      option_item_refresh(cam_item(ctx, index));
  }
  // The window's dc is taken for this one repaint and released after the page is drawn; without
  // one nothing is drawn.
  ui_dc* dc = menu_window_get_dc(ctx->menu_win);
  if (dc == nullptr) return 0;
  ui_rect r;
  menu_window_get_rect(ctx->menu_win, &r);
  menu_page_draw(ctx, dc, &r, page, row);
  menu_window_release_dc(dc);
  return 0;
}

void menu_show_one_push_notice(int done) {
  cam_context* ctx = cam_get_context();
  ui_dc* dc = menu_window_get_dc(ctx->menu_win);
  if (dc == nullptr) return;
  bool chinese = menu_page_is_chinese(ctx, ctx->menu_page) != 0;
  g_trace_page = ctx->menu_page;
  menu_draw_entry(dc, UI_ALIGN_RIGHT, 0, 2, 0, 0, Text(done ? menu_txt_one_push_done : menu_txt_one_push_wait, chinese));
  g_trace_page = -1;
  menu_window_release_dc(dc);
}

void menu_show_restore_notice(int english) {
  cam_context* ctx = cam_get_context();
  ui_dc* dc = menu_window_get_dc(ctx->menu_win);
  if (dc == nullptr) return;
  ui_rect r;
  menu_window_get_rect(ctx->menu_win, &r);
  // english forces English; otherwise the Language item alone decides, whatever page is shown.
  bool chinese = !english && ItemValue(ctx, CAM_ITEM_LANGUAGE) != 0;
  g_trace_page = ctx->menu_page;
  ui_dc_fill_rect(dc, &r);
  menu_draw_entry(dc, 0, 0, 6, 0, 0, Text(menu_txt_restoring, chinese));
  g_trace_page = -1;
  menu_window_release_dc(dc);
}
