// Applications and events.
#include <errno.h>
#include <gmock/gmock.h>
#include <sys/msg.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app_thread.h"
#include "platform/host/ptz_root.h"
#include "ui_fixture.h"

using ::testing::HasSubstr;
using Apps = UiTest;

namespace {
// A record as the camera service builds it: the header, then its message.
struct CamEvent {
  ui_event hdr;
  uint8_t msg[88];
};
static_assert(sizeof(CamEvent) <= UI_EVENT_MAX, "camera message fits a queue record");

// Event log kept by the handlers below (touched only by the app thread
// until the thread is joined).
std::vector<std::string> g_log;

int g_idle_calls = 0;
int Idle(ui_app* app, void* arg) {
  EXPECT_EQ(arg, nullptr);
  if (++g_idle_calls == 3) ui_app_exit(app, 4);
  return 0;
}

int NestingHandler(ui_object* obj, ui_event* ev, void* extra) {
  ui_app* app = reinterpret_cast<ui_app*>(obj);
  switch (ev->code) {
    case 300: {
      g_log.push_back("nest at " + std::to_string(app->depth));
      int code = ui_app_run(app);
      g_log.push_back("inner returned " + std::to_string(code) + " at " + std::to_string(app->depth));
      return 1;
    }
    case 301:
      g_log.push_back("301 at " + std::to_string(app->depth));
      return 1;
    case 302:
      ui_app_exit(app, 5);
      return 1;
    case 303:
      g_log.push_back("destroy gives " + std::to_string(ui_app_destroy(app)));
      return 1;
  }
  return ui_app_event_handler(obj, ev, extra);
}

void Post(ui_app* app, int32_t code) {
  ui_event ev = {};
  ev.code = code;
  ASSERT_EQ(ui_post_event(app, &ev, UI_EVENT_LEN), 0);
}

// Replies to code 310 with the word carried in the user field.
int Replier(ui_object* obj, ui_event* ev, void* extra) {
  if (ev->code == 310) return ui_ack_event(ev, ev->user);
  return ui_app_event_handler(obj, ev, extra);
}

// Window-like objects for the dispatcher.
struct TestWin {
  ui_object obj;
  uint32_t state;
  int calls;
};
const ui_class kWin = {"win", &_ui_object, nullptr, nullptr, sizeof(TestWin)};
const ui_class kMyWin = {"mywin", &kWin, nullptr, nullptr, sizeof(TestWin)};
const ui_class kLabel = {"label", &_ui_object, nullptr, nullptr, sizeof(TestWin)};

int WinHandler(ui_object* obj, ui_event* ev, void*) {
  TestWin* w = reinterpret_cast<TestWin*>(obj);
  w->calls++;
  return ev->code == UI_EVENT_WIN_SHOW ? 11 : 7;
}

TestWin* MakeWin(const ui_class* klass) {
  TestWin* w = reinterpret_cast<TestWin*>(ui_object_create(klass));
  ui_object_set_event_handler(&w->obj, WinHandler);
  return w;
}

int QueuedMessages(ui_app* app) {
  struct msqid_ds ds;
  return msgctl(app->queue->id, IPC_STAT, &ds) == 0 ? static_cast<int>(ds.msg_qnum) : -1;
}

// Waits until app's queue holds n messages: true, or false at the deadline.
bool WaitForQueued(ui_app* app, int n) {
  auto until = std::chrono::steady_clock::now() + kEventDeadline;
  while (QueuedMessages(app) < n) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}
}  // namespace

