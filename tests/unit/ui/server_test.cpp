// The UI server live on its thread "ui", driven by events as applications
// and the input side drive it; and the toolkit's start-up and shutdown.
#include <gtest/gtest.h>
#include <sched.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <mutex>
#include <string>
#include <vector>

#include "app_thread.h"
#include "ui_fixture.h"

namespace {

struct Seen {
  int code;
  void* target;
  int x, y, buttons;
  std::array<uint16_t, 4> key;  // UI_EVENT_KEY's four fields
};

// A window object of a test application: its frame is all the server needs.
struct TestWin {
  ui_object obj;
  ui_rect frame;
  int shows;  // shows run on the window object
};
void Frame(ui_object* w, ui_rect* frame) { *frame = reinterpret_cast<TestWin*>(w)->frame; }
void CountShow(ui_object* w) { reinterpret_cast<TestWin*>(w)->shows++; }
const ui_wintree_window_ops kOps = {Frame, nullptr, CountShow, nullptr, nullptr};

// Every event an application receives, recorded; calls and the close still
// run.
std::mutex g_seen_lock;
std::vector<Seen> g_seen;
int Recorder(ui_object* obj, ui_event* ev, void* extra) {
  if (ev->code == UI_EVENT_CALL || ev->code == UI_EVENT_APP_DESTROY) return ui_app_event_handler(obj, ev, extra);
  ui_event_pointer* p = reinterpret_cast<ui_event_pointer*>(ev);
  bool pointer = ev->code == UI_EVENT_POINTER_MOTION || ev->code == UI_EVENT_POINTER_BUTTON;
  std::array<uint16_t, 4> key = {};
  if (ev->code == UI_EVENT_KEY) memcpy(key.data(), reinterpret_cast<ui_event_key*>(ev)->key, sizeof(key));
  std::lock_guard<std::mutex> lock(g_seen_lock);
  g_seen.push_back({ev->code, ev->target, pointer ? p->x : 0, pointer ? p->y : 0, pointer ? p->buttons : 0, key});
  return 1;
}

// A manager application: records the registrations forwarded to it and
// answers them with g_manager_reply.
std::mutex g_manager_lock;
std::vector<std::pair<int, void*>> g_managed;
int g_manager_reply = 0;
int Manager(ui_object* obj, ui_event* ev, void* extra) {
  if ((ev->code == UI_EVENT_APP_CREATE || ev->code == UI_EVENT_APP_DESTROY) && ev->ack != nullptr) {
    std::lock_guard<std::mutex> lock(g_manager_lock);
    g_managed.push_back({ev->code, ev->target});
    return ui_ack_event(ev, g_manager_reply);
  }
  return ui_app_event_handler(obj, ev, extra);
}
std::vector<std::pair<int, void*>> Managed() {
  std::lock_guard<std::mutex> lock(g_manager_lock);
  std::vector<std::pair<int, void*>> seen = g_managed;
  g_managed.clear();
  return seen;
}
// The application that a short-lived thread creates and destroys again
// (NULL when its creation was refused).
ui_app* CreatedAndDestroyed(const char* name) {
  AppThread t(name, nullptr, false);
  return t.app();
}

// The display device stand-in: answers the information block and records
// the flushed areas.  With a gate set, the next flush holds the server
// thread: it tells entered and waits for open.
struct FlushGate {
  ui_sem entered, open;
};
std::atomic<FlushGate*> g_flush_gate{nullptr};
std::vector<ui_dev_area> g_flushed;
int Control(ui_device*, int command, void* arg) {
  if (command == UI_DEV_CTRL_UPDATE) {
    if (FlushGate* gate = g_flush_gate.exchange(nullptr)) {
      ui_sem_post(&gate->entered);
      ui_sem_wait(&gate->open);
    }
  }
  if (command == UI_DEV_CTRL_GET_INFO) {
    ui_display_info* info = static_cast<ui_display_info*>(arg);
    *info = {};
    info->format = 7;
    info->bpp = 16;
    info->width = 720;
    info->height = 480;
    return 0;
  }
  if (command == UI_DEV_CTRL_UPDATE) g_flushed.push_back(*static_cast<ui_dev_area*>(arg));
  return 0;
}
const ui_device_ops kDevOps = {nullptr, nullptr, nullptr, nullptr, nullptr, Control};

class Server : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    ui_display_init();
    ui_rect none = {0, 0, 0, 0};
    ui_set_screen_rect(&none);
    device_.ops = &kDevOps;
    ASSERT_EQ(ui_display_attach(&device_), 0);
    ui_wintree_set_window_ops(&kOps);
    g_seen.clear();
    g_flushed.clear();
    ASSERT_EQ(ui_server_start(), 0);
    app_ = std::make_unique<AppThread>("app", [](ui_app* app) { ui_object_set_event_handler(&app->obj, Recorder); });
  }
  void TearDown() override {
    for (TestWin* w : wins_) {
      app_->Call([w] { Sync(UI_EVENT_WIN_DESTROY, w); });
      delete w;
    }
    app_.reset();
    ui_server_stop();
    ui_wintree_set_window_ops(nullptr);
    ui_display_init();
    UiTest::TearDown();
  }

  // A synchronous window event from the calling application.
  static int Sync(int code, TestWin* w) {
    ui_event ev = {};
    ev.code = code;
    ev.sender = ui_app_self();
    ev.target = &w->obj;
    return ui_server_send_sync(&ev, UI_EVENT_LEN);
  }
  // A shown window of the test application.
  TestWin* Window(ui_rect frame) {
    TestWin* w = new TestWin{};
    w->frame = frame;
    int created = -1, shown = -1;
    app_->Call([&] {
      ui_event_win_create ev = {};
      ev.hdr.code = UI_EVENT_WIN_CREATE;
      ev.hdr.sender = ui_app_self();
      ev.hdr.target = &w->obj;
      created = ui_server_send_sync(&ev.hdr, UI_EVENT_LEN_WIN_CREATE);
      shown = Sync(UI_EVENT_WIN_SHOW, w);
    });
    EXPECT_EQ(created, 0);
    EXPECT_EQ(shown, 0);
    wins_.push_back(w);
    return w;
  }
  // Waits until the server has handled everything posted so far and the
  // application everything the server posted to it; then the record.
  std::vector<Seen> Drain() {
    ui_event ev = {};
    ev.code = UI_EVENT_APP_CREATE;
    EXPECT_EQ(ui_server_send_sync(&ev, UI_EVENT_LEN), 0);
    app_->Call([] {});
    std::lock_guard<std::mutex> lock(g_seen_lock);
    std::vector<Seen> seen = g_seen;
    g_seen.clear();
    return seen;
  }
  static std::vector<Seen> Only(const std::vector<Seen>& seen, int code) {
    std::vector<Seen> out;
    for (const Seen& s : seen)
      if (s.code == code) out.push_back(s);
    return out;
  }
  static void Post(int code, int x, int y, int buttons = 0) {
    ui_event_pointer ev = {};
    ev.hdr.code = code;
    ev.x = static_cast<int16_t>(x);
    ev.y = static_cast<int16_t>(y);
    ev.buttons = static_cast<uint16_t>(buttons);
    ASSERT_EQ(ui_server_post_event(&ev.hdr, UI_EVENT_LEN_POINTER), 0);
  }

  ui_device device_ = {};
  std::unique_ptr<AppThread> app_;
  std::vector<TestWin*> wins_;
};

}  // namespace

