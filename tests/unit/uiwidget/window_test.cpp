// Windows against a recorder that plays the UI server: what each window
// operation sends, in order; frames; modal shows; close and destroy; the
// key chain.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "ui/app_thread.h"
#include "ui/ui_fixture.h"
#include "ui/ui_win.h"

namespace {

// One recorded event. For WIN_MOVE, x and y hold the position; for WIN_CREATE, x is 1 when a
// parent window was given.
struct Sent {
  int code;
  void* target;
  int user;
  int x, y;
  bool operator==(const Sent&) const = default;
};

// The recorder runs on the server thread while Taken runs on the test thread, so g_sent is guarded
// by this lock.
std::mutex g_lock;
std::vector<Sent> g_sent;
int g_refuse = 0;  // a code the recorder answers with a failure

// The recorder: every window event is kept and answered.
int Recorder(ui_object* obj, ui_event* ev, void* extra) {
  // CALL events, and APP_DESTROY events without an ack, go to the default application handler.
  // This keeps the server thread's posted calls and shutdown working.
  if (ev->code == UI_EVENT_CALL || (ev->code == UI_EVENT_APP_DESTROY && ev->ack == nullptr))
    return ui_app_event_handler(obj, ev, extra);
  Sent s = {ev->code, ev->target, ev->user, 0, 0};
  if (ev->code == UI_EVENT_WIN_MOVE) {
    s.x = reinterpret_cast<ui_event_win_move*>(ev)->x;
    s.y = reinterpret_cast<ui_event_win_move*>(ev)->y;
  }
  if (ev->code == UI_EVENT_WIN_CREATE) s.x = reinterpret_cast<ui_event_win_create*>(ev)->parent != nullptr;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    // Only codes strictly between APP_ACTIVATE and PAINT_BEGIN are kept; everything else is still
    // answered, just not recorded.
    if (ev->code < UI_EVENT_PAINT_BEGIN && ev->code > UI_EVENT_APP_ACTIVATE) g_sent.push_back(s);
  }
  // Every event is acked: 1 if its code equals g_refuse, 0 otherwise. Returning 1 marks it
  // handled.
  ui_ack_event(ev, ev->code == g_refuse ? 1 : 0);
  return 1;
}

// Runs a function handed over in a UI_EVENT_CALL posted to the calling
// thread's own application (something "that happens inside the loop").
std::function<void()> g_later;
int RunLater(ui_object*, ui_event*, void*) {
  // The function is moved out first, so g_later is empty while fn runs and a PostLater made from
  // inside fn can store a new one.
  auto fn = std::move(g_later);
  fn();
  return 0;
}
ui_object g_later_obj = {&_ui_object, RunLater, UI_OBJECT_VALID | UI_OBJECT_STATIC, &g_later_obj};
// The call is posted to the caller's own application rather than run now. It runs when that
// thread's loop next handles events, which in the modal test is from inside ui_win_show(win, 1).
void PostLater(std::function<void()> fn) {
  g_later = std::move(fn);
  ui_event_call ev = {};
  ev.hdr.code = UI_EVENT_CALL;
  ev.object = &g_later_obj;
  ui_post_event(ui_app_self(), &ev.hdr, UI_EVENT_LEN_CALL);
}

class Windows : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    g_sent.clear();
    g_refuse = 0;
    ui_rect screen = {0, 0, 320, 240};
    ui_set_screen_rect(&screen);
    // The server thread records every window event through Recorder, while the owner thread
    // creates and drives the windows.
    server_ = std::make_unique<AppThread>("recorder", [](ui_app* app) { ui_object_set_event_handler(&app->obj, Recorder); });
    ui_server_set_app(server_->app());
    owner_ = std::make_unique<AppThread>("owner");
  }
  void TearDown() override {
    // The owner goes first, while the server is still registered. The server is then unregistered
    // and stopped, and the screen is zeroed.
    owner_.reset();
    ui_server_set_app(nullptr);
    server_.reset();
    ui_rect none = {0, 0, 0, 0};
    ui_set_screen_rect(&none);
    UiTest::TearDown();
  }
  // Returns everything recorded so far and empties the log, under the lock.
  std::vector<Sent> Taken() {
    std::lock_guard<std::mutex> lock(g_lock);
    std::vector<Sent> out;
    out.swap(g_sent);
    return out;
  }
  std::unique_ptr<AppThread> server_;
  std::unique_ptr<AppThread> owner_;
};

