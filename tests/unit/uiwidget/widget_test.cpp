// Widgets and containers without the UI server: geometry, show and paint,
// focus, the tree links, and clip regions against a bitmap oracle.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ui/ui_fixture.h"
#include "ui/ui_label.h"
#include "ui/ui_win.h"

namespace {

// Records the codes a widget's handler receives, then does the default.
std::vector<std::pair<ui_widget*, int>> g_got;
// Logs the widget and event code, then forwards to the container or plain widget default handler,
// chosen by class. Without the forwarding, show on a container would not reach its children, and
// the show test expects box, then a, then b.
int Recording(ui_object* obj, ui_event* ev, void* extra) {
  ui_widget* w = reinterpret_cast<ui_widget*>(obj);
  g_got.push_back({w, ev->code});
  return ui_widget_is_a(w, &_ui_container) ? ui_container_event_handler(obj, ev, extra)
                                            : ui_widget_event_handler(obj, ev, extra);
}

// Each test gets a standalone 100x100 window that has already been shown, so widgets added later
// hang under a visible top level.
class Widgets : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    g_got.clear();
    // A window object of its own: no server, no application.
    win_ = static_cast<ui_win*>(ui_widget_create(&_ui_win));
    ASSERT_NE(win_, nullptr);
    const ui_rect screen = {0, 0, 100, 100};
    ui_widget_set_extent(win_, &screen);
    // The window's visible region is set to the whole screen so that clip computation has an area
    // to cut from.
    ui_region_reset(&win_->visible, &screen);
    ui_widget_onshow(win_);
  }
  void TearDown() override {
    ui_widget_destroy(win_);
    UiTest::TearDown();
  }
  // The widget is added before its extent is set, so extents are absolute screen coordinates and
  // are not relative to the parent.
  ui_widget* Add(ui_container* to, ui_rect r, const ui_class* klass = &_ui_widget) {
    ui_widget* w = ui_widget_create(klass);
    ui_container_add(to, w);
    ui_widget_set_extent(w, &r);
    return w;
  }
  ui_win* win_ = nullptr;
};

// set_geometry takes x, y, width and height, so the extent is {10,20,110,70}. get_rect shifts that
// extent to the origin, and the point (15,25) becomes client (5,5).
TEST_F(Widgets, RectIsTheExtentAtTheOrigin) {
  ui_widget* w = ui_widget_create(&_ui_widget);
  ui_widget_set_geometry(w, 10, 20, 100, 50);
  ui_rect r;
  ui_widget_get_rect(w, &r);
  EXPECT_EQ(std::vector<int>({r.x1, r.y1, r.x2, r.y2}), std::vector<int>({0, 0, 100, 50}));
  EXPECT_EQ(w->hint_width, 100);
  EXPECT_EQ(w->hint_height, 50);
  ui_point p = {15, 25};
  ui_widget_point_to_client(w, &p);
  EXPECT_EQ(p.x, 5);
  EXPECT_EQ(p.y, 5);
  // A null output rect is accepted and nothing is written.
  ui_widget_get_rect(w, nullptr);  // nothing
  ui_widget_destroy(w);
}

TEST_F(Widgets, ContainerExtentMovesEveryDescendant) {
  ui_container* outer = static_cast<ui_container*>(Add(win_, {10, 10, 90, 90}, &_ui_container));
  ui_container* inner = static_cast<ui_container*>(Add(outer, {20, 20, 60, 60}, &_ui_container));
  ui_widget* leaf = Add(inner, {30, 30, 40, 40});
  // Outer moves by (+5,-5), from (10,10) to (15,5). Each descendant shifts by the same delta, so
  // inner {20,20,60,60} becomes {25,15,65,55} and leaf {30,30,40,40} becomes {35,25,45,35}.
  const ui_rect moved = {15, 5, 95, 85};
  ui_widget_set_extent(outer, &moved);
  EXPECT_EQ(std::vector<int>({inner->extent.x1, inner->extent.y1, inner->extent.x2, inner->extent.y2}),
            std::vector<int>({25, 15, 65, 55}));
  EXPECT_EQ(std::vector<int>({leaf->extent.x1, leaf->extent.y1, leaf->extent.x2, leaf->extent.y2}),
            std::vector<int>({35, 25, 45, 35}));
}

