// Top-level windows: creation on the server, show (plain or modal), hide,
// close, destroy, move, clip regions, the key chain and the window's event
// switch.  Runs on the thread of the owner application; the server is
// reached by synchronous events, and what the server's window tree does to
// a window object (show it, clear its visible flag) arrives on this thread
// too (ui_wintree.cpp).
#include "ui/ui_win.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ui/ui_app.h"
#include "ui/ui_init.h"
#include "ui/ui_notebook.h"
#include "ui/ui_server.h"
#include "ui/ui_wintitle.h"
#include "ui/ui_wintree.h"

namespace {

// Internal state bit: a destroy asked for while the window's handler runs,
// carried out when the outermost handler call returns.
constexpr uint32_t kDestroyPending = 0x200;

// The object header sits at offset 0 of the widget, so the object pointer is reinterpreted as the
// widget and then cast down to the window record.
ui_win* Win(ui_object* obj) { return static_cast<ui_win*>(reinterpret_cast<ui_widget*>(obj)); }

// Gives printf a readable text when the window has no title.
const char* TitleText(const ui_win* win) { return win->title != nullptr ? win->title : "(null)"; }

// A synchronous window event to the server: 0 when it answered 0.
int Sync(ui_win* win, int32_t code) {
  // The event carries the calling thread's application as sender and the window as target; the
  // result is the server's answer, so callers treat non-zero as a refusal.
  ui_event ev = ui_widget_event(code);
  ev.target = static_cast<ui_widget*>(win);
  return ui_server_send_sync(&ev, UI_EVENT_LEN);
}

// The object of the window tree, or a widget inside it, whose user word is id.
ui_object* FindObject(ui_widget* w, void* id) {
  // The search is depth first and returns the first match in tree order: the widget itself, then
  // each container child in list order, then each notebook page in index order. Other widgets have
  // no children to search.
  if (w == nullptr) return nullptr;
  if (w->obj.user == id) return &w->obj;
  if (ui_widget_is_a(w, &_ui_container)) {
    for (ui_widget* c = static_cast<ui_container*>(w)->first; c != nullptr; c = c->next) {
      ui_object* o = FindObject(c, id);
      if (o != nullptr) return o;
    }
  } else if (ui_widget_is_a(w, &_ui_notebook)) {
    ui_notebook* nb = static_cast<ui_notebook*>(w);
    for (int i = 0; i < nb->count; ++i) {
      ui_object* o = FindObject(nb->pages[i].widget, id);
      if (o != nullptr) return o;
    }
  }
  return nullptr;
}

// What the server's window tree reads and does of window objects.
const ui_wintree_window_ops kTreeOps = {
    [](ui_object* w, ui_rect* frame) { *frame = Win(w)->frame; },
    [](ui_object* w) -> const char* { return Win(w)->title; },
    [](ui_object* w) { ui_widget_show(Win(w)); },
    [](ui_object* w) { Win(w)->state &= ~UI_WIDGET_VISIBLE; },
    [](ui_object* w, void* id) { return FindObject(Win(w), id); },
};

void InstallTreeOps() {
  // The static initialiser registers the operations table once, on the first window constructed;
  // later constructions find it already set.
  static const bool installed = (ui_wintree_set_window_ops(&kTreeOps), true);
  (void)installed;
}

// Close: hide, mark closed, end a modal loop; destroys a window of style
// 0x20 when may_destroy.
int DoClose(ui_win* win, ui_event* event, int force, bool may_destroy) {
  // A close goes ahead unless onclose answers 0 and the close is not forced. With force non-zero,
  // onclose is still called but its answer is ignored.
  if (win->onclose != nullptr && win->onclose(win, event, force) == 0 && force == 0) return 0;
  ui_win_hide(win);
  win->win_state |= UI_WIN_STATE_CLOSED;
  // A modal window is not freed here; the modal show decides that once its loop returns.
  if (win->win_state & UI_WIN_STATE_MODAL) {
    ui_win_end_modal(win, 1);
  } else if ((win->style & UI_WIN_STYLE_DESTROY_ON_CLOSE) && may_destroy) {
    ui_win_destroy(win);
  }
  return 1;
}

// Key chain: from the focus widget up through its parents until a handler
// answers non-zero; the window, the last link, hands the key to its key
// callback.
int KeyChain(ui_win* win, ui_event* event, void* extra) {
  // The window is the last link of the parent chain, so its own handler comes back here with the
  // flag set. That call passes the key to onkey instead of starting the walk again.
  if (win->win_state & UI_WIN_STATE_IN_KEY_CHAIN) return win->onkey != nullptr ? win->onkey(win, event, extra) : 0;
  // With no focus widget, the key is dropped and answered 0.
  if (win->focus == nullptr) return 0;
  win->win_state |= UI_WIN_STATE_IN_KEY_CHAIN;
  int result = 0;
  for (ui_widget* w = win->focus; w != nullptr; w = w->parent) {
    result = ui_object_handle_event(&w->obj, event, extra);
    if (result != 0) break;
  }
  // The flag is cleared after the walk so that the next key starts a new chain.
  win->win_state &= ~UI_WIN_STATE_IN_KEY_CHAIN;
  return result;
}

int HandleEvent(ui_win* win, ui_event* event, void* extra) {
  switch (event->code) {
    case UI_EVENT_WIN_SHOW:
      ui_win_show(win, 0);
      return 0;
    case UI_EVENT_WIN_HIDE:
      ui_win_hide(win);
      return 0;
    case UI_EVENT_WIN_ACTIVATE:
      // An activate for a hidden window is answered 1 and leaves the active flag and titlebar
      // alone.
      if (!(win->state & UI_WIDGET_VISIBLE)) return 1;
      win->win_state |= UI_WIN_STATE_ACTIVE;
      ui_widget_paint(win->titlebar);
      if (win->onactivate != nullptr) win->onactivate(win, event);
      return 0;
    case UI_EVENT_WIN_DEACTIVATE:
      win->win_state &= ~UI_WIN_STATE_ACTIVE;
      ui_widget_paint(win->titlebar);
      if (win->ondeactivate != nullptr) win->ondeactivate(win, event);
      return 0;
    case UI_EVENT_WIN_CLOSE:
      // A close is answered 1 whether or not onclose refused it.
      ui_win_do_close(win, event, 0);
      return 1;
    case UI_EVENT_WIN_MOVE: {
      const ui_event_win_move* m = reinterpret_cast<const ui_event_win_move*>(event);
      ui_win_move(win, m->x, m->y);
      return 0;
    }
    case UI_EVENT_PAINT:
      ui_widget_paint(win->titlebar);
      return ui_win_paint_client(win);
    case UI_EVENT_WIN_CLIP:
      // The server keeps the visible regions; the owner takes a copy.
      ui_wintree_copy_visible(&win->obj, &win->visible);
      ui_win_update_clip(win);
      return 0;
    case UI_EVENT_POINTER_MOTION:
      return ui_container_dispatch_pointer(win, event);
    case UI_EVENT_POINTER_BUTTON: {
      const ui_event_pointer* p = reinterpret_cast<const ui_event_pointer*>(event);
      // When the contains test answers 0, the button goes to capture and child dispatch; otherwise
      // it goes to the titlebar, or is answered 0 when there is none.
      if (ui_rect_contains_point(&win->extent, p->x, p->y) == 0) return ui_win_dispatch_button(win, event);
      return win->titlebar != nullptr ? ui_object_handle_event(&win->titlebar->obj, event, extra) : 0;
    }
    case UI_EVENT_KEY:
      return KeyChain(win, event, extra);
    case UI_EVENT_APP_MESSAGE:
      // The children get the message first. onappmessage runs only if none answered 1, and its
      // result is not passed on.
      if (ui_container_offer_event(win, event) == 1) return 1;
      if (win->onappmessage != nullptr) win->onappmessage(win, event, extra);
      return 0;
    default:
      // Any other code falls through to the container's handling.
      return ui_container_event_handler(&win->obj, event, extra);
  }
}

}  // namespace

