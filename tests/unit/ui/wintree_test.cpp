// The window tree called directly, as the server's switch calls it, with
// stand-in window objects and the events it posts recorded.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "ui_fixture.h"

namespace {

std::string Str16(const ui_rect& r) {
  return "(" + std::to_string(r.x1) + "," + std::to_string(r.y1) + ")-(" + std::to_string(r.x2) + "," +
         std::to_string(r.y2) + ")";
}

struct FakeWin {
  ui_object obj;
  ui_rect frame;
  const char* title;
  int shown;        // widget visible flag
  int show_calls;   // shows run on the window object
};

struct Posted {
  ui_app* app;
  int code;
  void* target;
  uint16_t user;
};
std::vector<Posted> g_posted;

int Record(ui_app* app, ui_event* ev, int) {
  g_posted.push_back({app, ev->code, ev->target, ev->user});
  return 0;
}

void GetFrame(ui_object* w, ui_rect* frame) { *frame = reinterpret_cast<FakeWin*>(w)->frame; }
const char* GetTitle(ui_object* w) { return reinterpret_cast<FakeWin*>(w)->title; }
void Show(ui_object* w) {
  FakeWin* f = reinterpret_cast<FakeWin*>(w);
  if (f->shown) return;
  f->shown = 1;
  f->show_calls++;
}
void ClearVisible(ui_object* w) { reinterpret_cast<FakeWin*>(w)->shown = 0; }
const ui_wintree_window_ops kOps = {GetFrame, GetTitle, Show, ClearVisible, nullptr};

// Two owner applications (only their addresses matter here).
ui_app g_app_a, g_app_b;
ui_ack* const kWaiting = reinterpret_cast<ui_ack*>(0x1);  // a synchronous sender

class WinTree : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    ui_display_init();
    ui_display_get()->width = 100;
    ui_display_get()->height = 100;
    ui_wintree_set_window_ops(&kOps);
    ui_wintree_set_post_hook(Record);
    g_posted.clear();
  }
  void TearDown() override {
    for (auto it = wins_.rbegin(); it != wins_.rend(); ++it) ui_wintree_destroy(&(*it)->obj);
    for (FakeWin* w : wins_) delete w;
    ui_wintree_set_post_hook(nullptr);
    ui_wintree_set_window_ops(nullptr);
    ui_display_init();
    UiTest::TearDown();
  }

  FakeWin* Make(const char* title, ui_rect frame, FakeWin* parent = nullptr, int style = 0, ui_app* owner = &g_app_a) {
    FakeWin* w = new FakeWin{};
    w->obj.user = w;
    w->frame = frame;
    w->title = title;
    ui_event_win_create ev = {};
    ev.hdr.code = UI_EVENT_WIN_CREATE;
    ev.hdr.user = static_cast<uint16_t>(style);
    ev.hdr.sender = owner;
    ev.hdr.ack = kWaiting;
    ev.hdr.target = &w->obj;
    ev.parent = parent ? &parent->obj : nullptr;
    if (ui_wintree_create(&ev.hdr) != 0) {
      delete w;
      return nullptr;
    }
    wins_.push_back(w);
    return w;
  }
  int Op(int code, FakeWin* w, ui_app* sender = &g_app_a, ui_ack* ack = kWaiting) {
    ui_event ev = {};
    ev.code = code;
    ev.sender = sender;
    ev.ack = ack;
    ev.target = &w->obj;
    switch (code) {
      case UI_EVENT_WIN_SHOW:
        return ui_wintree_show(&ev);
      case UI_EVENT_WIN_HIDE:
        return ui_wintree_hide(&ev);
      case UI_EVENT_WIN_MODAL_ENTER:
        return ui_wintree_set_modal(&ev);
      case UI_EVENT_WIN_DESTROY: {
        int ret = ui_wintree_destroy(&w->obj);
        wins_.erase(std::remove(wins_.begin(), wins_.end(), w), wins_.end());
        delete w;
        return ret;
      }
    }
    return -99;
  }
  int Move(FakeWin* w, int x, int y) {
    ui_event_win_move ev = {};
    ev.hdr.code = UI_EVENT_WIN_MOVE;
    ev.hdr.target = &w->obj;
    ev.x = static_cast<int16_t>(x);
    ev.y = static_cast<int16_t>(y);
    return ui_wintree_move(&ev.hdr);
  }
  uint32_t Flags(FakeWin* w) { return ui_wintree_find(&w->obj)->flags; }
  FakeWin* At(int x, int y) {
    ui_server_window* r = ui_wintree_window_at(x, y, 1);
    return r ? reinterpret_cast<FakeWin*>(r->window) : nullptr;
  }
  FakeWin* Active() {
    ui_server_window* r = ui_wintree_get_active();
    return r ? reinterpret_cast<FakeWin*>(r->window) : nullptr;
  }
  // Titles of the windows that got events of code, in order.
  std::string Got(int code) {
    std::string s;
    for (const Posted& p : g_posted) {
      if (p.code != code) continue;
      if (!s.empty()) s += " ";
      s += reinterpret_cast<FakeWin*>(p.target)->title;
    }
    return s;
  }

  // Titles of the top-level records, front first, as the dump lists them.
  static std::string Order() {
    std::string out = CaptureOut([] { ui_wintree_dump(); }), titles;
    for (size_t at = out.find(':'); at != std::string::npos; at = out.find(':', out.find('\n', at))) {
      if (!titles.empty()) titles += " ";
      titles += out.substr(at + 1, out.find(',', at) - at - 1);
    }
    return titles;
  }
  // Whether the window's visible region holds the point.
  static bool Sees(FakeWin* w, int x, int y) {
    ui_region vis;
    ui_region_init(&vis);
    EXPECT_EQ(ui_wintree_copy_visible(&w->obj, &vis), 0);
    ui_rect box;
    bool in = ui_region_contains_point(&vis, x, y, &box) == 0;
    ui_region_fini(&vis);
    return in;
  }

  std::vector<FakeWin*> wins_;
};

}  // namespace