// Show on a container reaches the container first, then its children in add order. A repeated
// show, a paint of a NO_PAINT widget and a second hide each produce no event.
TEST_F(Widgets, ShowHideAndPaintReachTheHandlerOnlyWhenTheyChangeSomething) {
  ui_container* box = static_cast<ui_container*>(Add(win_, {0, 0, 50, 50}, &_ui_container));
  ui_widget* a = Add(box, {0, 0, 10, 10});
  ui_widget* b = Add(box, {10, 0, 20, 10});
  for (ui_widget* w : {static_cast<ui_widget*>(box), a, b}) ui_object_set_event_handler(&w->obj, Recording);
  ui_widget_show(box);
  EXPECT_TRUE(a->state & UI_WIDGET_VISIBLE);
  EXPECT_TRUE(b->state & UI_WIDGET_VISIBLE);
  std::vector<std::pair<ui_widget*, int>> expect = {{box, UI_EVENT_SHOW}, {a, UI_EVENT_SHOW}, {b, UI_EVENT_SHOW}};
  EXPECT_EQ(g_got, expect);
  g_got.clear();
  ui_widget_show(a);  // visible already
  EXPECT_TRUE(g_got.empty());
  b->state |= UI_WIDGET_NO_PAINT;
  ui_widget_paint(b);
  EXPECT_TRUE(g_got.empty());
  ui_widget_hide(a);
  ui_widget_hide(a);
  expect = {{a, UI_EVENT_HIDE}};
  EXPECT_EQ(g_got, expect);
}

// Focus follows pointer motion onto a focusable widget. The callbacks tell a from b by extent.x1,
// which is 0 for a and 10 for b.
TEST_F(Widgets, PointerFocusCallsFocusOutBeforeFocusIn) {
  static std::vector<std::string> order;
  order.clear();
  ui_widget* a = Add(win_, {0, 0, 10, 10});
  ui_widget* b = Add(win_, {10, 0, 20, 10});
  for (ui_widget* w : {a, b}) {
    w->state |= UI_WIDGET_FOCUSABLE;
    ui_widget_set_onfocusin(w, [](ui_widget* w, ui_event*, void*) {
      order.push_back(std::string("in ") + (w->extent.x1 == 0 ? "a" : "b"));
      return 0;
    });
    ui_widget_set_onfocusout(w, [](ui_widget* w, ui_event*, void*) {
      order.push_back(std::string("out ") + (w->extent.x1 == 0 ? "a" : "b"));
      return 0;
    });
  }
  // Zero-initialised, so every field other than the code and position is 0.
  ui_event_pointer ev = {};
  ev.hdr.code = UI_EVENT_POINTER_MOTION;
  ev.x = 5;
  ev.y = 5;
  ui_container_dispatch_pointer(win_, &ev.hdr);
  ev.x = 15;
  ui_container_dispatch_pointer(win_, &ev.hdr);
  EXPECT_EQ(order, (std::vector<std::string>{"in a", "out a", "in b"}));
  EXPECT_EQ(win_->focus, b);
  EXPECT_FALSE(a->state & UI_WIDGET_FOCUSED);
  // Disabled or not focusable: nothing changes.
  a->state |= UI_WIDGET_DISABLED;
  ui_widget_set_focus(a);
  ui_widget* plain = Add(win_, {0, 20, 10, 30});
  ui_widget_set_focus(plain);
  EXPECT_EQ(win_->focus, b);
  EXPECT_EQ(order.size(), 3u);
}

TEST_F(Widgets, RemovedOrDestroyedWidgetsLeaveNoFocusOrCaptureBehind) {
  ui_container* box = static_cast<ui_container*>(Add(win_, {0, 0, 50, 50}, &_ui_container));
  ui_widget* w = Add(box, {0, 0, 10, 10});
  w->state |= UI_WIDGET_FOCUSABLE | UI_WIDGET_VISIBLE;
  box->state |= UI_WIDGET_VISIBLE;
  ui_widget_set_focus(w);
  win_->capture = w;
  // Removing the box clears the window's focus and capture, both of which point into the removed
  // subtree. It also unlinks the box's parent and top level and drops w's FOCUSED flag.
  ui_container_remove(win_, box);
  EXPECT_EQ(win_->focus, nullptr);
  EXPECT_EQ(win_->capture, nullptr);
  EXPECT_EQ(box->parent, nullptr);
  EXPECT_EQ(box->toplevel, nullptr);
  EXPECT_FALSE(w->state & UI_WIDGET_FOCUSED);
  ui_container_add(win_, box);
  ui_widget_set_focus(w);
  win_->capture = w;
  ui_widget_destroy(box);  // unlinked from the window by its destructor
  EXPECT_EQ(win_->focus, nullptr);
  EXPECT_EQ(win_->capture, nullptr);
  // Destroying the box leaves the window with no children.
  EXPECT_EQ(win_->first, nullptr);
  // A key with no focus widget is not handled.
  ui_event_key key = {};
  key.hdr.code = UI_EVENT_KEY;
  // A key event returns 0 when no focus widget exists to take it.
  EXPECT_EQ(ui_object_handle_event(&win_->obj, &key.hdr), 0);
}