TEST_F(Apps, PostedCameraMessageArrivesWhole) {
  CamEvent got = {};
  ui_event* buffer_seen = nullptr;
  static ui_object main_win_marker;
  AppThread t("UiAPP", [](ui_app* app) {
    ui_app_set_main_win(app, &main_win_marker);
    ui_app_set_onidle(app, nullptr);
  });
  ASSERT_NE(t.app(), nullptr);
  ui_app* app = t.app();
  t.Call([&] {});  // the loop runs

  CamEvent sent = {};
  sent.hdr.code = UI_EVENT_CAM_MESSAGE;
  for (size_t i = 0; i < sizeof(sent.msg); i++) sent.msg[i] = static_cast<uint8_t>(0xC0 + i);
  ui_object_set_event_handler(&app->obj, [](ui_object* obj, ui_event* ev, void* extra) {
    if (ev->code == UI_EVENT_CAM_MESSAGE) g_log.assign(1, std::string(reinterpret_cast<char*>(ev), sizeof(CamEvent)));
    return ui_app_event_handler(obj, ev, extra);
  });
  ASSERT_EQ(ui_post_event(app, &sent.hdr, sizeof(sent)), 0);
  t.Call([&] {
    buffer_seen = reinterpret_cast<ui_event*>(app->recv);
    EXPECT_EQ(app->main_win, &main_win_marker);
    EXPECT_EQ(app->idle, nullptr);
  });
  ASSERT_EQ(g_log.size(), 1u);
  memcpy(&got, g_log[0].data(), sizeof(got));
  EXPECT_EQ(memcmp(&got, &sent, sizeof(sent)), 0);
  EXPECT_EQ(reinterpret_cast<void*>(buffer_seen), reinterpret_cast<void*>(app->recv));
  t.Join();
  EXPECT_EQ(t.result(), 0);
}

TEST_F(Apps, NestedLoopsEndOneAtATime) {
  g_log.clear();
  AppThread t("nest", [](ui_app* app) {
    ui_app_exit(app, 9);  // depth 0: nothing changes
    EXPECT_EQ(app->depth, 0);
    EXPECT_EQ(app->exit_code, 0);
    EXPECT_TRUE(app->state & UI_APP_STOPPED);
    ui_object_set_event_handler(&app->obj, NestingHandler);
  });
  ui_app* app = t.app();
  Post(app, 300);                // inner loop
  Post(app, 303);                // destroy refused while running
  Post(app, 302);                // ends the inner loop with 5
  Post(app, 300);                // a second inner loop
  ASSERT_EQ(ui_app_close(app), 0);  // ends only that inner loop, with 0
  Post(app, 301);                // the outer loop still runs
  ASSERT_EQ(ui_app_close(app), 0);
  t.Wait();
  EXPECT_EQ(g_log, (std::vector<std::string>{"nest at 1", "destroy gives -1", "inner returned 5 at 1", "nest at 1",
                                             "inner returned 0 at 1", "301 at 1"}));
  EXPECT_EQ(t.result(), 0);
}

TEST_F(Apps, IdleHookRunsWhenTheQueueIsEmpty) {
  g_idle_calls = 0;
  AppThread t("idle", [](ui_app* app) {
    EXPECT_EQ(ui_app_set_onidle(app, Idle), app);
    EXPECT_EQ(ui_app_get_onidle(app), Idle);
  });
  t.Wait();  // the hook ends the loop
  EXPECT_EQ(g_idle_calls, 3);
  EXPECT_EQ(t.result(), 4);
}

TEST_F(Apps, DestroyOfARunningApplicationIsRefusedWithAMessage) {
  g_log.clear();
  AppThread t("busy", [](ui_app* app) { ui_object_set_event_handler(&app->obj, NestingHandler); });
  std::string out = CaptureOut([&] {
    Post(t.app(), 303);
    t.Call([] {});
  });
  EXPECT_EQ(out, "cannot destroy a running application: busy.\n");
  EXPECT_EQ(g_log, std::vector<std::string>{"destroy gives -1"});
}