// The window class derives from the container class, so is-a tests against the container or widget
// class succeed for windows.
const ui_class _ui_win = {"win", &_ui_container, ui_win_ctor, ui_win_dtor, sizeof(ui_win)};
const ui_class* ui_win_class(void) { return &_ui_win; }

void ui_win_ctor(ui_object* obj) {
  InstallTreeOps();
  ui_win* win = Win(obj);
  // The toplevel is the window itself. app is the calling thread's application, so the window's
  // events belong to the thread that created it.
  obj->handler = ui_win_event_handler;
  win->toplevel = win;
  win->paint_count = 0;
  win->parent_win = nullptr;
  ui_region_init(&win->visible);
  win->frame = ui_empty_rect;
  win->focus = nullptr;
  win->app = ui_app_self();
  win->style = UI_WIN_STYLE_DEFAULT;
  win->win_state = 0;
  win->capture = nullptr;
  win->title = nullptr;
  win->titlebar = nullptr;
  win->busy = 0;
}

void ui_win_dtor(ui_object* obj) {
  ui_win* win = Win(obj);
  // Only a window the server knows about is destroyed there, and the server's answer is ignored.
  if (win->win_state & UI_WIN_STATE_ON_SERVER) {
    // A failed destroy leaves nothing of the server's to free; the window's
    // own memory goes all the same.
    Sync(win, UI_EVENT_WIN_DESTROY);
    win->win_state &= ~UI_WIN_STATE_ON_SERVER;
  }
  // The window is taken off its owner's target list, so no further events are routed to the object
  // being torn down.
  ui_app_remove_target(win->app, win);
  ui_widget_destroy(win->titlebar);
  win->titlebar = nullptr;
  free(win->title);
  win->title = nullptr;
  // The region is re-initialised after fini, so it is left as a valid empty region.
  ui_region_fini(&win->visible);
  ui_region_init(&win->visible);
  ui_widget_abandon_dcs(win);
  win->focus = nullptr;
  win->capture = nullptr;
}