std::vector<int> Edges(const ui_rect& r) { return {r.x1, r.y1, r.x2, r.y2}; }

TEST_F(Windows, OperationsSendTheirEventsInOrder) {
  ui_win* win = nullptr;
  owner_->Call([&] {
    const ui_rect r = {10, 30, 110, 130};
    win = ui_win_create(nullptr, "W", &r, 0);
    ASSERT_NE(win, nullptr);
    EXPECT_EQ(ui_win_show(win, 0), 0);
    // With nothing else focusable, a shown window's focus widget is the window itself.
    EXPECT_EQ(win->focus, win);  // a shown window has a focus widget
    EXPECT_EQ(ui_app_get_main_win(ui_app_self()), &win->obj);
    ui_win_move(win, 50, 60);
    // The frame origin moves to (50,60) and keeps its 104x124 size. The extent sits inset 2 left,
    // 22 top, 2 right and 2 bottom, giving {52,82,152,182}.
    EXPECT_EQ(Edges(win->frame), (std::vector<int>{50, 60, 154, 184}));
    EXPECT_EQ(Edges(win->extent), (std::vector<int>{52, 82, 152, 182}));
    ui_win_hide(win);
    // Closing a hidden window with no close callback returns 1.
    EXPECT_EQ(ui_win_close(win), 1);
    ui_win_destroy(win);
  });
  void* t = static_cast<ui_widget*>(win);
  EXPECT_EQ(Taken(), (std::vector<Sent>{{UI_EVENT_WIN_CREATE, t, 0, 0, 0},
                                        {UI_EVENT_WIN_SHOW, t, 0, 0, 0},
                                        {UI_EVENT_WIN_MOVE, t, 0, 50, 60},
                                        {UI_EVENT_WIN_HIDE, t, 0, 0, 0},
                                        {UI_EVENT_WIN_DESTROY, t, 0, 0, 0}}));
}

TEST_F(Windows, FramesOfTheStyles) {
  owner_->Call([&] {
    const ui_rect r = {10, 30, 110, 130};
    ui_win* framed = ui_win_create(nullptr, "framed", &r, 0);
    ASSERT_NE(framed, nullptr);
    ASSERT_NE(framed->titlebar, nullptr);
    // The default style wraps client {10,30,110,130} with 2 on the left, right and bottom and 22
    // on top. The title bar spans the whole frame but clips out the client, so (9,9) is inside its
    // clip and (50,50) is not.
    EXPECT_EQ(Edges(framed->frame), (std::vector<int>{8, 8, 112, 132}));
    EXPECT_EQ(Edges(framed->titlebar->extent), (std::vector<int>{8, 8, 112, 132}));
    ui_rect box;
    EXPECT_EQ(ui_region_contains_point(&framed->titlebar->clip, 9, 9, &box), 0);
    EXPECT_EQ(ui_region_contains_point(&framed->titlebar->clip, 50, 50, &box), -1);
    ui_win* bare = ui_win_create(framed, "bare", &r, 6);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->titlebar, nullptr);
    // Style 6 gives no title bar, and the frame equals the client rect.
    EXPECT_EQ(Edges(bare->frame), Edges(r));
    ui_win* border = ui_win_create(nullptr, "border", &r, UI_WIN_STYLE_NO_TITLE);
    // NO_TITLE leaves a 2-pixel border on every side.
    EXPECT_EQ(Edges(border->frame), (std::vector<int>{8, 28, 112, 132}));
    ui_win_destroy(bare);
    ui_win_destroy(border);
    ui_win_destroy(framed);
  });
  std::vector<Sent> sent = Taken();
  ASSERT_GE(sent.size(), 3u);
  // sent[0] is the framed window's create and sent[1] is the bare one's. Its user field carries
  // the style 6 passed to create.
  EXPECT_EQ(sent[1].code, UI_EVENT_WIN_CREATE);
  EXPECT_EQ(sent[1].user, 6);
  EXPECT_EQ(sent[1].x, 1);  // with its parent
}