TEST_F(WinTree, CreateAndShowNeedTheirParents) {
  FakeWin orphan_parent{};
  FakeWin* w = new FakeWin{};
  ui_event_win_create ev = {};
  ev.hdr.code = UI_EVENT_WIN_CREATE;
  ev.hdr.target = &w->obj;
  ev.parent = &orphan_parent.obj;
  EXPECT_EQ(ui_wintree_create(&ev.hdr), -1);
  EXPECT_EQ(ui_wintree_find(&w->obj), nullptr);
  delete w;

  FakeWin* top = Make("top", {0, 0, 50, 50});
  FakeWin* child = Make("child", {10, 10, 20, 20}, top);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(Op(UI_EVENT_WIN_SHOW, child), -1);  // under a hidden parent
  EXPECT_EQ(Op(UI_EVENT_WIN_SHOW, top), 0);
  // The whole tree became visible and the child's window object was shown.
  EXPECT_TRUE(Flags(child) & UI_SWIN_VISIBLE);
  EXPECT_EQ(child->show_calls, 1);
  EXPECT_EQ(Active(), top);
  FakeWin stranger{};
  ui_event show = {};
  show.code = UI_EVENT_WIN_SHOW;
  show.target = &stranger.obj;
  EXPECT_EQ(ui_wintree_show(&show), -1);
  EXPECT_EQ(Move(&stranger, 1, 1), -1);
}

