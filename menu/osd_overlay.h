// OSD overlays: single text lines over the video besides the menu.  The
// position line (pan, tilt, zoom ratio) on "title2", the message line
// (preset and setting messages) on "title3", the date/time line on
// "title1" and 16 free titles on "title0".."title15".  Each line is drawn
// into a small memory context and handed to an overlay device of the
// toolkit, which shows the bitmap at a place on the video; a name that is
// not registered draws nothing.  Runs on "ui_menu".
#pragma once
#include <stdint.h>

#include "src/cam_context.h"
#include "src/cam_msg.h"

struct ui_device;
struct ui_font;
struct ui_timer;

#define OSD_TITLES 16

// Draws (enable 1) or hides (0) one line: cells 0 is the text's length.
// 0, or -1 when the line has no area or no context could be made.
int osd_draw_line(ui_device* dev, int enable, ui_font* font, uint32_t colour, int align, const char* text, int cells);

// Position line and message line; both only while the display-info flag is
// set or Test Mode is not OFF.
void osd_show_position(void);
void osd_hide_position(void);
// duration in units of 2 s of the view timer's countdown (3: 6 s).
void osd_show_message(int duration, const char* format, ...) __attribute__((format(printf, 2, 3)));
void osd_clear_message(void);
// 1 when the position and message lines may be drawn.
int osd_lines_enabled(cam_context* ctx);

// Preset messages, in the menu's language.
void osd_show_preset_call(int preset, int not_set);
void osd_show_preset_save(int preset);
void osd_show_preset_clear(int preset);

// Titles and the clock.
int osd_titles_init(void);
int osd_time_init(void);
// Forgets the font each title keeps (the menu font is going away).
void osd_titles_forget_fonts(void);
// -1 for a title above 15 or when no font is available, else 0.
int osd_title_set(int title, int enable, int x, int y, int size, uint32_t colour, const char* text);
int osd_title_show(int title, int enable);
int osd_time_show(int enable, int x, int y);
int osd_title_commit(void);
void rtc_display_timeout(ui_timer* timer, void* arg);
// The local time as "%F %T" into out (32 bytes).
void osd_clock_text(char* out, int size);
// Where a title box of w x h goes on a screen of sw x sh at x, y (0..255):
// the top-left corner, lowered to multiples of 4.
void osd_title_place(int sw, int sh, int w, int h, int x, int y, int* left, int* top);

// Camera messages 2, 3 and 4 (titles and the clock).
void cam_osd_message(cam_context* ctx, cam_msg* msg);