TEST_F(Windows, RefusedCreateAndShowFailCleanly) {
  owner_->Call([&] {
    const ui_rect r = {0, 0, 10, 10};
    g_refuse = UI_EVENT_WIN_CREATE;
    // A refused create prints the title and returns null.
    std::string out = CaptureOut([&] { EXPECT_EQ(ui_win_create(nullptr, "nope", &r, 6), nullptr); });
    EXPECT_EQ(out, "create win: nope failed\n");
    g_refuse = UI_EVENT_WIN_SHOW;
    ui_win* win = ui_win_create(nullptr, "w", &r, 6);
    // A refused show returns -1 and does not set VISIBLE.
    EXPECT_EQ(ui_win_show(win, 0), -1);
    EXPECT_FALSE(win->state & UI_WIDGET_VISIBLE);
    g_refuse = 0;
    ui_win_destroy(win);
  });
}

TEST_F(Windows, ModalShowReturnsTheEndCode) {
  struct Case {
    const char* what;
    std::function<void(ui_win*)> inside;
    int code;
  };
  const std::vector<Case> cases = {
      {"end_modal", [](ui_win* w) { ui_win_end_modal(w, 7); }, 7},
      {"close", [](ui_win* w) { ui_win_close(w); }, 1},
      {"destroy", [](ui_win* w) { ui_win_destroy(w); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    owner_->Call([&] {
      const ui_rect r = {0, 0, 50, 50};
      ui_win* win = ui_win_create(nullptr, c.what, &r, 6);
      ASSERT_NE(win, nullptr);
      // Queued before the modal show, so it runs inside the modal loop. Each way out yields its
      // own code: end_modal returns the 7 passed to it, while close and destroy return 1.
      PostLater([&] {
        EXPECT_TRUE(win->win_state & UI_WIN_STATE_MODAL);
        c.inside(win);
      });
      EXPECT_EQ(ui_win_show(win, 1), c.code);
      if (std::string(c.what) != "destroy") {
        EXPECT_FALSE(win->win_state & UI_WIN_STATE_MODAL);
        EXPECT_FALSE(win->state & UI_WIDGET_VISIBLE);
        ui_win_destroy(win);
      } else {
        // Freed when the show returned: no longer a target of the owner.
        EXPECT_EQ(ui_app_has_target(ui_app_self(), win), 0);
      }
    });
    std::vector<Sent> sent = Taken();
    std::vector<int> codes;
    for (const Sent& s : sent) codes.push_back(s.code);
    // All three cases send the same five codes.
    EXPECT_EQ(codes, (std::vector<int>{UI_EVENT_WIN_CREATE, UI_EVENT_WIN_SHOW, UI_EVENT_WIN_MODAL_ENTER,
                                       UI_EVENT_WIN_HIDE, UI_EVENT_WIN_DESTROY}));
  }
}

TEST_F(Windows, CloseCallbackRefusesButDestroyForces) {
  static std::vector<int> forces;
  forces.clear();
  owner_->Call([&] {
    const ui_rect r = {0, 0, 50, 50};
    ui_win* win = ui_win_create(nullptr, "w", &r, 6);
    // Returning 0 refuses the close. The force argument is 0 for ui_win_close and 1 for destroy,
    // and destroy proceeds anyway, sending hide then destroy.
    ui_win_set_onclose(win, [](ui_win*, ui_event*, int force) {
      forces.push_back(force);
      return 0;
    });
    ui_win_show(win, 0);
    EXPECT_EQ(ui_win_close(win), 0);
    EXPECT_TRUE(win->state & UI_WIDGET_VISIBLE);
    EXPECT_FALSE(win->win_state & UI_WIN_STATE_CLOSED);
    ui_win_destroy(win);
  });
  EXPECT_EQ(forces, (std::vector<int>{0, 1}));
  std::vector<Sent> sent = Taken();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[2].code, UI_EVENT_WIN_HIDE);
  EXPECT_EQ(sent[3].code, UI_EVENT_WIN_DESTROY);
}

TEST_F(Windows, DestroyOnCloseFreesTheWindowOnce) {
  owner_->Call([&] {
    const ui_rect r = {0, 0, 50, 50};
    ui_win* a = ui_win_create(nullptr, "a", &r, 6 | UI_WIN_STYLE_DESTROY_ON_CLOSE);
    ui_win_show(a, 0);
    EXPECT_EQ(ui_win_close(a), 1);  // freed here
    ui_win* b = ui_win_create(nullptr, "b", &r, 6 | UI_WIN_STYLE_DESTROY_ON_CLOSE);
    ui_win_show(b, 0);
    ui_win_destroy(b);  // the forced close does not free it a second time
    // A close event handled by the window's own handler: freed when the
    // handler returns.
    ui_win* c = ui_win_create(nullptr, "c", &r, 6 | UI_WIN_STYLE_DESTROY_ON_CLOSE);
    ui_win_show(c, 0);
    ui_event ev = ui_widget_event(UI_EVENT_WIN_CLOSE);
    ev.target = static_cast<ui_widget*>(c);
    EXPECT_EQ(ui_object_handle_event(&c->obj, &ev), 1);
  });
  int destroys = 0;
  for (const Sent& s : Taken()) destroys += s.code == UI_EVENT_WIN_DESTROY;
  // Each of the three windows sends exactly one destroy, whether it was freed by close, by destroy
  // after its flag, or after its own handler.
  EXPECT_EQ(destroys, 3);
}

TEST_F(Windows, ActivationOfAHiddenWindowIsAnsweredAndIgnored) {
  static int activations;
  activations = 0;
  owner_->Call([&] {
    const ui_rect r = {0, 0, 50, 50};
    ui_win* win = ui_win_create(nullptr, "w", &r, 6);
    ui_win_set_onfocusin(win, [](ui_win*, ui_event*) { return ++activations; });
    ui_event ev = ui_widget_event(UI_EVENT_WIN_ACTIVATE);
    ev.target = static_cast<ui_widget*>(win);
    // While hidden, activation is answered with 1, onfocusin is not called, and the window stays
    // inactive.
    EXPECT_EQ(ui_object_handle_event(&win->obj, &ev), 1);
    EXPECT_EQ(ui_win_is_active(win), 0);
    ui_win_show(win, 0);
    // Once shown, the same event runs onfocusin and returns 0.
    EXPECT_EQ(ui_object_handle_event(&win->obj, &ev), 0);
    EXPECT_EQ(ui_win_is_active(win), 1);
    ui_win_destroy(win);
  });
  EXPECT_EQ(activations, 1);
}

TEST_F(Windows, KeysTravelFromTheFocusWidgetUpToTheWindowCallback) {
  static std::vector<std::string> chain;
  static int child_answer;
  owner_->Call([&] {
    const ui_rect r = {0, 0, 50, 50};
    ui_win* win = ui_win_create(nullptr, "w", &r, 6);
    ui_container* box = ui_container_create();
    ui_widget* child = ui_widget_create(&_ui_widget);
    ui_container_add(win, box);
    ui_container_add(box, child);
    EXPECT_EQ(child->toplevel, win);  // handed down by the adds
    child->state |= UI_WIDGET_FOCUSABLE;
    ui_widget_set_onkey(child, [](ui_widget*, ui_event*, void*) {
      chain.push_back("child");
      return child_answer;
    });
    ui_widget_set_onkey(box, [](ui_widget*, ui_event*, void*) {
      chain.push_back("box");  // a container's handler does not call it
      return 0;
    });
    ui_win_set_onkey(win, [](ui_win*, ui_event*, void*) {
      chain.push_back("window");
      return 1;
    });
    ui_win_show(win, 0);
    ui_widget_set_focus(child);
    ui_event_key key = {};
    key.hdr = ui_widget_event(UI_EVENT_KEY);
    key.hdr.target = static_cast<ui_widget*>(win);
    for (int answer : {0, 1}) {
      child_answer = answer;
      chain.clear();
      // The key goes to the focus widget's callback first and reaches the window callback only
      // when the child answers 0. The box's callback is never reached, and the window reports 1
      // both times.
      EXPECT_EQ(ui_object_handle_event(&win->obj, &key.hdr), 1);
      const std::vector<std::string> expect = answer ? std::vector<std::string>{"child"} : std::vector<std::string>{"child", "window"};
      EXPECT_EQ(chain, expect);
    }
    // The focus widget destroyed: the window's callback alone is left.
    ui_widget_destroy(child);
    EXPECT_EQ(win->focus, nullptr);
    // With the focus widget gone, focus is set back to the window, so only its callback sees the
    // key.
    ui_widget_set_focus(win);
    chain.clear();
    EXPECT_EQ(ui_object_handle_event(&win->obj, &key.hdr), 1);
    EXPECT_EQ(chain, (std::vector<std::string>{"window"}));
    ui_win_destroy(win);
  });
}

}  // namespace