void ui_win_forget(ui_win* win, ui_widget* subtree) {
  if (win == nullptr || subtree == nullptr || !ui_widget_is_a(win, &_ui_win)) return;
  // Focus and capture are cleared when they lie in the subtree being removed. A focus that is the
  // window itself is kept.
  if (win->focus != nullptr && win->focus != win && ui_widget_is_below(win->focus, subtree)) win->focus = nullptr;
  if (win->capture != nullptr && ui_widget_is_below(win->capture, subtree)) win->capture = nullptr;
}

ui_win* ui_win_create(ui_win* parent, const char* title, const ui_rect* rect, int style) {
  ui_win* win = Win(ui_object_create(&_ui_win));
  if (win == nullptr) return nullptr;
  win->parent_win = parent;
  // When the title copy fails, the half-built window is freed and NULL is returned. A NULL title
  // stays NULL.
  if (title != nullptr && (win->title = strdup(title)) == nullptr) {
    ui_widget_destroy(win);
    return nullptr;
  }
  // A NULL rect gives an empty client extent.
  const ui_rect client = rect != nullptr ? *rect : ui_empty_rect;
  ui_widget_set_extent(win, &client);
  win->style = static_cast<uint16_t>(style);
  ui_rect frame = client;
  // A titlebar widget is made unless both NO_TITLE and NO_BORDER are set. It covers the frame: the
  // client inflated by UI_WIN_BORDER, with its top raised by UI_WIN_TITLE_HEIGHT. For example, a
  // client top of 40 becomes 40 - UI_WIN_BORDER - UI_WIN_TITLE_HEIGHT.
  if ((style & (UI_WIN_STYLE_NO_TITLE | UI_WIN_STYLE_NO_BORDER)) != (UI_WIN_STYLE_NO_TITLE | UI_WIN_STYLE_NO_BORDER)) {
    win->titlebar = ui_wintitle_create(win);
    if (win->titlebar == nullptr) {
      ui_widget_destroy(win);
      return nullptr;
    }
    if (!(style & UI_WIN_STYLE_NO_BORDER)) ui_rect_inflate(&frame, UI_WIN_BORDER);
    if (!(style & UI_WIN_STYLE_NO_TITLE)) frame.y1 = static_cast<int16_t>(frame.y1 - UI_WIN_TITLE_HEIGHT);
    ui_widget_set_extent(win->titlebar, &frame);
    // The titlebar may draw only on the frame outside the client area.
    ui_region_subtract_rect(&win->titlebar->clip, &win->titlebar->clip, &client);
    ui_widget_show(win->titlebar);
  }
  // Until the server sends its first clip event, the whole frame is taken as visible.
  ui_region_reset(&win->visible, &frame);
  win->frame = frame;
  if (!ui_win_create_on_server(win)) {
    ui_widget_destroy(win);
    return nullptr;
  }
  return win;
}

