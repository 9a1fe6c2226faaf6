// The camera application thread "ui_menu" (see menu_app.h): its start and
// stop handshake, its window handler and the posting functions.
//
// Delivery of a camera message, by application state:
//   0, not running: executed at once on the sender's thread, under the
//      service lock (several threads may send before "ui_menu" runs);
//   no application (it ended): refused with -1;
//   otherwise: copied into event 257 and posted to "UiAPP" without waiting.
#include "menu/menu_app.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "menu/menu_keys.h"
#include "menu/menu_view.h"
#include "menu/osd_overlay.h"
#include "platform/host/ptz_root.h"
#include "src/cam_api.h"
#include "src/cam_context.h"
#include "src/cam_item_access.h"
#include "src/cam_switch.h"
#include "src/kbd.h"
#include "src/cam_inquiry.h"
#include "ui/ui.h"
#include "ui/ui_win.h"
#include "src/cam_action.h"
#include "src/preset_tour.h"

namespace {
std::atomic<ui_thread*> g_menu_thread{nullptr};

// Guards reading the application pointer together with the post, against
// the thread clearing it before the application goes.
std::mutex g_post_lock;

// Menu font of the screen height: cell width and height, glyph cells.
struct MenuFontShape {
  const char* name;
  int width;
  int height;
  const uint8_t* glyphs;
};
const MenuFontShape kFont1080 = {"32x42", 32, 42, ui_menu_glyphs_32x42};
const MenuFontShape kFont720 = {"24x32", 24, 32, ui_menu_glyphs_24x32};

// The font that was current before the menu font, made current again
// before the menu font is destroyed.
ui_font* g_font_before = nullptr;


int KeyFilter(ui_win*, ui_event*, void*) { return 1; }

void PostStart(ui_sem* start) { ui_sem_post(start); }

// Fails the item requests still queued when the application goes, so no
// caller waits for them.
void FailQueuedSyncs() {
  ui_event_max ev;
  while (ui_recv_event_nowait(&ev, sizeof(ev)) == 0) {
    if (ev.hdr.code != UI_EVENT_CAM_MESSAGE) continue;
    cam_msg* msg = &reinterpret_cast<menu_cam_event*>(&ev)->msg;
    if (msg->code >= CAM_MSG_SYNC_SET_VALUE && msg->code <= CAM_MSG_SYNC_SET_INFO) {
      cam_sync_request* req = cam_msg_get_sync_request(msg);
      if (req != nullptr) cam_sync_request_done(req, -1);
    }
  }
}

void DestroyMenuFont(cam_context* ctx) {
  if (ctx->menu_font == nullptr) return;
  // The current font must never point to a freed font.
  if (ui_font_get_current() == ctx->menu_font) ui_font_set_current(g_font_before);
  ui_font_destroy(ctx->menu_font);
  ctx->menu_font = nullptr;
}

// The body of "ui_menu".
void* demo_menu_entry(void* arg) {
  ui_sem* start = static_cast<ui_sem*>(arg);
  cam_context* ctx = cam_get_context();

  // Step 1: the menu font by screen height.
  ui_rect screen;
  ui_get_screen_rect(&screen);
  const MenuFontShape& shape = screen.y2 - screen.y1 == 1080 ? kFont1080 : kFont720;
  ctx->menu_font = ui_palette_font_create(shape.name, shape.width, shape.height, &ui_menu_font_palette, shape.glyphs);
  ctx->font_width = shape.width;
  ctx->font_height = shape.height;
  if (ctx->menu_font != nullptr) {
    g_font_before = ui_font_get_current();
    ui_font_set_current(ctx->menu_font);
  }

  // Step 2: the application and its full-screen window.
  ui_app* app = ui_app_create("UiAPP");
  ui_win* win = app != nullptr ? ui_win_create_fullscreen(nullptr, "UiWindow", 262) : nullptr;
  if (win == nullptr) {
    // Set-up failed: the state stays 0, so messages keep running on their
    // senders' threads; the starter is released all the same.
    if (app != nullptr) ui_app_destroy(app);
    DestroyMenuFont(ctx);
    PostStart(start);
    return nullptr;
  }

  // Step 3: window, OSD titles and the title devices.
  ui_win_set_onkey(win, KeyFilter);
  ui_object_set_event_handler(&win->obj, demo_menu_event_handler);
  win->attr.background = 0x00ffffff;
  ctx->app_win = win;
  osd_titles_init();
  osd_time_init();
  ctx->title2 = ui_dev_find("title2");
  ctx->title3 = ui_dev_find("title3");
  ui_win_show(win, 0);

  // Step 4: the 100 ms menu view poll.
  ctx->view_rounds = 0;
  ctx->view_timer = ui_timer_create(5, UI_KTIMER_PERIODIC, menu_view_timeout, nullptr);
  if (ctx->view_timer != nullptr) ui_timer_start(ctx->view_timer);
  UI_LOG_INFO("%s:%d\n", "demo_menu_entry", 9054);

  // Step 6: tour and countdown timers, the action system.
  cam_preset_tour_init(ctx);
  cam_countdown_timer_init(ctx);
  action_system_init();

  // Step 7: running.  Under the service lock, so no message still executing
  // on a sender's thread overlaps the first one here.
  cam_service_lock();
  ctx->app.store(app);
  ctx->menu_page = 0;
  ctx->menu_row = 1;
  ctx->first_round = 0;
  kbd_state_init(kbd_get_state());
  ctx->state.store(CAM_STATE_NORMAL);
  cam_service_unlock();

  // Steps 8 and 9: release the starter, run until closed.
  PostStart(start);
  ui_app_run(app);

  // Step 10: menu off, standby.
  cam_set_menu_mode(ctx, 0);
  ctx->state.store(CAM_STATE_STANDBY);

  // Step 11: no more posts; what is queued is dropped (item requests are
  // answered with a failure); then teardown.
  {
    std::lock_guard<std::mutex> guard(g_post_lock);
    ctx->app.store(nullptr);
  }
  FailQueuedSyncs();
  action_system_exit();
  cam_countdown_timer_exit(ctx);
  cam_preset_tour_exit(ctx);
  if (ctx->view_timer != nullptr) {
    ui_timer_stop(ctx->view_timer);
    ui_timer_destroy(ctx->view_timer);
    ctx->view_timer = nullptr;
  }
  if (ctx->clock_timer != nullptr) {
    ui_timer_stop(ctx->clock_timer);
    ui_timer_destroy(ctx->clock_timer);
    ctx->clock_timer = nullptr;
  }
  menu_keys_exit();
  osd_titles_forget_fonts();
  ui_win_destroy(win);
  ctx->app_win = nullptr;
  ui_app_destroy(app);
  DestroyMenuFont(ctx);
  kbd_state_exit(kbd_get_state());
  return nullptr;
}

// Posts ev (length bytes) to the running application; -1 without one.
int PostToApp(ui_event* ev, int length) {
  std::lock_guard<std::mutex> guard(g_post_lock);
  ui_app* app = cam_get_context()->app.load();
  if (app == nullptr) {
    UI_LOG_INFO("post when menu app is not running\n");
    return -1;
  }
  return ui_post_event(app, ev, length);
}

// Runs fn on the caller's thread when the application state is 0; true
// when it did.
template <typename Fn>
bool RunWhileNotRunning(Fn fn) {
  cam_service_lock();
  bool direct = cam_get_context()->state.load() == CAM_STATE_NOT_RUNNING;
  if (direct) fn();
  cam_service_unlock();
  return direct;
}
}  // namespace