TEST_F(Apps, DispatchReachesOnlyLiveOpenWindowsOfExactlyClassWin) {
  AppThread t("disp");
  ui_app* app = t.app();
  t.Call([&] {
    TestWin* open = MakeWin(&kWin);
    TestWin* closed = MakeWin(&kWin);
    closed->state = UI_WIN_STATE_CLOSED;
    TestWin* derived = MakeWin(&kMyWin);
    TestWin* label = MakeWin(&kLabel);
    TestWin* unlisted = MakeWin(&kWin);
    TestWin* gone = MakeWin(&kWin);
    int timer_like = 0;
    for (TestWin* w : {open, closed, derived, label, gone}) ASSERT_EQ(ui_app_add_target(app, w, &w->state), 0);
    ASSERT_EQ(ui_app_add_target(app, &timer_like, nullptr), 0);
    ui_app_remove_target(app, gone);  // as a window destructor does

    struct {
      void* target;
      int want;
      TestWin* reached;
    } cases[] = {
        {nullptr, 0, nullptr}, {open, 7, open},    {closed, 1, nullptr}, {derived, 1, nullptr},
        {label, 1, nullptr},   {unlisted, 1, nullptr}, {gone, 1, nullptr}, {&timer_like, 1, nullptr},
    };
    for (auto& c : cases) {
      for (TestWin* w : {open, closed, derived, label, unlisted, gone}) w->calls = 0;
      ui_event_paint ev = {};
      ev.hdr.code = UI_EVENT_PAINT;
      ev.hdr.target = c.target;
      EXPECT_EQ(ui_app_dispatch_to_win(app, &ev.hdr), c.want);
      for (TestWin* w : {open, closed, derived, label, unlisted, gone}) {
        EXPECT_EQ(w->calls, w == c.reached ? 1 : 0);
      }
    }

    // The application handler's routes.
    struct {
      int32_t code;
      void* target;
      int want;
    } routes[] = {
        {UI_EVENT_APP_MESSAGE, nullptr, 0}, {UI_EVENT_APP_MESSAGE, open, 7},  {UI_EVENT_CAM_MESSAGE, open, 7},
        {UI_EVENT_CAM_MESSAGE, closed, 1},  {UI_EVENT_KEY, open, 1},          {UI_EVENT_WIN_CLIP, gone, 1},
        {UI_EVENT_PAINT_BEGIN, open, 0},    {400, open, 0},
    };
    for (auto& r : routes) {
      ui_event_max ev = {};
      ev.hdr.code = r.code;
      ev.hdr.target = r.target;
      EXPECT_EQ(ui_app_event_handler(&app->obj, &ev.hdr, nullptr), r.want) << r.code;
    }

    // UI_EVENT_CALL hands the event to the named object's handler.
    ui_event_call call = {};
    call.hdr.code = UI_EVENT_CALL;
    call.object = &open->obj;
    EXPECT_EQ(ui_app_event_handler(&app->obj, &call.hdr, nullptr), 7);

    // Activation shows the main window directly; a removed main window is
    // forgotten.
    ui_app_set_main_win(app, &open->obj);
    open->calls = 0;
    ui_event act = {};
    act.code = UI_EVENT_APP_ACTIVATE;
    EXPECT_EQ(ui_app_event_handler(&app->obj, &act, nullptr), 1);
    EXPECT_EQ(open->calls, 1);
    ui_app_remove_target(app, open);
    EXPECT_EQ(ui_app_get_main_win(app), nullptr);
    EXPECT_FALSE(ui_app_has_target(app, open));
    EXPECT_TRUE(ui_app_has_target(app, closed));

    for (TestWin* w : {open, closed, derived, label, unlisted, gone}) ui_object_destroy(&w->obj);
  });
}

TEST_F(Apps, ActivateShowsTheMainWindowThroughTheQueue) {
  AppThread t("act");
  TestWin* win = nullptr;
  t.Call([&] {
    win = MakeWin(&kWin);
    ui_app_add_target(t.app(), win, &win->state);
    ui_app_set_main_win(t.app(), &win->obj);
  });
  ASSERT_EQ(ui_app_activate(t.app()), 0);
  t.Call([&] {
    EXPECT_EQ(win->calls, 1);
    ui_app_remove_target(t.app(), win);
    ui_object_destroy(&win->obj);
  });
}

TEST_F(Apps, SyncSendGetsTheReplyOrAnError) {
  AppThread t("sync", [](ui_app* app) { ui_object_set_event_handler(&app->obj, Replier); });
  struct {
    uint16_t reply;
    int want;
  } cases[] = {{0, 0}, {5, -1}, {1, -1}};
  for (auto c : cases) {
    ui_event ev = {};
    ev.code = 310;
    ev.user = c.reply;
    EXPECT_EQ(ui_send_event_sync(t.app(), &ev, UI_EVENT_LEN), c.want) << c.reply;
    EXPECT_EQ(ev.ack, nullptr);
  }
  t.Join();
  ui_event ev = {};
  ev.code = 310;
  int got = 0;
  std::string out = CaptureOut([&] { got = ui_send_event_sync(t.app(), &ev, UI_EVENT_LEN); });
  EXPECT_EQ(got, -3);  // the application is gone
  EXPECT_EQ(out, "send sync event failed\n");
}