TEST_F(Server, RepliesStartAndStop) {
  ASSERT_NE(ui_thread_find("ui"), nullptr);
  ASSERT_NE(ui_server_get_app(), nullptr);
  ASSERT_NE(_ui_cursor, nullptr);
  EXPECT_EQ(_ui_cursor->bytes_per_pixel, 2);
  EXPECT_EQ(_ui_cursor->bytes_per_row, 1440);
  for (int code : {UI_EVENT_APP_CREATE, UI_EVENT_APP_DESTROY}) {
    ui_event ev = {};
    ev.code = code;
    EXPECT_EQ(ui_server_send_sync(&ev, UI_EVENT_LEN), 0) << code;
  }
  // A code the server does not know is refused, not left waiting.
  ui_event odd = {};
  odd.code = 99;
  int ret = 0;
  std::string out = CaptureOut([&] { ret = ui_server_send_sync(&odd, UI_EVENT_LEN); });
  EXPECT_EQ(ret, -1);
  EXPECT_NE(out.find("UI: wrong event sent to server: 99\n"), std::string::npos);

  app_.reset();
  EXPECT_EQ(ui_server_stop(), 0);
  EXPECT_EQ(ui_thread_find("ui"), nullptr);
  EXPECT_EQ(ui_server_get_app(), nullptr);
  ui_event ev = {};
  ev.code = UI_EVENT_APP_CREATE;
  const uint16_t key[4] = {0, 13, 0, 0};
  out = CaptureOut([&] {
    EXPECT_EQ(ui_server_send_sync(&ev, UI_EVENT_LEN), -6);
    EXPECT_NE(ui_server_post_event(&ev, UI_EVENT_LEN), 0);
    EXPECT_NE(ui_server_post_key(key), 0);
  });
  EXPECT_EQ(out, "post when server is not running\npost when server is not running\n"
                 "post when server is not running\n");
  ui_app fake = {};
  out = CaptureOut([&] { EXPECT_EQ(ui_server_set_manager(&fake), -6); });
  EXPECT_EQ(out, "post when server is not running\n");
  // Started again, it serves again.
  ASSERT_EQ(ui_server_start(), 0);
  EXPECT_EQ(ui_server_send_sync(&ev, UI_EVENT_LEN), 0);
  app_ = std::make_unique<AppThread>("app");
}