TEST_F(WinTree, ModalChildBlocksItsTreeOnly) {
  FakeWin* back = Make("back", {0, 0, 100, 100});
  FakeWin* t1 = Make("t1", {0, 0, 60, 60});
  FakeWin* c1 = Make("c1", {0, 0, 30, 30}, t1);
  FakeWin* c2 = Make("c2", {30, 30, 60, 60}, t1);
  FakeWin* g = Make("g", {5, 5, 15, 15}, c1);
  FakeWin* front = Make("front", {50, 50, 70, 70});
  for (FakeWin* w : {back, t1, front}) ASSERT_EQ(Op(UI_EVENT_WIN_SHOW, w), 0);

  // A modal top-level window blocks nothing.
  EXPECT_EQ(Op(UI_EVENT_WIN_MODAL_ENTER, back), 0);
  for (FakeWin* w : wins_) EXPECT_FALSE(Flags(w) & UI_SWIN_BLOCKED) << w->title;

  EXPECT_EQ(Op(UI_EVENT_WIN_MODAL_ENTER, g), 0);
  for (FakeWin* w : {t1, c1, c2}) EXPECT_TRUE(Flags(w) & UI_SWIN_BLOCKED) << w->title;
  for (FakeWin* w : {g, back, front}) EXPECT_FALSE(Flags(w) & UI_SWIN_BLOCKED) << w->title;
  EXPECT_TRUE(Flags(g) & UI_SWIN_MODAL);

  // Hit tests through the blocked tree.
  struct {
    int x, y;
    FakeWin* want;
  } hits[] = {
      {10, 10, g},         // the modal window itself
      {20, 20, nullptr},   // its blocked parent
      {40, 40, nullptr},   // a blocked sibling of the parent
      {55, 55, front},     // a window in front of the blocked tree
      {90, 90, nullptr},   // behind the blocked tree: the search ended there
      {100, 50, nullptr},  // outside every window (right edge excluded)
  };
  for (auto h : hits) EXPECT_EQ(At(h.x, h.y), h.want) << h.x << "," << h.y;
  // Without the blocking rule the parent is found.
  EXPECT_EQ(reinterpret_cast<FakeWin*>(ui_wintree_window_at(20, 20, 0)->window), c1);

  // Hiding the modal window lifts every block.
  EXPECT_EQ(Op(UI_EVENT_WIN_HIDE, g), 0);
  for (FakeWin* w : wins_) EXPECT_FALSE(Flags(w) & UI_SWIN_BLOCKED) << w->title;
  EXPECT_FALSE(Flags(g) & UI_SWIN_MODAL);
  EXPECT_EQ(At(20, 20), c1);
}

TEST_F(WinTree, HidingTheActiveWindowActivatesTheNextOfItsClass) {
  FakeWin* passive = Make("passive", {0, 0, 10, 10}, nullptr, UI_WIN_STYLE_NO_ACTIVATE);
  FakeWin* a = Make("a", {0, 0, 40, 40});
  FakeWin* a_child = Make("a_child", {0, 0, 10, 10}, a);
  FakeWin* top = Make("top", {0, 0, 10, 10}, nullptr, UI_WIN_STYLE_TOPMOST);
  FakeWin* b = Make("b", {50, 50, 90, 90});
  for (FakeWin* w : {passive, a, top, b}) ASSERT_EQ(Op(UI_EVENT_WIN_SHOW, w), 0);
  EXPECT_EQ(Active(), b);
  EXPECT_FALSE(Flags(passive) & UI_SWIN_ACTIVE);

  g_posted.clear();
  EXPECT_EQ(Op(UI_EVENT_WIN_HIDE, b), 0);
  // The front-most visible leaf of the next window of the normal class; the
  // hidden one gets no deactivation.
  EXPECT_EQ(Active(), a_child);
  EXPECT_EQ(Got(UI_EVENT_WIN_ACTIVATE), "a_child");
  EXPECT_EQ(Got(UI_EVENT_WIN_DEACTIVATE), "");
  EXPECT_FALSE(Flags(b) & (UI_SWIN_ACTIVE | UI_SWIN_VISIBLE));
  EXPECT_EQ(b->shown, 0);
  // The top-most window stays in front of the normal ones.
  EXPECT_EQ(At(5, 5), top);

  // Raising the already active window does nothing, even when covered.
  g_posted.clear();
  EXPECT_EQ(ui_wintree_bring_to_front(ui_wintree_find(&a_child->obj)), 0);
  EXPECT_TRUE(g_posted.empty());
  // A hidden record cannot be raised.
  EXPECT_EQ(ui_wintree_bring_to_front(ui_wintree_find(&b->obj)), -1);

  EXPECT_EQ(Op(UI_EVENT_WIN_HIDE, a_child), 0);
  EXPECT_EQ(Active(), a);
  // Next in the class is a window that is never activated: none is active.
  EXPECT_EQ(Op(UI_EVENT_WIN_HIDE, a), 0);
  EXPECT_EQ(Active(), nullptr);
}