TEST_F(Apps, DestroyReleasesSendersOfQueuedSyncEvents) {
  ui_sem go;
  ui_sem_init(&go);
  AppThread t("late", [&](ui_app*) { ui_sem_wait(&go); }, false);
  int result = 0;
  std::thread sender([&] {
    ui_event ev = {};
    ev.code = 310;
    result = ui_send_event_sync(t.app(), &ev, UI_EVENT_LEN);
  });
  EXPECT_TRUE(WaitForQueued(t.app(), 1));
  ui_sem_post(&go);  // destroyed without ever running its loop
  sender.join();
  t.Wait();
  EXPECT_EQ(result, -1);
  ui_sem_destroy(&go);
}

TEST_F(Apps, PostsToAFullQueueOrAGoneApplicationFail) {
  // The application takes nothing until go; then it empties its queue,
  // reports drained and waits for go again.
  ui_sem go, drained;
  ui_sem_init(&go);
  ui_sem_init(&drained);
  AppThread t("full", [&](ui_app*) {
    ui_sem_wait(&go);
    ui_event_max ev;
    while (ui_recv_event_nowait(&ev, sizeof(ev)) == 0) {
    }
    ui_sem_post(&drained);
    ui_sem_wait(&go);
  }, false);
  ui_app* app = t.app();
  CamEvent rec = {};
  rec.hdr.code = UI_EVENT_CAM_MESSAGE;
  ui_event timer = {};
  timer.code = UI_EVENT_TIMER;
  int got = 0;
  for (int burst : {1, 2}) {
    SCOPED_TRACE(burst);
    // The burst's first refusal is printed at once.
    int sent = 0;
    std::string out = CaptureOut([&] {
      while (sent < 100000 && (got = ui_post_event(app, &rec.hdr, sizeof(rec))) == 0) sent++;
    });
    ASSERT_LT(sent, 100000);
    EXPECT_EQ(got, -3);
    EXPECT_EQ(out, "send event to full failed\n");
    out = CaptureOut([&] {
      for (int i = 0; i < 100000 && (got = ui_post_event(app, &timer, UI_EVENT_LEN)) == 0; i++) {
      }
    });
    EXPECT_EQ(got, -3);
    EXPECT_EQ(out, "");  // a lost timer expiry is silent, and not counted
    // The burst's next refusals are counted silently.
    out = CaptureOut([&] {
      for (int i = 0; i < 4; i++) EXPECT_EQ(ui_post_event(app, &rec.hdr, sizeof(rec)), -3);
    });
    EXPECT_EQ(out, "");
    if (burst == 1) {
      // A post that gets through a second or more after the burst began
      // ends it with its count.
      ui_sem_post(&go);
      ui_sem_wait(&drained);
      std::this_thread::sleep_for(std::chrono::milliseconds(1100));
      out = CaptureOut([&] { got = ui_post_event(app, &rec.hdr, sizeof(rec)); });
      EXPECT_EQ(got, 0);
      EXPECT_EQ(out, "send event to full failed 5 times\n");
    } else {
      // The application's end reports a burst still under way.
      out = CaptureOut([&] {
        ui_sem_post(&go);
        t.Wait();  // destroyed with the queue full
      });
      EXPECT_THAT(out, HasSubstr("send event to full failed 5 times\n"));
    }
  }
  std::string out = CaptureOut([&] { got = ui_post_event(app, &rec.hdr, sizeof(rec)); });
  EXPECT_EQ(got, -3);
  EXPECT_EQ(out, "send event to (destroyed application) failed\n");
  out = CaptureOut([&] { got = ui_post_event(app, &timer, UI_EVENT_LEN); });
  EXPECT_EQ(got, -3);
  EXPECT_EQ(out, "");
  ui_sem_destroy(&drained);
  ui_sem_destroy(&go);
}

namespace {
// Posts records of the smallest length to app until its queue refuses one:
// true once full (no record of the toolkit fits then).
bool Fill(ui_app* app) {
  ui_event rec = {};
  rec.code = UI_EVENT_APP_MESSAGE;
  int sent = 0;
  CaptureOut([&] {
    while (sent < 100000 && ui_post_event(app, &rec, UI_EVENT_LEN) == 0) sent++;
  });
  return sent < 100000;
}
}  // namespace