TEST_F(Widgets, TreeLinksAndTheRepairedTopLevel) {
  ui_widget* a = Add(win_, {0, 0, 1, 1});
  ui_widget* b = Add(win_, {0, 0, 1, 1});
  ui_widget* c = Add(win_, {0, 0, 1, 1});
  // Sibling links follow add order, and the ends of the list are null.
  EXPECT_EQ(ui_widget_next_sibling(a), b);
  EXPECT_EQ(ui_widget_prev_sibling(c), b);
  EXPECT_EQ(ui_widget_prev_sibling(a), nullptr);
  EXPECT_EQ(ui_widget_next_sibling(c), nullptr);
  EXPECT_EQ(b->toplevel, win_);  // handed down by the add
  // Outside a window nobody hands it down: the repair takes the root.
  ui_container* root = ui_container_create();
  ui_container* mid = ui_container_create();
  ui_widget* leaf = ui_widget_create(&_ui_widget);
  ui_container_add(root, mid);
  ui_container_add(mid, leaf);
  // get_toplevel prints its warning on the first call and stores the root it finds. The second
  // call finds the stored value and prints nothing.
  std::string out = CaptureOut([&] { EXPECT_EQ(static_cast<ui_widget*>(ui_widget_get_toplevel(leaf)), root); });
  EXPECT_EQ(out, "widget->toplevel not properly set\n");
  EXPECT_EQ(CaptureOut([&] { ui_widget_get_toplevel(leaf); }), "");
  // The repaired top level is no window: destroying treats it as none.
  ui_container_destroy(root);
  ui_win_set_title(win_, "Main");
  // The dump prints the class name, a title for windows only, and the extent corners.
  EXPECT_EQ(CaptureOut([&] { ui_widget_dump(win_); }), "widget type: win :Main extent(0, 0) - (100, 100)\n");
  EXPECT_EQ(CaptureOut([&] { ui_widget_dump(a); }), "widget type: widget extent(0, 0) - (1, 1)\n");
}

TEST_F(Widgets, ColoursComeFromTheNearestOpaqueAncestor) {
  win_->attr.background = 0xff112233;
  ui_container* glass = static_cast<ui_container*>(Add(win_, {0, 0, 50, 50}, &_ui_container));
  glass->state |= UI_WIDGET_TRANSPARENT;
  glass->attr.background = 0xff445566;
  ui_widget* w = Add(glass, {0, 0, 10, 10});
  // glass is transparent, so its own background is skipped: both w and glass resolve to the
  // window's 0xff112233. The lookup leaves w's own attribute at its default.
  EXPECT_EQ(ui_widget_get_background(w), 0xff112233u);
  EXPECT_EQ(ui_widget_get_background(glass), 0xff112233u);
  EXPECT_EQ(ui_widget_get_foreground(win_), default_foreground);
  EXPECT_EQ(win_->attr.background, 0xff112233u);
  EXPECT_EQ(w->attr.background, default_background);
}

// Clip regions: the rule as a bitmap.  Each visible widget may draw its
// extent inside what its parent still owns when its turn comes; an opaque
// widget then takes its extent out of its nearest opaque container above.
struct Node {
  // Rectangle in window coordinates, the same absolute form that Add uses.
  ui_rect r;
  bool transparent;
  // Parent index into nodes. Parents come before their children, so w[parent] already exists when
  // the child is added.
  int parent;  // index, -1 for the window
};
using Bitmap = std::vector<std::vector<bool>>;