ui_win* ui_win_create_fullscreen(ui_win* parent, const char* title, int style) {
  ui_rect screen;
  ui_get_screen_rect(&screen);
  return ui_win_create(parent, title, &screen, style);
}

int ui_win_create_on_server(ui_win* win) {
  if (win == nullptr) return 0;
  // Calling this again is harmless once the window is on the server.
  if (win->win_state & UI_WIN_STATE_ON_SERVER) return 1;
  ui_event_win_create ev = {};
  ev.hdr = ui_widget_event(UI_EVENT_WIN_CREATE);
  ev.hdr.user = win->style;
  ev.hdr.target = static_cast<ui_widget*>(win);
  ev.parent = win->parent_win != nullptr ? &win->parent_win->obj : nullptr;
  // Events for the window reach it only while it is listed with its owner.
  if (win->app == nullptr || ui_app_add_target(win->app, win, &win->win_state) != 0 ||
      ui_server_send_sync(&ev.hdr, UI_EVENT_LEN_WIN_CREATE) != 0) {
    ui_app_remove_target(win->app, win);
    printf("create win: %s failed\n", TitleText(win));
    return 0;
  }
  win->win_state |= UI_WIN_STATE_ON_SERVER;
  return 1;
}

int ui_win_show(ui_win* win, int modal) {
  if (win == nullptr) return -1;
  // Showing clears an earlier close, so onclose and DoClose work afresh for the new showing.
  win->win_state &= ~(UI_WIN_STATE_CLOSED | UI_WIN_STATE_CLOSE_PRESSED);
  if (!(win->win_state & UI_WIN_STATE_ON_SERVER) && !ui_win_create_on_server(win)) return -1;
  // The widget is marked visible locally before the server shows it, and hidden again if the
  // server refuses.
  ui_widget_show(win);
  if (Sync(win, UI_EVENT_WIN_SHOW) != 0) {
    ui_widget_hide(win);
    return -1;
  }
  // With no focus widget yet, the window itself takes the focus.
  if (win->focus == nullptr) ui_widget_set_focus(win);
  // The first window shown by an application becomes its main window.
  if (win->app != nullptr && win->app->main_win == nullptr) ui_app_set_main_win(win->app, &win->obj);
  if (modal != 1) return 0;
  win->win_state |= UI_WIN_STATE_MODAL | UI_WIN_STATE_IN_MODAL_SHOW;
  if (Sync(win, UI_EVENT_WIN_MODAL_ENTER) != 0) {
    win->win_state &= ~(UI_WIN_STATE_MODAL | UI_WIN_STATE_IN_MODAL_SHOW);
    return -1;
  }
  // A nested loop runs on the owner's application until ui_win_end_modal calls ui_app_exit; its
  // exit code is what this returns.
  const int code = ui_app_run(win->app);
  win->win_state &= ~(UI_WIN_STATE_MODAL | UI_WIN_STATE_IN_MODAL_SHOW);
  ui_win_hide(win);
  // This is where a destroy asked for during the modal show, or a destroy-on-close style, frees
  // the window.
  if (win->style & UI_WIN_STYLE_DESTROY_ON_CLOSE) ui_win_destroy(win);
  return code;
}