TEST_F(WinTree, BottomClassStaysBehindTheNormalOnes) {
  FakeWin* n1 = Make("n1", {0, 0, 50, 50});
  FakeWin* b1 = Make("b1", {0, 0, 50, 50}, nullptr, UI_WIN_STYLE_BOTTOM);
  FakeWin* b2 = Make("b2", {0, 0, 50, 50}, nullptr, UI_WIN_STYLE_BOTTOM);
  FakeWin* t = Make("t", {0, 0, 50, 50}, nullptr, UI_WIN_STYLE_TOPMOST);
  FakeWin* n2 = Make("n2", {0, 0, 50, 50});
  Make("h", {0, 0, 50, 50});  // hidden: stays last
  for (FakeWin* w : {n1, b1, b2, t}) ASSERT_EQ(Op(UI_EVENT_WIN_SHOW, w), 0);
  // A bottom window shown goes in front of the other bottom windows only.
  EXPECT_EQ(Order(), "t n1 b2 b1 n2 h");
  ASSERT_EQ(Op(UI_EVENT_WIN_SHOW, n2), 0);
  EXPECT_EQ(Order(), "t n2 n1 b2 b1 h");
  struct {
    FakeWin* raised;
    const char* order;
    const char* painted;
  } steps[] = {
      {b1, "t n2 n1 b1 b2 h", "b1"},  // in front of the first bottom window
      {b1, "t n2 n1 b1 b2 h", ""},    // active already: nothing
      {b2, "t n2 n1 b2 b1 h", "b2"},
      {n1, "t n1 n2 b2 b1 h", "n1"},  // a normal one: behind the top-most only
  };
  for (auto s : steps) {
    g_posted.clear();
    ASSERT_EQ(ui_wintree_bring_to_front(ui_wintree_find(&s.raised->obj)), 0);
    EXPECT_EQ(Order(), s.order) << s.raised->title;
    EXPECT_EQ(Got(UI_EVENT_PAINT), s.painted) << s.raised->title;
    EXPECT_EQ(Active(), s.raised);
  }
  // The bottom windows see nothing that a normal window covers.
  EXPECT_FALSE(Sees(b2, 10, 10));
  EXPECT_TRUE(Sees(t, 10, 10));
}

TEST_F(WinTree, SetRectMovesTheFrameAndRepaintsBothPlaces) {
  FakeWin* under = Make("under", {0, 0, 100, 100});
  FakeWin* left = Make("left", {0, 0, 15, 15});        // overlaps the old frame only
  FakeWin* between = Make("between", {45, 10, 55, 20});  // inside the union's bounds only
  FakeWin* far = Make("far", {80, 80, 90, 90});
  FakeWin* w = Make("w", {10, 10, 30, 30});
  for (FakeWin* f : {under, left, between, far, w}) ASSERT_EQ(Op(UI_EVENT_WIN_SHOW, f), 0);
  g_posted.clear();
  const ui_rect to = {40, 40, 60, 60};
  ui_wintree_set_rect(&w->obj, &to);
  EXPECT_EQ(Str16(ui_wintree_find(&w->obj)->rect), "(40,40)-(60,60)");
  // Back to front, everything the bounds of old and new frame touch.
  EXPECT_EQ(Got(UI_EVENT_PAINT), "under left between w");
  EXPECT_EQ(Got(UI_EVENT_WIN_CLIP), "w far between left under");
  EXPECT_TRUE(Sees(under, 20, 20));  // the old place is uncovered
  EXPECT_FALSE(Sees(under, 50, 50));
  EXPECT_TRUE(Sees(w, 50, 50));

  // Hidden or unknown windows: nothing changes, nothing is posted.
  ASSERT_EQ(Op(UI_EVENT_WIN_HIDE, w), 0);
  g_posted.clear();
  const ui_rect back = {10, 10, 30, 30};
  ui_wintree_set_rect(&w->obj, &back);
  FakeWin stranger{};
  ui_wintree_set_rect(&stranger.obj, &back);
  EXPECT_EQ(Str16(ui_wintree_find(&w->obj)->rect), "(40,40)-(60,60)");
  EXPECT_TRUE(g_posted.empty());
}

