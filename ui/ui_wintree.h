// The UI server's window tree: one record per window of every application,
// top-level windows in the root list, child windows in their parent's list,
// each list front to back with the visible records first (and, among the
// visible top-level ones, the top-most class, then the normal class, then
// the bottom class).  From it the server decides which window is active,
// which one lies under the pointer, which part of the screen each window
// may draw (its visible region) and which windows must repaint.
//
// Only the UI server thread changes the tree.  The visible regions stay in
// the server's records; an owner thread reads its window's region as a copy
// (ui_wintree_copy_visible) under the tree's lock, after UI_EVENT_WIN_CLIP
// told it the region changed.
#pragma once
#include <stdint.h>

#include "ui/ui_event.h"
#include "ui/ui_list.h"
#include "ui/ui_rect_list.h"
#include "ui/ui_region.h"

struct ui_app;
struct ui_object;

// Flags of a server window record.
#define UI_SWIN_ACTIVE 0x001
#define UI_SWIN_NO_ACTIVATE 0x002  // from window style 0x01
#define UI_SWIN_VISIBLE 0x004
#define UI_SWIN_BLOCKED 0x008      // blocked by a modal window
#define UI_SWIN_MODAL 0x100
#define UI_SWIN_TOPMOST 0x200      // from window style 0x40
#define UI_SWIN_BOTTOM 0x400       // from window style 0x80
#define UI_SWIN_CLASS (UI_SWIN_TOPMOST | UI_SWIN_BOTTOM)

// Window styles that the tree reads from UI_EVENT_WIN_CREATE's user word.
#define UI_WIN_STYLE_NO_ACTIVATE 0x01
#define UI_WIN_STYLE_TOPMOST 0x40
#define UI_WIN_STYLE_BOTTOM 0x80

struct ui_server_window {
  uint32_t flags;
  ui_object* window;  // the window object: its identity in every event
  ui_app* owner;      // every event for the window goes to this application
  ui_rect rect;       // frame rectangle, screen coordinates
  ui_server_window* parent;
  ui_list sibling;    // in the parent's child list or the root list
  ui_list children;
  ui_slist watch;     // pointer-watch rectangles
  ui_region visible;  // the visible region, written by ui_wintree_update_clip
};

// What the tree needs of a window object, supplied by the window class.
// Without a table the frame is empty and the other steps do nothing.
struct ui_wintree_window_ops {
  // The frame rectangle of a window being created: its title bar's extent
  // when it has one, else its own extent.
  void (*get_frame)(ui_object* window, ui_rect* frame);
  const char* (*get_title)(ui_object* window);
  // Shows the window object (nothing when it is shown already).
  void (*show)(ui_object* window);
  // Clears the window object's widget visible flag.
  void (*clear_visible)(ui_object* window);
  // The window object or a widget inside it whose user word is id, or NULL.
  ui_object* (*find_object)(ui_object* window, void* id);
};
void ui_wintree_set_window_ops(const ui_wintree_window_ops* ops);

// Every event the tree sends goes through this function (ui_post_event by
// default); a test records them instead.  NULL restores the default.
typedef int (*ui_wintree_post_fn)(ui_app* app, ui_event* event, int length);
void ui_wintree_set_post_hook(ui_wintree_post_fn post);

// The root list is static: returns x.
int ui_wintree_init(int x);
ui_server_window* ui_wintree_find(ui_object* window);
// UI_EVENT_WIN_CREATE (a ui_event_win_create): 0, or -1 when out of memory
// or when the named parent has no record.
int ui_wintree_create(ui_event* event);
// Removes the window and every window below it.  0, or -1 without record.
int ui_wintree_destroy(ui_object* window);
// UI_EVENT_WIN_SHOW: -1 without record or under a hidden ancestor.
int ui_wintree_show(ui_event* event);
// UI_EVENT_WIN_HIDE: -1 without record.
int ui_wintree_hide(ui_event* event);
// Raises and activates a visible record; -1 when it is hidden.
int ui_wintree_bring_to_front(ui_server_window* record);
// UI_EVENT_WIN_MOVE: -1 without record or when hidden.
int ui_wintree_move(ui_event* event);
void ui_wintree_set_rect(ui_object* window, const ui_rect* rect);
// UI_EVENT_WIN_MODAL_ENTER: -1 without record.
int ui_wintree_set_modal(ui_event* event);
// Recomputes every visible region and posts UI_EVENT_WIN_CLIP to each
// window's owner.
void ui_wintree_update_clip(void);
// Posts UI_EVENT_PAINT to every visible window overlapping rect, back to
// front, each parent before its children.
void ui_wintree_invalidate(const ui_rect* rect);
ui_server_window* ui_wintree_get_active(void);
// The front-most visible record containing the point; with skip_blocked a
// window blocked by a modal one ends the search.
ui_server_window* ui_wintree_window_at(int x, int y, int skip_blocked);
int ui_wintree_add_watch_rect(ui_object* window, const ui_rect* rect);
int ui_wintree_remove_watch_rect(ui_object* window, const ui_rect* rect);
// The calling thread's application or an object of its windows whose user
// word is id; NULL.
void* ui_wintree_find_object(void* id);
void ui_wintree_dump(void);
// 1 when record lies in the tree below top (or is top).
int ui_wintree_is_below(const ui_server_window* record, const ui_server_window* top);

// Copies the window's visible region into out (initialised by the caller;
// its old content is replaced).  0, or -1 when the window has no record
// (out is then emptied).  Any thread.
int ui_wintree_copy_visible(ui_object* window, ui_region* out);