void ui_win_end_modal(ui_win* win, int code) {
  if (win == nullptr || !(win->win_state & UI_WIN_STATE_MODAL)) return;
  ui_app_exit(win->app, code);
  // Only MODAL is cleared here. IN_MODAL_SHOW stays set until the loop in ui_win_show has
  // returned.
  win->win_state &= ~UI_WIN_STATE_MODAL;
}

void ui_win_hide(ui_win* win) {
  if (win == nullptr || !(win->state & UI_WIDGET_VISIBLE) || !(win->win_state & UI_WIN_STATE_ON_SERVER)) return;
  // The server hides the window first; the local visible flag changes only if it agreed.
  if (Sync(win, UI_EVENT_WIN_HIDE) != 0) {
    printf("hide win: %s failed\n", TitleText(win));
    return;
  }
  ui_widget_hide(win);
  win->win_state &= ~UI_WIN_STATE_ACTIVE;
}

int ui_win_close(ui_win* win) {
  if (win == nullptr) return 0;
  // A close asked for by the program is not forced, so onclose can refuse it.
  ui_event ev = ui_widget_event(UI_EVENT_WIN_CLOSE);
  ev.target = static_cast<ui_widget*>(win);
  return ui_win_do_close(win, &ev, 0);
}

int ui_win_do_close(ui_win* win, ui_event* event, int force) {
  if (win == nullptr) return 0;
  return DoClose(win, event, force, true);
}

void ui_win_destroy(ui_win* win) {
  if (win == nullptr) return;
  ui_event ev = ui_widget_event(UI_EVENT_WIN_CLOSE);
  ev.target = static_cast<ui_widget*>(win);
  // During a modal show the window is closed by force and the loop is ended. The destroy-on-close
  // style makes ui_win_show free the window once ui_app_run returns.
  if (win->win_state & UI_WIN_STATE_IN_MODAL_SHOW) {
    // The modal show frees it once its loop has returned.
    if (!(win->win_state & UI_WIN_STATE_CLOSED)) DoClose(win, &ev, 1, false);
    win->style |= UI_WIN_STYLE_DESTROY_ON_CLOSE;
    ui_win_end_modal(win, 1);
    return;
  }
  // Closed by force first; the close does not free it (that is done here,
  // once).
  if (!(win->win_state & UI_WIN_STATE_CLOSED)) DoClose(win, &ev, 1, false);
  // busy is non-zero while ui_win_event_handler runs. The free is left to its outermost return.
  if (win->busy > 0) {
    win->win_state |= kDestroyPending;
    return;
  }
  ui_widget_destroy(win);
}

void ui_win_move(ui_win* win, int x, int y) {
  if (win == nullptr) return;
  ui_widget* ref = win->titlebar != nullptr ? win->titlebar : win;
  // The offset is taken from the titlebar's corner when there is one, so (x, y) is the frame's
  // top-left. For example, a titlebar at x1 = 5 moved to x = 20 gives dx = 15 for titlebar, client
  // and frame.
  const int dx = x - ref->extent.x1, dy = y - ref->extent.y1;
  if (win->titlebar != nullptr) ui_widget_move_by(win->titlebar, dx, dy);
  ui_widget_move_by(win, dx, dy);
  ui_rect_offset(&win->frame, dx, dy);
  if (!(win->win_state & UI_WIN_STATE_ON_SERVER)) return;
  // The window is hidden during the server move. If the server refuses the move, the window stays
  // hidden.
  ui_widget_hide(win);
  ui_event_win_move ev = {};
  ev.hdr = ui_widget_event(UI_EVENT_WIN_MOVE);
  ev.hdr.target = static_cast<ui_widget*>(win);
  ev.x = static_cast<int16_t>(x);
  ev.y = static_cast<int16_t>(y);
  if (ui_server_send_sync(&ev.hdr, UI_EVENT_LEN_WIN_MOVE) == 0) ui_widget_show(win);
}

// Raising asks the server to activate the window; the answer is the server's, or -1 for NULL.
int ui_win_raise(ui_win* win) { return win != nullptr ? Sync(win, UI_EVENT_WIN_ACTIVATE) : -1; }

int ui_win_is_active(ui_win* win) { return win != nullptr && (win->win_state & UI_WIN_STATE_ACTIVE) ? 1 : 0; }