TEST_F(WinTree, PaintAfterOverlappingAndDisjointMoves) {
  FakeWin* under = Make("under", {0, 0, 100, 100});
  FakeWin* w = Make("w", {10, 10, 30, 30});
  ASSERT_EQ(Op(UI_EVENT_WIN_SHOW, under), 0);
  ASSERT_EQ(Op(UI_EVENT_WIN_SHOW, w), 0);

  g_posted.clear();
  ASSERT_EQ(Move(w, 20, 20), 0);  // overlaps its old place
  EXPECT_EQ(Got(UI_EVENT_PAINT), "under w");  // back to front, by the old rectangle
  EXPECT_EQ(Str16(ui_wintree_find(&w->obj)->rect), "(20,20)-(40,40)");

  g_posted.clear();
  ASSERT_EQ(Move(w, 60, 60), 0);  // a disjoint place
  // The old place only holds "under"; the moved window is painted as well.
  EXPECT_EQ(Got(UI_EVENT_PAINT), "under w");
  EXPECT_EQ(Got(UI_EVENT_WIN_CLIP), "w under");

  // A hidden window does not move.
  ASSERT_EQ(Op(UI_EVENT_WIN_HIDE, w), 0);
  EXPECT_EQ(Move(w, 5, 5), -1);
}

TEST_F(WinTree, StepsOnAnotherOwnersWindowsArePostedToIt) {
  FakeWin* top = Make("top", {0, 0, 50, 50});
  FakeWin* theirs = Make("theirs", {0, 0, 10, 10}, top, 0, &g_app_b);
  g_posted.clear();
  ASSERT_EQ(Op(UI_EVENT_WIN_SHOW, top, &g_app_a), 0);
  // top's owner waits for the reply: its object is shown at once; the child
  // of another application is shown on that application's thread.
  EXPECT_EQ(top->show_calls, 1);
  EXPECT_EQ(theirs->show_calls, 0);
  ASSERT_EQ(Got(UI_EVENT_CALL), "theirs");
  auto call = std::find_if(g_posted.begin(), g_posted.end(), [](const Posted& p) { return p.code == UI_EVENT_CALL; });
  EXPECT_EQ(call->app, &g_app_b);
  EXPECT_EQ(call->user, UI_EVENT_SHOW);

  g_posted.clear();
  ASSERT_EQ(Op(UI_EVENT_WIN_HIDE, top, &g_app_a), 0);
  EXPECT_EQ(top->shown, 0);
  EXPECT_EQ(Got(UI_EVENT_CALL), "theirs");
}

