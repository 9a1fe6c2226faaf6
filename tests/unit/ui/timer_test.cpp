// Service timers and UI timers, driven by hand: the tick is never started
// here, time moves only by ui_set_ticks.
#include <gmock/gmock.h>
#include <sys/msg.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app_thread.h"
#include "ui_fixture.h"

using Timers = UiTest;

namespace {
std::vector<std::string> g_runs;

struct Probe {
  std::string name;
  ui_ktimer* timer = nullptr;
  bool stop_self = false;
  uint32_t advance_to = 0;  // the callback takes until this tick
};

void Record(void* arg) {
  Probe* p = static_cast<Probe*>(arg);
  g_runs.push_back(p->name);
  if (p->advance_to) ui_set_ticks(p->advance_to);
  if (p->stop_self) ui_ktimer_stop(p->timer);
}

ui_ktimer* Make(Probe* p, uint32_t period, int flags) {
  p->timer = ui_ktimer_create(p->name.c_str(), Record, p, period, flags);
  return p->timer;
}

void RunAt(uint32_t tick) {
  ui_set_ticks(tick);
  ui_ktimer_run_tick_timers();
}
}  // namespace

TEST_F(Timers, SameExpiryRunsInStartOrderAfterEarlierOnes) {
  g_runs.clear();
  Probe a{"a"}, b{"b"}, c{"c"}, d{"d"};
  ui_set_ticks(100);
  for (Probe* p : {&a, &b, &c}) ui_ktimer_start(Make(p, 5, 0));
  ui_ktimer_start(Make(&d, 3, 0));
  EXPECT_EQ(ui_ktimer_next_tick_expiry(), 103u);
  RunAt(102);
  EXPECT_TRUE(g_runs.empty());
  RunAt(105);
  EXPECT_EQ(g_runs, (std::vector<std::string>{"d", "a", "b", "c"}));
  EXPECT_EQ(ui_ktimer_next_tick_expiry(), 0xFFFFFFFFu);
  for (Probe* p : {&a, &b, &c, &d}) ui_ktimer_delete(p->timer);
}

TEST_F(Timers, DueTestSurvivesTheWrapOfTheCounter) {
  g_runs.clear();
  Probe w{"wrap"};
  ui_set_ticks(0xFFFFFFF0u);
  ui_ktimer_start(Make(&w, 32, 0));
  EXPECT_EQ(w.timer->expiry, 16u);
  for (uint32_t t : {0xFFFFFFFFu, 0u, 15u}) {
    RunAt(t);
    EXPECT_TRUE(g_runs.empty()) << t;
  }
  RunAt(16);
  EXPECT_EQ(g_runs, std::vector<std::string>{"wrap"});
  // A timer that lies half the counter range or more ahead is not due.
  struct {
    uint32_t now, expiry;
    int due;
  } cases[] = {{16, 16, 1}, {17, 16, 1}, {15, 16, 0}, {0x7FFFFFFEu, 0, 1}, {0x7FFFFFFFu, 0, 0}, {5, 0xFFFFFFFBu, 1}};
  for (auto c : cases) EXPECT_EQ(ui_tick_is_due(c.now, c.expiry), c.due) << c.now << " " << c.expiry;
  ui_ktimer_delete(w.timer);
}