void ui_win_set_rect(ui_win* win, const ui_rect* rect) {
  if (win == nullptr || rect == nullptr) return;
  // Only the extent changes, not frame. The request is posted without waiting for an answer.
  win->extent = *rect;
  if (!(win->win_state & UI_WIN_STATE_ON_SERVER)) return;
  ui_event_win_rect ev = {};
  ev.hdr = ui_widget_event(UI_EVENT_WIN_SET_RECT);
  ev.hdr.target = static_cast<ui_widget*>(win);
  ev.rect = *rect;
  ui_server_post_event(&ev.hdr, UI_EVENT_LEN_WIN_RECT);
}

// Each setter stores the callback and returns the window so that calls can be chained. Note the
// mapping: set_onfocusin and set_onfocusout fill onactivate and ondeactivate.
#define UI_WIN_SETTER(name, field, type)                  \
  ui_win* ui_win_set_##name(ui_win* win, type callback) { \
    if (win != nullptr) win->field = callback;            \
    return win;                                           \
  }
UI_WIN_SETTER(onfocusin, onactivate, ui_win_focus_fn)
UI_WIN_SETTER(onfocusout, ondeactivate, ui_win_focus_fn)
UI_WIN_SETTER(onclose, onclose, ui_win_close_fn)
UI_WIN_SETTER(onkey, onkey, ui_win_key_fn)
#undef UI_WIN_SETTER

void ui_win_set_title(ui_win* win, const char* title) {
  if (win == nullptr) return;
  // When the copy fails, the window is left with a NULL title.
  free(win->title);
  win->title = title != nullptr ? strdup(title) : nullptr;
}

const char* ui_win_get_title(ui_win* win) { return win != nullptr ? win->title : nullptr; }

int ui_win_paint_client(ui_win* win) {
  if (win == nullptr) return 0;
  ui_event ev = ui_widget_event(UI_EVENT_PAINT);
  // Only the client area is painted here; the titlebar is painted separately.
  return ui_container_paint(win, &ev);
}

void ui_win_update_clip(ui_win* win) {
  // A closed window keeps the clips it had.
  if (win == nullptr || (win->win_state & UI_WIN_STATE_CLOSED)) return;
  if (win->titlebar != nullptr) {
    win->titlebar->extent = win->frame;
    ui_region_copy(&win->titlebar->clip, &win->visible);
    // The titlebar takes the visible region minus the client area, and the client area takes what
    // is visible inside its extent.
    ui_region_subtract_rect(&win->titlebar->clip, &win->titlebar->clip, &win->extent);
    ui_region_intersect_rect(&win->clip, &win->visible, &win->extent);
  } else {
    // With no titlebar, the client area covers the whole frame.
    win->extent = win->frame;
    ui_region_copy(&win->clip, &win->visible);
  }
  // Children are recomputed after the window, since they derive their clips from their parent's
  // region.
  for (ui_widget* c = win->first; c != nullptr; c = c->next) ui_widget_update_clip(c);
}

int ui_win_dispatch_button(ui_win* win, ui_event* event) {
  if (win == nullptr) return 0;
  const ui_event_pointer* p = reinterpret_cast<const ui_event_pointer*>(event);
  // On a button release, the capturing widget gets the event first. The capture ends only when
  // that widget answers 1.
  if ((p->buttons & UI_BUTTON_RELEASED) && win->capture != nullptr &&
      ui_object_handle_event(&win->capture->obj, event) == 1) {
    win->capture = nullptr;
    return 1;
  }
  return ui_container_dispatch_pointer(win, event);
}

int ui_win_event_handler(ui_object* obj, ui_event* event, void* extra) {
  ui_win* win = Win(obj);
  // A destroy asked for inside the handler waits for the outermost call to
  // return, so no frame below touches a freed window.
  ++win->busy;
  const int result = HandleEvent(win, event, extra);
  if (--win->busy == 0 && (win->win_state & kDestroyPending)) {
    win->win_state &= ~kDestroyPending;
    ui_widget_destroy(win);
  }
  return result;
}