int menu_app_start(void) {
  ui_sem start;
  ui_sem_init(&start);
  ui_thread* t = ui_thread_create("ui_menu", demo_menu_entry, &start);
  if (t == nullptr) {
    ui_sem_destroy(&start);
    return -1;
  }
  g_menu_thread.store(t);
  ui_sem_wait(&start);
  ui_sem_destroy(&start);
  return 0;
}

int menu_app_stop(void) {
  cam_context* ctx = cam_get_context();
  // The close is an event like any other: a full queue refuses it, so it is
  // offered again until the loop has room for it (or has ended).
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(g_post_lock);
      ui_app* app = ctx->app.load();
      if (app == nullptr || ui_app_close(app) == 0) break;
    }
    usleep(10000);
  }
  ui_thread* t = g_menu_thread.load();
  if (t != nullptr) {
    ui_thread_destroy(t);
    g_menu_thread.store(nullptr);
  }
  ctx->app.store(nullptr);
  return 0;
}

ui_thread* menu_app_thread(void) { return g_menu_thread.load(); }

int menu_post_cam_msg(cam_msg* msg) {
  if (msg == nullptr) return -1;
  if (RunWhileNotRunning([msg] { cam_handle_message(msg, nullptr); })) return 0;
  menu_cam_event ev = {};
  ev.hdr.code = UI_EVENT_CAM_MESSAGE;
  ev.hdr.target = cam_get_context()->app_win;
  ev.msg = *msg;
  return PostToApp(&ev.hdr, sizeof(ev));
}