// The close of a stop that joins the application's thread next waits while
// the queue is full until the thread makes room, where a synchronous send is
// refused at once.  An application that ends with its queue still full ends
// the close's wait with -3; to its own application the close does not wait.
TEST_F(Apps, WaitingCloseReachesTheLoopThroughAFullQueue) {
  for (bool runs : {true, false}) {
    SCOPED_TRACE(runs ? "the loop runs" : "the application ends");
    // The application takes nothing until go; then it runs its loop, or
    // ends without taking anything.
    ui_sem go;
    ui_sem_init(&go);
    AppThread t("full", [&](ui_app*) { ui_sem_wait(&go); }, runs);
    ASSERT_TRUE(Fill(t.app()));
    ui_event ev = {};
    ev.code = 310;
    int sync = 0;
    std::string out = CaptureOut([&] { sync = ui_send_event_sync(t.app(), &ev, UI_EVENT_LEN); });
    EXPECT_EQ(sync, -3);
    EXPECT_EQ(out, "send sync event failed\n");

    std::atomic<pid_t> closer_tid{0};
    std::atomic<bool> closed{false};
    int result = 1;
    out = CaptureOut([&] {
      std::thread closer([&] {
        closer_tid = gettid();
        result = ui_app_close_wait(t.app());
        closed = true;
      });
      // Refused once, the close pauses before its next try; only then does
      // the application go on.
      EXPECT_TRUE(WaitForPause(closer_tid, closed));
      ui_sem_post(&go);
      closer.join();
      if (runs && result != 0) {
        // The close was lost: another ends the loop so the test goes on.
        while (ui_app_close(t.app()) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      t.Wait();  // the loop ended, or never ran
    });
    if (runs) {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(out, "");
    } else {
      EXPECT_EQ(result, -3);
      EXPECT_EQ(out, "send event to (destroyed application) failed\n");
    }
    ui_sem_destroy(&go);
  }

  AppThread self("self");
  bool full = false;
  int got = 0;
  std::string out;
  self.Call([&] {
    full = Fill(self.app());
    out = CaptureOut([&] { got = ui_app_close_wait(self.app()); });
  });
  EXPECT_TRUE(full);
  EXPECT_EQ(got, -3);
  EXPECT_EQ(out, "send event to self failed\n");
}

// With a queue path, applications key their queues by slot (lowest free
// first): a queue of the key left by a killed run is removed, and an
// application's end removes its own, so restarts leak nothing.
TEST_F(Apps, KeyedQueuesReplaceWhatAKilledRunLeft) {
  ui_app_set_queue_path("/mnt/app");
  struct PrivateAgain {
    ~PrivateAgain() { ui_app_set_queue_path(nullptr); }
  } private_again;
  const key_t key1 = PtzFtok("/mnt/app", 1), key2 = PtzFtok("/mnt/app", 2);
  ASSERT_NE(key1, -1);
  // A killed run's queue of slot 2, with a record in it.
  const int stale = msgget(key2, IPC_CREAT | 0600);
  ASSERT_GE(stale, 0);
  struct {
    long type;
    char text[16];
  } left = {UI_EVENT_CAM_MESSAGE, "from a dead run"};
  ASSERT_EQ(msgsnd(stale, &left, sizeof(left.text), IPC_NOWAIT), 0);
  {
    AppThread a("first");
    AppThread b("second");
    EXPECT_EQ(a.app()->slot, 1);
    EXPECT_EQ(b.app()->slot, 2);
    EXPECT_EQ(msgget(key1, 0), a.app()->queue->id);
    EXPECT_EQ(msgget(key2, 0), b.app()->queue->id);
    msqid_ds ds;
    EXPECT_EQ(msgctl(stale, IPC_STAT, &ds), -1);  // the stale queue went
    ASSERT_EQ(msgctl(b.app()->queue->id, IPC_STAT, &ds), 0);
    EXPECT_EQ(ds.msg_qnum, 0u);  // and nothing of it is in the new one
  }
  EXPECT_EQ(msgget(key1, 0), -1);
  EXPECT_EQ(msgget(key2, 0), -1);
  ui_app_set_queue_path(nullptr);
  AppThread c("private");
  EXPECT_EQ(c.app()->slot, 0);
}

TEST_F(Apps, LoopEndsWhenItsQueueIsRemoved) {
  AppThread t("orphan");
  int id = -1;
  t.Call([&] { id = t.app()->queue->id; });
  msgctl(id, IPC_RMID, nullptr);
  CaptureOut([&] { t.Wait(); });  // returns instead of retrying for ever
  EXPECT_EQ(t.result(), 0);
}

TEST_F(Apps, ReceivingNeedsTheThreadsApplication) {
  ui_event_max buf;
  EXPECT_EQ(ui_recv_event(&buf, sizeof(buf)), -1);
  EXPECT_EQ(ui_recv_event_nowait(&buf, sizeof(buf)), -1);
  EXPECT_EQ(ui_recv_event_filter(301, &buf, sizeof(buf)), -1);
  EXPECT_EQ(ui_app_self(), nullptr);
  std::string out = CaptureOut([] { EXPECT_EQ(ui_app_create("foreign"), nullptr); });
  EXPECT_THAT(out, HasSubstr("foreign"));

  g_log.clear();
  AppThread t("recv", [](ui_app* app) {
    EXPECT_EQ(ui_app_self(), app);
    ui_event_max buf;
    EXPECT_EQ(ui_recv_event_nowait(&buf, sizeof(buf)), -2);
    ui_object_set_event_handler(&app->obj, NestingHandler);
    ui_event ev = {};
    ev.code = 301;
    ui_post_event(app, &ev, UI_EVENT_LEN);  // handled while waiting for 22
    ev.code = UI_EVENT_TIMER;
    ev.target = &buf;  // not a timer of this application: never touched
    ui_post_event(app, &ev, UI_EVENT_LEN);
    ui_event got = {};
    EXPECT_EQ(ui_recv_event_filter(UI_EVENT_TIMER, &got, UI_EVENT_LEN), 0);
    EXPECT_EQ(got.target, &buf);
    ev.code = 77;
    ui_post_event(app, &ev, UI_EVENT_LEN);
    EXPECT_EQ(ui_recv_event(&got, UI_EVENT_LEN), 0);
    EXPECT_EQ(got.code, 77);
    ui_event_handler handler = app->obj.handler;
    ev.code = UI_EVENT_TIMER;
    EXPECT_EQ(handler(&app->obj, &ev, nullptr), 1);  // an unknown timer is dropped
  }, false);
  t.Wait();
  EXPECT_EQ(g_log, std::vector<std::string>{"301 at 0"});
}

namespace {
struct ServerLog {
  std::vector<std::pair<int32_t, void*>> seen;
  int reply = 0;
};
ServerLog g_server;

int ServerHandler(ui_object* obj, ui_event* ev, void* extra) {
  if (ev->code == UI_EVENT_APP_CREATE || ev->code == UI_EVENT_APP_DESTROY) {
    if (ev->ack == nullptr) return ui_app_event_handler(obj, ev, extra);  // its own close
    g_server.seen.push_back({ev->code, ev->target});
    return ui_ack_event(ev, g_server.reply);
  }
  return ui_app_event_handler(obj, ev, extra);
}
}  // namespace

TEST_F(Apps, ApplicationsRegisterWithARunningServer) {
  g_server = {};
  AppThread server("ui", [](ui_app* app) { ui_object_set_event_handler(&app->obj, ServerHandler); });
  ui_server_set_app(server.app());
  ui_app* client = nullptr;
  {
    AppThread menu("UiAPP", nullptr, false);
    client = menu.app();
    ASSERT_NE(client, nullptr);
  }
  g_server.reply = 1;  // the server refuses the next one
  {
    AppThread refused("refused", nullptr, false);
    EXPECT_EQ(refused.app(), nullptr);
  }
  ui_server_set_app(nullptr);
  server.Join();
  ASSERT_EQ(g_server.seen.size(), 3u);
  EXPECT_EQ(g_server.seen[0], std::make_pair(static_cast<int32_t>(UI_EVENT_APP_CREATE), static_cast<void*>(client)));
  EXPECT_EQ(g_server.seen[1], std::make_pair(static_cast<int32_t>(UI_EVENT_APP_DESTROY), static_cast<void*>(client)));
  EXPECT_EQ(g_server.seen[2].first, UI_EVENT_APP_CREATE);
}