TEST_F(Timers, OneShotAndPeriodicLifecycles) {
  g_runs.clear();
  Probe once{"once"}, every{"every"}, quits{"quits"};
  ui_set_ticks(0);
  ui_ktimer_start(Make(&once, 2, 0));
  ui_ktimer_start(Make(&every, 2, UI_KTIMER_PERIODIC));
  Make(&quits, 2, UI_KTIMER_PERIODIC);
  quits.stop_self = true;
  ui_ktimer_start(quits.timer);
  RunAt(2);
  EXPECT_EQ(g_runs, (std::vector<std::string>{"once", "every", "quits"}));
  EXPECT_EQ(ui_ktimer_stop(once.timer), -1);   // ran once and went inactive
  EXPECT_EQ(ui_ktimer_stop(quits.timer), -1);  // stopped itself: not restarted
  EXPECT_TRUE(every.timer->hdr.flag & UI_KTIMER_ACTIVE);
  EXPECT_EQ(every.timer->expiry, 4u);

  // A long callback: the next period counts from its end.
  every.advance_to = 7;
  RunAt(4);
  EXPECT_EQ(every.timer->expiry, 9u);
  every.advance_to = 0;

  // One-shot from now on: runs once more, then stays inactive.
  uint32_t period = 0;
  ui_ktimer_control(every.timer, UI_KTIMER_GET_PERIOD, &period);
  EXPECT_EQ(period, 2u);
  ui_ktimer_control(every.timer, UI_KTIMER_ONE_SHOT, nullptr);
  g_runs.clear();
  RunAt(9);
  RunAt(20);
  EXPECT_EQ(g_runs, std::vector<std::string>{"every"});
  EXPECT_EQ(ui_ktimer_stop(every.timer), -1);

  // A new period applies at the next start.
  period = 6;
  ui_ktimer_control(every.timer, UI_KTIMER_SET_PERIOD, &period);
  ui_ktimer_control(every.timer, UI_KTIMER_MAKE_PERIODIC, nullptr);
  ui_ktimer_start(every.timer);
  EXPECT_EQ(every.timer->expiry, 26u);
  EXPECT_EQ(ui_ktimer_stop(every.timer), 0);
  for (Probe* p : {&once, &every, &quits}) ui_ktimer_delete(p->timer);
}

TEST_F(Timers, PeriodicTimerOfPeriodZeroRunsOncePerTick) {
  g_runs.clear();
  Probe z{"zero"};
  ui_set_ticks(50);
  ui_ktimer_start(Make(&z, 0, UI_KTIMER_PERIODIC));
  RunAt(51);  // returns: the timer is due again only on the next tick
  RunAt(52);
  EXPECT_EQ(g_runs, (std::vector<std::string>{"zero", "zero"}));
  EXPECT_EQ(z.timer->expiry, 53u);
  ui_ktimer_delete(z.timer);
}

namespace {
struct Gate {
  ui_sem entered, open;
  std::atomic<bool> finished{false};
};
void Blocking(void* arg) {
  Gate* g = static_cast<Gate*>(arg);
  ui_sem_post(&g->entered);
  ui_sem_wait(&g->open);
  g->finished = true;
}
}  // namespace