TEST_F(Server, RawPointerJitterFilter) {
  TestWin* w = Window({0, 0, 720, 480});
  Drain();
  struct {
    int state, x, y;
    int code;  // delivered as, or 0 when dropped
  } steps[] = {
      {2, 100, 100, UI_EVENT_POINTER_BUTTON},  // press
      {3, 108, 108, 0},                        // 8 pixels in both axes
      {3, 109, 100, UI_EVENT_POINTER_MOTION},  // 9 in one axis
      {3, 100, 91, UI_EVENT_POINTER_MOTION},
      {1, 100, 91, UI_EVENT_POINTER_BUTTON},  // a release always passes
      {2, 5, 5, 0},                            // near (0, 0) where the release left it
      {2, 9, 0, UI_EVENT_POINTER_BUTTON},
  };
  for (auto s : steps) {
    ASSERT_EQ(ui_server_post_pointer(s.state, s.x, s.y), 0);
    std::vector<Seen> seen = Drain();
    std::vector<Seen> pointer = Only(seen, UI_EVENT_POINTER_BUTTON);
    for (const Seen& m : Only(seen, UI_EVENT_POINTER_MOTION)) pointer.push_back(m);
    if (s.code == 0) {
      EXPECT_TRUE(pointer.empty()) << s.state << " " << s.x << "," << s.y;
      continue;
    }
    ASSERT_EQ(pointer.size(), 1u) << s.state << " " << s.x << "," << s.y;
    EXPECT_EQ(pointer[0].code, s.code);
    EXPECT_EQ(pointer[0].target, w);
    EXPECT_EQ(pointer[0].x, s.x);
    if (s.code == UI_EVENT_POINTER_BUTTON) {
      EXPECT_EQ(pointer[0].buttons, UI_BUTTON_LEFT | (s.state == 1 ? UI_BUTTON_RELEASED : UI_BUTTON_PRESSED));
    }
  }
  // The cursor followed the pointer.
  EXPECT_EQ(_ui_cursor->x, 9);
}