TEST_F(WinTree, VisibleRegionsMatchABitmap) {
  std::mt19937 rng(11);
  auto rect = [&] {
    int x = static_cast<int>(rng() % 110) - 10, y = static_cast<int>(rng() % 110) - 10;
    return ui_rect{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(x + 5 + rng() % 50),
                   static_cast<int16_t>(y + 5 + rng() % 50)};
  };
  // The test's own model of the screen: the frames and the front-to-back
  // order of the top-level windows, kept by the test as it raises and moves
  // them (each show or raise puts a window in front; a moved window keeps
  // its place and size, its child its frame).
  std::vector<FakeWin*> tops;  // front first
  std::vector<ui_rect> frames;  // by creation index
  static const char* const kTitles[] = {"w0", "w1", "w2", "w3", "w4"};
  for (const char* title : kTitles) {
    frames.push_back(rect());
    FakeWin* w = Make(title, frames.back());
    ASSERT_EQ(Op(UI_EVENT_WIN_SHOW, w), 0);
    tops.insert(tops.begin(), w);
  }
  std::vector<FakeWin*> created(tops.rbegin(), tops.rend());
  FakeWin* parent = created[2];
  const ui_rect child_frame = rect();
  FakeWin* child = Make("child", child_frame, parent);
  ASSERT_EQ(Op(UI_EVENT_WIN_SHOW, child), 0);
  auto to_front = [&](FakeWin* w) {
    tops.erase(std::find(tops.begin(), tops.end(), w));
    tops.insert(tops.begin(), w);
  };
  to_front(parent);  // showing the child raised its top-level window
  auto frame_of = [&](FakeWin* w) {
    return frames[std::find(created.begin(), created.end(), w) - created.begin()];
  };
  auto inside = [](const ui_rect& r, int x, int y) { return x >= r.x1 && x < r.x2 && y >= r.y1 && y < r.y2; };
  // The owner of a pixel: the first window containing it in front-to-back
  // order, a child in front of its parent; none off the screen.
  auto owner = [&](int x, int y) -> FakeWin* {
    if (x < 0 || y < 0 || x >= 100 || y >= 100) return nullptr;
    for (FakeWin* t : tops) {
      if (t == parent && inside(child_frame, x, y)) return child;
      if (inside(frame_of(t), x, y)) return t;
    }
    return nullptr;
  };

  for (int round = 0; round < 40; round++) {
    // Raise or move one window, then compare every visible region with the
    // model's owner of each pixel.
    FakeWin* w = created[rng() % created.size()];
    if (rng() % 2) {
      ui_server_window* r = ui_wintree_find(&w->obj);
      r->flags &= ~UI_SWIN_ACTIVE;
      ASSERT_EQ(ui_wintree_bring_to_front(r), 0);
      to_front(w);
    } else {
      ui_rect to = rect();
      ASSERT_EQ(Move(w, to.x1, to.y1), 0);
      ui_rect& f = frames[std::find(created.begin(), created.end(), w) - created.begin()];
      f = {to.x1, to.y1, static_cast<int16_t>(to.x1 + f.x2 - f.x1), static_cast<int16_t>(to.y1 + f.y2 - f.y1)};
    }
    for (FakeWin* f : wins_) {
      ui_region vis;
      ui_region_init(&vis);
      ASSERT_EQ(ui_wintree_copy_visible(&f->obj, &vis), 0) << f->title << " round " << round;
      for (int y = -10; y < 110; y++) {
        for (int x = -10; x < 110; x++) {
          ui_rect box;
          bool in_region = ui_region_contains_point(&vis, x, y, &box) == 0;
          ASSERT_EQ(in_region, owner(x, y) == f) << "round " << round << " " << f->title << " at " << x << "," << y;
        }
      }
      ui_region_fini(&vis);
    }
  }
}

TEST_F(WinTree, DumpShowsStateAndChildren) {
  FakeWin* t = Make("t", {0, 0, 50, 50});
  FakeWin* c = Make("c", {0, 0, 10, 10}, t);
  Make("h", {0, 0, 10, 10});
  ASSERT_EQ(Op(UI_EVENT_WIN_SHOW, t), 0);
  ASSERT_EQ(Op(UI_EVENT_WIN_MODAL_ENTER, c), 0);
  std::string out = CaptureOut([] { ui_wintree_dump(); });
  EXPECT_NE(out.find(":t,0xd,Sm(0x"), std::string::npos) << out;
  EXPECT_NE(out.find(":c,0x104,SM)\n"), std::string::npos) << out;
  EXPECT_NE(out.find(":h,0x0,H \n"), std::string::npos) << out;
}