TEST_F(Timers, DeleteWaitsForACallbackUnderWay) {
  Gate gate;
  ui_sem_init(&gate.entered);
  ui_sem_init(&gate.open);
  ui_set_ticks(0);
  ui_ktimer* t = ui_ktimer_create("slow", Blocking, &gate, 1, UI_KTIMER_PERIODIC);
  ui_ktimer_start(t);
  ui_set_ticks(1);
  std::thread tick([] { ui_ktimer_run_tick_timers(); });
  ui_sem_wait(&gate.entered);
  std::atomic<bool> deleted{false};
  bool finished_first = false;
  std::thread deleter([&] {
    ui_ktimer_delete(t);
    finished_first = gate.finished.load();
    deleted = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let the delete reach its wait
  EXPECT_FALSE(deleted.load());
  ui_sem_post(&gate.open);
  deleter.join();
  tick.join();
  EXPECT_TRUE(finished_first);
  EXPECT_EQ(ui_kobject_find("slow", UI_KOBJECT_KTIMER), nullptr);
  ui_sem_destroy(&gate.entered);
  ui_sem_destroy(&gate.open);
}

namespace {
// A callback that waits at the gate and then starts its own timer again.
struct Restarter {
  Gate gate;
  ui_ktimer* timer = nullptr;
};
void BlockThenRestart(void* arg) {
  Restarter* r = static_cast<Restarter*>(arg);
  Blocking(&r->gate);
  ui_ktimer_start(r->timer);
}
void RestartSelf(void* arg) {
  Probe* p = static_cast<Probe*>(arg);
  g_runs.push_back(p->name);
  ui_ktimer_start(p->timer);
}
}  // namespace

TEST_F(Timers, DeleteWhileTheCallbackRestartsItsTimerLeavesNothingListed) {
  for (int flags : {0, UI_KTIMER_PERIODIC}) {
    Restarter r;
    ui_sem_init(&r.gate.entered);
    ui_sem_init(&r.gate.open);
    ui_set_ticks(0);
    r.timer = ui_ktimer_create("again", BlockThenRestart, &r, 1, flags);
    ui_ktimer_start(r.timer);
    ui_set_ticks(1);
    std::thread tick([] { ui_ktimer_run_tick_timers(); });
    ui_sem_wait(&r.gate.entered);
    std::thread deleter([&] { ui_ktimer_delete(r.timer); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let the delete reach its wait
    ui_sem_post(&r.gate.open);
    deleter.join();
    tick.join();
    EXPECT_EQ(ui_ktimer_next_tick_expiry(), 0xFFFFFFFFu) << flags;  // the freed timer is not listed
    RunAt(5);
    ui_sem_destroy(&r.gate.entered);
    ui_sem_destroy(&r.gate.open);
  }
}

TEST_F(Timers, OneShotRestartedByItsCallbackStaysActiveAndCanBeStopped) {
  g_runs.clear();
  Probe p{"again"};
  ui_set_ticks(0);
  ui_ktimer_start(Make(&p, 2, 0));
  p.timer->callback = RestartSelf;
  RunAt(2);
  EXPECT_TRUE(p.timer->hdr.flag & UI_KTIMER_ACTIVE);
  EXPECT_EQ(p.timer->expiry, 4u);
  EXPECT_EQ(ui_ktimer_stop(p.timer), 0);
  RunAt(10);
  EXPECT_EQ(g_runs, std::vector<std::string>{"again"});
  ui_ktimer_delete(p.timer);
}

namespace {
struct ThreadProbe {
  ui_sem ran;
  ui_thread* on = nullptr;
};
void OnTimerThread(void* arg) {
  ThreadProbe* p = static_cast<ThreadProbe*>(arg);
  p->on = ui_thread_self();
  ui_sem_post(&p->ran);
}
}  // namespace

TEST_F(Timers, ThreadTimersRunOnTheTimerThread) {
  ui_set_ticks(1000);
  ui_thread* service = ui_ktimer_system_init();
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(ui_thread_find("timer"), service);
  ThreadProbe probe;
  ui_sem_init(&probe.ran);
  ui_ktimer* t = ui_ktimer_create("svc", OnTimerThread, &probe, 1, UI_KTIMER_THREAD);
  ui_ktimer_start(t);
  EXPECT_EQ(ui_ktimer_next_tick_expiry(), 0xFFFFFFFFu);  // not on the tick list
  ui_set_ticks(1001);
  ui_sem_wait(&probe.ran);
  EXPECT_EQ(probe.on, service);
  ui_ktimer_system_exit();
  EXPECT_EQ(ui_thread_find("timer"), nullptr);
  ui_ktimer_delete(t);
  ui_sem_destroy(&probe.ran);
}

// ---- UI timers -----------------------------------------------------------------

namespace {
struct Calls {
  std::vector<ui_app*> on;  // the application of the thread each call ran on
};
void Count(ui_timer*, void* arg) { static_cast<Calls*>(arg)->on.push_back(ui_app_self()); }

// Expires every running UI timer of the tick list once, period ticks on.
void Expire(ui_timer* t) {
  ui_set_ticks(ui_get_ticks() + t->kt.period);
  ui_ktimer_run_tick_timers();
}
}  // namespace

TEST_F(Timers, UiTimerCallbacksRunOnTheOwnerThread) {
  ui_set_ticks(0);
  AppThread t("UiAPP");
  Calls calls;
  ui_timer* timer = nullptr;
  t.Call([&] {
    timer = ui_timer_create(5, UI_KTIMER_PERIODIC, Count, &calls);
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->owner, t.app());
    EXPECT_EQ(timer->state, UI_TIMER_STOPPED);
    ui_timer_start(timer);
  });
  RunAt(5);  // on this thread, as the tick would
  RunAt(10);
  t.Call([&] {
    EXPECT_EQ(calls.on, (std::vector<ui_app*>{t.app(), t.app()}));
    EXPECT_EQ(timer->queued, 0);
    ui_timer_destroy(timer);
  });
  EXPECT_EQ(ui_timer_create(5, 0, Count, &calls), nullptr);  // no application here
}

TEST_F(Timers, StoppedUiTimerConsumesQueuedExpiriesWithoutACall) {
  ui_set_ticks(0);
  AppThread t("UiAPP");
  Calls calls;
  ui_timer* timer = nullptr;
  t.Call([&] {
    timer = ui_timer_create(2, UI_KTIMER_PERIODIC, Count, &calls);
    ui_timer_start(timer);
    Expire(timer);  // queued behind this call
    EXPECT_EQ(timer->queued, 1);
    ui_timer_stop(timer);
  });
  t.Call([&] {
    EXPECT_TRUE(calls.on.empty());
    EXPECT_EQ(timer->queued, 0);
    ui_timer_destroy(timer);
  });
}

TEST_F(Timers, DestroyWithQueuedExpiriesFreesWithTheLast) {
  ui_set_ticks(0);
  AppThread t("UiAPP");
  Calls calls;
  t.Call([&] {
    ui_timer* timer = ui_timer_create(2, UI_KTIMER_PERIODIC, Count, &calls);
    ui_timer_start(timer);
    Expire(timer);
    Expire(timer);
    EXPECT_EQ(timer->queued, 2);
    ui_timer_destroy(timer);  // the loop runs: deferred
    EXPECT_EQ(timer->state, UI_TIMER_DESTROY_PENDING);
    EXPECT_TRUE(ui_app_has_target(t.app(), timer));
  });
  t.Call([&] {
    EXPECT_TRUE(calls.on.empty());
    EXPECT_EQ(t.app()->target_count, 0);  // freed with the second expiry
    EXPECT_EQ(ui_kobject_find("ui", UI_KOBJECT_KTIMER), nullptr);
  });
}

// An owner busy for many periods finds a few of its timer's expiries
// queued, not one a period: its queue keeps room for other events, and the
// callback runs for the expiries that were queued.
TEST_F(Timers, ExpiriesWaitingForABusyOwnerAreBounded) {
  ui_set_ticks(0);
  AppThread t("busy");
  Calls calls;
  ui_timer* timer = nullptr;
  t.Call([&] {
    timer = ui_timer_create(2, UI_KTIMER_PERIODIC, Count, &calls);
    ui_timer_start(timer);
    for (int i = 0; i < 2000; i++) Expire(timer);  // the owner is here meanwhile
    EXPECT_EQ(timer->queued, UI_TIMER_QUEUED_MAX);
    msqid_ds ds;
    ASSERT_EQ(msgctl(t.app()->queue->id, IPC_STAT, &ds), 0);
    EXPECT_EQ(ds.msg_qnum, static_cast<msgqnum_t>(UI_TIMER_QUEUED_MAX));
    ui_event ev = {};
    ev.code = 300;
    EXPECT_EQ(ui_post_event(t.app(), &ev, UI_EVENT_LEN), 0);
  });
  t.Call([&] {
    EXPECT_EQ(calls.on.size(), static_cast<size_t>(UI_TIMER_QUEUED_MAX));
    EXPECT_EQ(timer->queued, 0);
    ui_timer_destroy(timer);
  });
}

TEST_F(Timers, ExpiriesOfATimerFreedOutsideTheLoopAreDropped) {
  ui_set_ticks(0);
  Calls calls;
  AppThread t("early", [&](ui_app* app) {
    ui_timer* timer = ui_timer_create(3, UI_KTIMER_PERIODIC, Count, &calls);
    ui_timer_start(timer);
    Expire(timer);
    Expire(timer);
    ui_timer_destroy(timer);  // no loop runs: freed at once
    EXPECT_FALSE(ui_app_has_target(app, timer));
  });
  t.Call([] {});  // both expiries have been received
  EXPECT_TRUE(calls.on.empty());
}

TEST_F(Timers, SetPeriodRestartsFromNow) {
  ui_set_ticks(100);
  AppThread t("UiAPP");
  Calls calls;
  t.Call([&] {
    ui_timer* timer = ui_timer_create(50, UI_KTIMER_PERIODIC, Count, &calls);
    ui_timer_set_period(timer, 40);  // stopped: only the period changes
    EXPECT_EQ(timer->kt.period, 40u);
    EXPECT_FALSE(timer->kt.hdr.flag & UI_KTIMER_ACTIVE);
    ui_timer_start(timer);
    EXPECT_EQ(timer->kt.expiry, 140u);
    ui_set_ticks(130);
    ui_timer_set_period(timer, 10);
    EXPECT_EQ(timer->kt.expiry, 140u);  // 130 + 10
    EXPECT_EQ(ui_ktimer_next_tick_expiry(), 140u);
    ui_set_ticks(135);
    ui_timer_set_period(timer, 10);
    EXPECT_EQ(timer->kt.expiry, 145u);
    ui_timer_destroy(timer);
  });
}

TEST_F(Timers, LostExpiryIsNotCountedAsQueued) {
  ui_set_ticks(0);
  ui_sem go;
  ui_sem_init(&go);
  Calls calls;
  ui_timer* timer = nullptr;
  AppThread t("full", [&](ui_app* app) {
    timer = ui_timer_create(1, UI_KTIMER_PERIODIC, Count, &calls);
    ui_timer_start(timer);
    ui_event ev = {};
    ev.code = 300;
    while (ui_post_event(app, &ev, UI_EVENT_LEN) == 0) {
    }
    std::string out = CaptureOut([&] { Expire(timer); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(timer->queued, 0);
    ui_timer_destroy(timer);
  }, false);
  t.Wait();
  ui_sem_destroy(&go);
}

TEST_F(Timers, ExpiriesOfAFreedTimerDoNotReachANewTimerAtItsAddress) {
  ui_set_ticks(0);
  Calls old_calls, new_calls;
  ui_timer* old = nullptr;
  ui_timer* fresh = nullptr;
  AppThread t("reuse", [&](ui_app*) {
    // glibc's calloc takes no block from the thread's cache: with that cache
    // full for the timer's size, the freed timer's block is the one the next
    // timer gets, unless the heap merged it with a free neighbour (as blocks
    // that earlier tests of the program freed may leave it): then the new
    // timer goes and the whole is tried again.
    for (int tries = 0; tries < 10 && (fresh == nullptr || fresh != old); tries++) {
      if (fresh != nullptr) ui_timer_destroy(fresh);  // nothing queued: freed at once
      std::vector<void*> filler;
      for (int i = 0; i < 7; i++) filler.push_back(malloc(sizeof(ui_timer)));
      old = ui_timer_create(3, UI_KTIMER_PERIODIC, Count, &old_calls);
      ui_timer_start(old);
      Expire(old);
      Expire(old);
      for (void* p : filler) free(p);
      ui_timer_destroy(old);  // no loop runs: freed at once, two expiries queued
      fresh = ui_timer_create(50, UI_KTIMER_PERIODIC, Count, &new_calls);
      ui_timer_start(fresh);
    }
  });
  t.Call([&] {
    EXPECT_TRUE(new_calls.on.empty());  // not due for 50 ticks
    EXPECT_EQ(fresh->queued, 0);
    ui_timer_destroy(fresh);
  });
  EXPECT_TRUE(old_calls.on.empty());
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  EXPECT_EQ(fresh, old);  // the sanitizers' allocators hold freed blocks back
#endif
}

TEST_F(Timers, TimersOutliveTheirDestroyedApplication) {
  ui_set_ticks(0);
  Calls calls;
  ui_timer* kept = nullptr;
  AppThread t("short");
  t.Call([&] {
    kept = ui_timer_create(2, UI_KTIMER_PERIODIC, Count, &calls);
    ui_timer* pending = ui_timer_create(2, UI_KTIMER_PERIODIC, Count, &calls);
    ui_timer_start(kept);
    ui_timer_start(pending);
    ui_app_close(t.app());  // the loop ends before the expiries below
    Expire(pending);
    ui_timer_destroy(pending);  // waits for its expiry, which is never handled
    EXPECT_EQ(pending->state, UI_TIMER_DESTROY_PENDING);
  });
  t.Wait();  // the application has been destroyed
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->owner, nullptr);
  EXPECT_FALSE(kept->kt.hdr.flag & UI_KTIMER_ACTIVE);
  EXPECT_EQ(ui_timer_start(kept), -1);
  EXPECT_EQ(ui_timer_destroy(kept), 0);
  EXPECT_EQ(ui_kobject_find("ui", UI_KOBJECT_KTIMER), nullptr);  // the pending one was freed too
  EXPECT_TRUE(calls.on.empty());
}