TEST_F(Server, PointerMovesAndPressesReachTheirWindows) {
  TestWin* a = Window({0, 0, 360, 480});
  TestWin* b = Window({360, 0, 720, 480});
  Drain();
  Post(UI_EVENT_POINTER_MOTION, 10, 10);
  auto seen = Only(Drain(), UI_EVENT_POINTER_MOTION);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, a);
  // From A into B: A gets one last move, then B the same.
  Post(UI_EVENT_POINTER_MOTION, 400, 10);
  seen = Only(Drain(), UI_EVENT_POINTER_MOTION);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].target, a);
  EXPECT_EQ(seen[1].target, b);
  EXPECT_EQ(seen[1].x, 400);
  Post(UI_EVENT_POINTER_MOTION, 410, 10);
  seen = Only(Drain(), UI_EVENT_POINTER_MOTION);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, b);

  // b was shown last and is active: a press on a activates it first.
  Post(UI_EVENT_POINTER_BUTTON, 10, 10, UI_BUTTON_LEFT | UI_BUTTON_PRESSED);
  auto all = Drain();
  int activate = -1, press = -1;
  for (size_t i = 0; i < all.size(); i++) {
    if (all[i].code == UI_EVENT_WIN_ACTIVATE && all[i].target == a) activate = static_cast<int>(i);
    if (all[i].code == UI_EVENT_POINTER_BUTTON) press = static_cast<int>(i);
  }
  EXPECT_GE(activate, 0);
  EXPECT_GT(press, activate);
  // A press on the active window does not activate it again.
  Post(UI_EVENT_POINTER_BUTTON, 10, 10, UI_BUTTON_LEFT | UI_BUTTON_RELEASED);
  Post(UI_EVENT_POINTER_BUTTON, 10, 10, UI_BUTTON_LEFT | UI_BUTTON_PRESSED);
  EXPECT_TRUE(Only(Drain(), UI_EVENT_WIN_ACTIVATE).empty());

  // A swipe's release reaches the window as a gesture alone.
  Post(UI_EVENT_POINTER_BUTTON, 300, 10, UI_BUTTON_LEFT | UI_BUTTON_RELEASED);
  all = Drain();
  EXPECT_TRUE(Only(all, UI_EVENT_POINTER_BUTTON).empty());
  ASSERT_EQ(Only(all, UI_EVENT_GESTURE).size(), 1u);

  // The pointer window goes away with its window: moves reach the rest.
  wins_.erase(wins_.begin() + 1);
  int destroyed = -1;
  app_->Call([&] { destroyed = Sync(UI_EVENT_WIN_DESTROY, b); });
  EXPECT_EQ(destroyed, 0);
  delete b;
  Post(UI_EVENT_POINTER_MOTION, 20, 20);
  seen = Only(Drain(), UI_EVENT_POINTER_MOTION);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, a);
}

TEST_F(Server, WatchRectanglesFilterMovesAndSetRectMovesTheFrame) {
  TestWin* w = Window({0, 0, 200, 200});
  Drain();
  ui_event_win_rect watch = {};
  watch.hdr.code = UI_EVENT_WATCH_RECT_ADD;
  watch.hdr.target = &w->obj;
  watch.rect = {50, 50, 100, 100};
  ASSERT_EQ(ui_server_post_event(&watch.hdr, UI_EVENT_LEN_WIN_RECT), 0);
  const struct {
    int x, y;
    size_t delivered;
  } moves[] = {
      {10, 10, 0},  // in the window, outside its watch rectangles: no window
      {60, 60, 1},  // inside one: the window gets the move
      {10, 10, 1},  // leaving it: one last move
      {20, 20, 0},
  };
  for (auto m : moves) {
    Post(UI_EVENT_POINTER_MOTION, m.x, m.y);
    auto seen = Only(Drain(), UI_EVENT_POINTER_MOTION);
    ASSERT_EQ(seen.size(), m.delivered) << m.x << "," << m.y;
    if (m.delivered) {
      EXPECT_EQ(seen[0].target, w);
    }
  }

  // A new frame (posted, no reply): presses find the window at its new place
  // only.
  ui_event_win_rect set = {};
  set.hdr.code = UI_EVENT_WIN_SET_RECT;
  set.hdr.target = &w->obj;
  set.rect = {300, 300, 400, 400};
  ASSERT_EQ(ui_server_post_event(&set.hdr, UI_EVENT_LEN_WIN_RECT), 0);
  Post(UI_EVENT_POINTER_BUTTON, 10, 10, UI_BUTTON_LEFT | UI_BUTTON_PRESSED);
  EXPECT_TRUE(Only(Drain(), UI_EVENT_POINTER_BUTTON).empty());
  Post(UI_EVENT_POINTER_BUTTON, 350, 350, UI_BUTTON_LEFT | UI_BUTTON_PRESSED);
  auto pressed = Only(Drain(), UI_EVENT_POINTER_BUTTON);
  ASSERT_EQ(pressed.size(), 1u);
  EXPECT_EQ(pressed[0].target, w);
}