TEST_F(Widgets, ClipRegionsOfOverlappingChildrenMatchABitmapOracle) {
  const std::vector<Node> nodes = {
      {{5, 5, 60, 60}, false, -1},     // 0 container
      {{10, 10, 40, 40}, false, 0},    // 1 in it
      {{30, 30, 55, 50}, false, 0},    // 2 overlaps 1
      {{20, 45, 70, 80}, true, 0},     // 3 transparent container, beyond its parent
      {{25, 50, 35, 58}, false, 3},    // 4 in the transparent one: cuts container 0
      {{50, 10, 95, 30}, false, -1},   // 5 overlaps container 0
  };
  std::vector<ui_widget*> w;
  for (const Node& n : nodes) {
    ui_container* parent = n.parent < 0 ? static_cast<ui_container*>(win_) : static_cast<ui_container*>(w[n.parent]);
    w.push_back(Add(parent, n.r, &_ui_container));
    if (n.transparent) w.back()->state |= UI_WIDGET_TRANSPARENT;
  }
  for (ui_widget* x : w) ui_widget_onshow(x);
  // Clips are recomputed once, after every node has been shown.
  ui_win_update_clip(win_);

  // The oracle.
  auto in = [](const ui_rect& r, int x, int y) { return r.x1 <= x && x < r.x2 && r.y1 <= y && y < r.y2; };
  Bitmap none(100, std::vector<bool>(100, false));
  std::vector<Bitmap> clip(nodes.size(), none);
  Bitmap win_clip(100, std::vector<bool>(100, true));
  // Maps the parent index -1 to the window's own bitmap.
  std::function<Bitmap&(int)> clip_of = [&](int i) -> Bitmap& { return i < 0 ? win_clip : clip[i]; };
  // Climbs past transparent parents. For node 4, parent 3 is transparent, so the owner is
  // container 0; for node 1 the owner is 0 directly.
  auto opaque_owner = [&](int i) {
    int p = nodes[i].parent;
    while (p >= 0 && nodes[p].transparent) p = nodes[p].parent;
    return p;
  };
  // Walks siblings in add order and recurses depth-first. Earlier siblings win overlaps: node 2
  // gets only what 0 still owns after node 1 took {10,10,40,40}, so their overlap (30..39, 30..39)
  // belongs to node 1 alone.
  std::function<void(int)> walk = [&](int parent) {
    for (size_t i = 0; i < nodes.size(); ++i) {
      if (nodes[i].parent != parent) continue;
      for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) clip[i][y][x] = in(nodes[i].r, x, y) && clip_of(parent)[y][x];
      // Traced at (30,55): the point lies in node 3's clip and in node 4's rect, so node 4 gets
      // it. Node 4 then removes it from container 0, while transparent node 3 keeps it. Node 5,
      // processed after node 0 under the window, loses all of its overlap with node 0.
      if (!nodes[i].transparent) {
        Bitmap& owner = clip_of(opaque_owner(static_cast<int>(i)));
        for (int y = 0; y < 100; ++y)
          for (int x = 0; x < 100; ++x)
            if (in(nodes[i].r, x, y)) owner[y][x] = false;
      }
      walk(static_cast<int>(i));
    }
  };
  walk(-1);

  ui_rect box;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) {
      // contains_point returns 0 for a point inside the region. ASSERT stops the scan at the first
      // pixel that disagrees with the oracle.
      ASSERT_EQ(ui_region_contains_point(&win_->clip, x, y, &box) == 0, win_clip[y][x]) << "window " << x << "," << y;
      for (size_t i = 0; i < nodes.size(); ++i)
        ASSERT_EQ(ui_region_contains_point(&w[i]->clip, x, y, &box) == 0, clip[i][y][x]) << i << ": " << x << "," << y;
    }
  // Hiding a widget gives its area back to its opaque owner.
  ui_widget_hide(w[1]);
  // (15,15) lies in node 1 but not in node 2. Once node 1 is hidden, container 0's clip owns that
  // pixel again.
  EXPECT_EQ(ui_region_contains_point(&w[0]->clip, 15, 15, &box), 0);
}

TEST_F(Widgets, ContainerTablesOfEvents) {
  ui_container* c = ui_container_create();
  ui_widget* a = ui_widget_create(&_ui_widget);
  ui_widget* b = ui_widget_create(&_ui_widget);
  ui_container_add(c, a);
  ui_container_add(c, b);
  static int answers[2];
  static int calls[2];
  answers[0] = 1;
  answers[1] = 1;
  calls[0] = calls[1] = 0;
  ui_widget_set_onappmessage(a, [](ui_widget*, ui_event*, void*) { return ++calls[0], answers[0]; });
  ui_widget_set_onappmessage(b, [](ui_widget*, ui_event*, void*) { return ++calls[1], answers[1]; });
  ui_event ev = ui_widget_event(UI_EVENT_APP_MESSAGE);
  // offer_event asks the children in order and stops at the first nonzero answer.
  EXPECT_EQ(ui_container_offer_event(c, &ev), 1);  // a answers 1: b is not asked
  EXPECT_EQ(calls[0], 1);
  EXPECT_EQ(calls[1], 0);
  // broadcast asks every child. Here it returns 0 even though both children answer 1.
  EXPECT_EQ(ui_container_broadcast(c, &ev), 0);
  EXPECT_EQ(calls[1], 1);
  // These pairs pin what set_kind stores in kind_class: 7 gives 1, and 3 gives 2.
  ui_widget_set_kind(a, 7);
  EXPECT_EQ(a->kind_class, 1);
  ui_widget_set_kind(a, 3);
  EXPECT_EQ(a->kind_class, 2);
  ui_container_destroy(c);
}

}  // namespace