int menu_post_key(kbd_event* event) {
  if (event == nullptr) return -1;
  if (RunWhileNotRunning([event] { menu_key_event_handler(event); })) return 0;
  ui_event_app_message ev = {};
  ev.hdr.code = UI_EVENT_APP_MESSAGE;
  ev.hdr.sender = ui_app_self();
  ev.hdr.target = cam_get_context()->app_win;
  memcpy(ev.data, event, sizeof(*event));
  return PostToApp(&ev.hdr, sizeof(ev));
}

int demo_menu_event_handler(ui_object* win, ui_event* event, void* extra) {
  switch (event->code) {
    case UI_EVENT_PAINT:
      ui_win_event_handler(win, event, extra);
      return 0;
    case UI_EVENT_APP_MESSAGE: {
      kbd_event key;
      memcpy(&key, reinterpret_cast<ui_event_app_message*>(event)->data, sizeof(key));
      menu_key_event_handler(&key);
      return 0;
    }
    case UI_EVENT_CAM_MESSAGE:
      cam_handle_message(&reinterpret_cast<menu_cam_event*>(event)->msg, nullptr);
      return 0;
    default:
      return ui_win_event_handler(win, event, extra);
  }
}

// ---- firmware version text -----------------------------------------------------

namespace {
std::mutex g_version_lock;
char g_version_text[16];
}  // namespace

const char* menu_firmware_version_text(void) {
  std::lock_guard<std::mutex> guard(g_version_lock);
  if (g_version_text[0] != '\0') return g_version_text;
  FILE* f = fopen(PtzPath("/ipc/qelh").c_str(), "r");
  if (f == nullptr) return cam_get_firmware_version();
  snprintf(g_version_text, sizeof(g_version_text), "%s", "0.0.00");
  // The first line is read whole, then cut to what the buffer holds.
  char line[130];
  if (fgets(line, sizeof(line), f) != nullptr) {
    snprintf(g_version_text, sizeof(g_version_text), "%.15s", line);
    size_t n = strlen(g_version_text);
    while (n > 0 && (g_version_text[n - 1] == '\r' || g_version_text[n - 1] == '\n')) g_version_text[--n] = '\0';
  }
  fclose(f);
  return g_version_text;
}

void menu_firmware_version_forget(void) {
  std::lock_guard<std::mutex> guard(g_version_lock);
  g_version_text[0] = '\0';
}

// ---- items 302, 303, 304 -----------------------------------------------------------

int menu_sync_item_set(cam_sync_request* request) {
  cam_sync_request_done(request, cam_set_item_value(request->info.id, request->info.value));
  return 0;
}

int menu_sync_item_get_info(cam_sync_request* request) {
  cam_sync_request_done(request, cam_get_item_info(&request->info));
  return 0;
}

int menu_sync_item_set_info(cam_sync_request* request) {
  cam_sync_request_done(request, cam_set_item_info(&request->info));
  return 0;
}