TEST_F(Server, KeysGoToTheActiveWindowOnly) {
  const uint16_t key[4] = {1, 13, 0x55, 0xAA55};
  ASSERT_EQ(ui_server_post_key(key), 0);
  EXPECT_TRUE(Only(Drain(), UI_EVENT_KEY).empty());
  TestWin* w = Window({0, 0, 100, 100});
  TestWin* front = Window({50, 50, 100, 100});
  ASSERT_EQ(ui_server_post_key(key), 0);
  auto seen = Only(Drain(), UI_EVENT_KEY);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, front);
  EXPECT_EQ(seen[0].key, (std::array<uint16_t, 4>{1, 13, 0x55, 0xAA55}));
  // The active window changes: the next key follows it.
  int activated = -1;
  app_->Call([&] { activated = Sync(UI_EVENT_WIN_ACTIVATE, w); });
  ASSERT_EQ(activated, 0);
  ASSERT_EQ(ui_server_post_key(key), 0);
  seen = Only(Drain(), UI_EVENT_KEY);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, w);
}

TEST_F(Server, ManagerAnswersRegistrationsUntilItsApplicationEnds) {
  g_managed.clear();
  g_manager_reply = 0;
  EXPECT_EQ(ui_server_set_manager(nullptr), -1);
  auto manager = std::make_unique<AppThread>("mgr", [](ui_app* app) { ui_object_set_event_handler(&app->obj, Manager); });
  int set = -2, second = -2;
  manager->Call([&] { set = ui_server_set_manager(ui_app_self()); });
  app_->Call([&] { second = ui_server_set_manager(ui_app_self()); });
  EXPECT_EQ(set, 0);
  EXPECT_EQ(second, -1);  // one manager at a time

  // Registrations reach the manager, which answers them.
  ui_app* client = CreatedAndDestroyed("client");
  ASSERT_NE(client, nullptr);
  g_manager_reply = 1;
  EXPECT_EQ(CreatedAndDestroyed("refused"), nullptr);
  g_manager_reply = 0;
  auto seen = Managed();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], std::make_pair(static_cast<int>(UI_EVENT_APP_CREATE), static_cast<void*>(client)));
  EXPECT_EQ(seen[1], std::make_pair(static_cast<int>(UI_EVENT_APP_DESTROY), static_cast<void*>(client)));
  EXPECT_EQ(seen[2].first, UI_EVENT_APP_CREATE);

  // A forward that the manager's queue refuses is answered by the server:
  // the application is created and destroyed all the same.
  ui_sem entered, release;
  ui_sem_init(&entered);
  ui_sem_init(&release);
  std::thread busy([&] {
    manager->Call([&] {
      ui_sem_post(&entered);
      ui_sem_wait(&release);
    });
  });
  ui_sem_wait(&entered);
  ui_event_max filler = {};
  filler.hdr.code = UI_EVENT_APP_MESSAGE;
  int queued = 0;
  std::string out = CaptureOut([&] {
    while (queued < 100000 && ui_post_event(manager->app(), &filler.hdr, UI_EVENT_MAX) == 0) queued++;
  });
  ASSERT_LT(queued, 100000);
  // The full queue is reported once, at the burst's first refusal; the
  // refused forward is counted in the same burst.
  EXPECT_NE(out.find("send event to mgr failed\n"), std::string::npos) << out;
  ui_app* late = nullptr;
  out = CaptureOut([&] { late = CreatedAndDestroyed("late"); });
  EXPECT_NE(late, nullptr);
  EXPECT_EQ(out.find("send event to mgr failed\n"), std::string::npos) << out;
  ui_sem_post(&release);
  busy.join();
  ui_sem_destroy(&entered);
  ui_sem_destroy(&release);
  EXPECT_TRUE(Managed().empty());

  // The manager's own end is answered by the server and forgets it: later
  // registrations are answered again, and another application may manage.
  manager.reset();
  EXPECT_NE(CreatedAndDestroyed("after"), nullptr);
  EXPECT_TRUE(Managed().empty());
  AppThread next("mgr2", [](ui_app* app) { ui_object_set_event_handler(&app->obj, Manager); });
  next.Call([&] { set = ui_server_set_manager(ui_app_self()); });
  EXPECT_EQ(set, 0);
  EXPECT_NE(CreatedAndDestroyed("managed"), nullptr);
  EXPECT_EQ(Managed().size(), 2u);
}

// A stop while the server's queue is full still reaches the server's loop
// (the thread is joined next, so a lost close would hang the stop).
TEST_F(Server, StopEndsTheServerWhileItsQueueIsFull) {
  app_.reset();  // the server's only user goes first, as at a shutdown
  FlushGate gate;
  ui_sem_init(&gate.entered);
  ui_sem_init(&gate.open);
  g_flush_gate = &gate;
  ui_event flush = {};
  flush.code = UI_EVENT_UPDATE;
  flush.rect = {0, 0, 10, 10};
  ASSERT_EQ(ui_server_post_event(&flush, UI_EVENT_LEN), 0);
  ui_sem_wait(&gate.entered);  // the server thread is held in the flush
  ui_event begin = {};
  begin.code = UI_EVENT_PAINT_BEGIN;  // the server does nothing with it
  int queued = 0;
  CaptureOut([&] {
    while (queued < 100000 && ui_server_post_event(&begin, UI_EVENT_LEN) == 0) queued++;
  });
  ASSERT_LT(queued, 100000);

  std::atomic<pid_t> stopper_tid{0};
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    stopper_tid = gettid();
    ui_server_stop();
    stopped = true;
  });
  // Refused once, the close pauses before its next try; only then does the
  // server go on.
  bool paused = WaitForPause(stopper_tid, stopped);
  EXPECT_TRUE(paused) << "the stop's close did not wait for room";
  ui_sem_post(&gate.open);
  const auto until = std::chrono::steady_clock::now() + kEventDeadline;
  while (paused && !stopped && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(stopped) << "the stop's close was lost";
  // The close was lost: another, once the server has made room, lets the
  // stopper end.
  while (!stopped) {
    ui_app* server = ui_server_get_app();
    if (server == nullptr || ui_app_close(server) == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  stopper.join();
  EXPECT_EQ(ui_server_get_app(), nullptr);
  EXPECT_EQ(ui_thread_find("ui"), nullptr);
  ui_sem_destroy(&gate.entered);
  ui_sem_destroy(&gate.open);
}

TEST_F(Server, FlushReachesTheDisplayDevice) {
  ui_event ev = {};
  ev.code = UI_EVENT_UPDATE;
  ev.rect = {10, 20, 110, 70};
  ASSERT_EQ(ui_server_post_event(&ev, UI_EVENT_LEN), 0);
  Drain();
  ASSERT_EQ(g_flushed.size(), 1u);
  EXPECT_EQ(g_flushed[0].x, 10);
  EXPECT_EQ(g_flushed[0].y, 20);
  EXPECT_EQ(g_flushed[0].width, 100);
  EXPECT_EQ(g_flushed[0].height, 50);
}

TEST_F(Server, ShowOfAnotherApplicationsChildRunsOnItsThread) {
  TestWin* top = Window({0, 0, 200, 200});
  AppThread other("other", [](ui_app* app) { ui_object_set_event_handler(&app->obj, Recorder); });
  TestWin listed{}, gone{};
  listed.frame = gone.frame = {10, 10, 50, 50};
  other.Call([&] {
    for (TestWin* w : {&listed, &gone}) {
      ui_event_win_create ev = {};
      ev.hdr.code = UI_EVENT_WIN_CREATE;
      ev.hdr.sender = ui_app_self();
      ev.hdr.target = &w->obj;
      ev.parent = &top->obj;
      EXPECT_EQ(ui_server_send_sync(&ev.hdr, UI_EVENT_LEN_WIN_CREATE), 0);
    }
    // Only "listed" is a live window of the application.
    ui_app_add_target(ui_app_self(), &listed.obj, nullptr);
  });
  int hidden = -1, shown = -1;
  app_->Call([&] {
    hidden = Sync(UI_EVENT_WIN_HIDE, top);
    shown = Sync(UI_EVENT_WIN_SHOW, top);
  });
  EXPECT_EQ(hidden, 0);
  EXPECT_EQ(shown, 0);
  int listed_shows = -1, gone_shows = -1;
  other.Call([&] {
    listed_shows = listed.shows;
    gone_shows = gone.shows;
  });
  // The children were created hidden under a shown parent: the parent's new
  // show shows them on their application's thread, where a window the
  // application no longer lists is left alone.
  EXPECT_EQ(listed_shows, 1);
  EXPECT_EQ(gone_shows, 0);
  // The parent's own application waited for each reply: shown directly.
  EXPECT_EQ(top->shows, 2);
  other.Call([&] {
    EXPECT_EQ(Sync(UI_EVENT_WIN_DESTROY, &listed), 0);
    EXPECT_EQ(Sync(UI_EVENT_WIN_DESTROY, &gone), 0);
  });
}

using Display = UiTest;

TEST_F(Display, AttachKeepsAScreenRectangleSetEarlier) {
  ui_display_init();
  ui_device dev = {};
  dev.ops = &kDevOps;
  struct {
    ui_rect before, after;
  } cases[] = {
      {{0, 0, 0, 0}, {0, 0, 720, 480}},
      {{0, 0, 640, 360}, {0, 0, 640, 360}},
  };
  for (auto c : cases) {
    ui_display_init();
    ui_set_screen_rect(&c.before);
    ASSERT_EQ(ui_display_attach(&dev), 0);
    ui_rect got;
    ui_get_screen_rect(&got);
    EXPECT_EQ(ui_rect_compare(&got, &c.after), 0) << got.x2 << "x" << got.y2;
    EXPECT_EQ(ui_display_get()->stride, 1440);
  }
  ui_rect none = {0, 0, 0, 0};
  ui_set_screen_rect(&none);
  ui_display_init();
}

TEST_F(Display, InitStartsTheServerAndTheTimerThreadAndExitStopsThem) {
  ui_rect screen = {1, 1, 1, 1};
  ui_set_screen_rect(&screen);
  std::string out = CaptureOut([] { EXPECT_EQ(ui_init(), 0); });
  EXPECT_EQ(out.find("UI: version 1.0.0 build " + std::string(ui_get_build_string()) + "\n"), 0u) << out;
  EXPECT_NE(ui_thread_find("ui"), nullptr);
  EXPECT_NE(ui_thread_find("timer"), nullptr);
  EXPECT_NE(ui_server_get_app(), nullptr);
  // No display yet: the screen rectangle is all zero.
  ui_get_screen_rect(&screen);
  EXPECT_EQ(ui_rect_is_zero(&screen), 1);
  ui_event ev = {};
  ev.code = UI_EVENT_APP_CREATE;
  EXPECT_EQ(ui_server_send_sync(&ev, UI_EVENT_LEN), 0);

  EXPECT_EQ(ui_system_exit(), 0);
  EXPECT_EQ(ui_thread_find("ui"), nullptr);
  EXPECT_EQ(ui_thread_find("timer"), nullptr);
  EXPECT_EQ(ui_server_get_app(), nullptr);
}

TEST_F(Display, ServerStartReportsAFailedApplicationInsteadOfWaiting) {
  // A private IPC namespace that allows no message queue: the server's
  // application cannot get one.
  if (unshare(CLONE_NEWIPC) != 0) GTEST_SKIP() << "no private IPC namespace here";
  FILE* f = fopen("/proc/sys/kernel/msgmni", "w");
  if (f == nullptr) GTEST_SKIP() << "queue limit not writable here";
  fputs("0\n", f);
  fclose(f);
  int ret = 0;
  std::string out = CaptureOut([&] { ret = ui_server_start(); });
  EXPECT_EQ(ret, -1);
  EXPECT_NE(out.find("Create UI server failed.\n"), std::string::npos) << out;
  EXPECT_EQ(ui_server_get_app(), nullptr);
  EXPECT_EQ(ui_thread_find("ui"), nullptr);
  f = fopen("/proc/sys/kernel/msgmni", "w");
  ASSERT_NE(f, nullptr);
  fputs("32000\n", f);
  fclose(f);
  EXPECT_EQ(ui_server_start(), 0);
  EXPECT_EQ(ui_server_stop(), 0);
}
