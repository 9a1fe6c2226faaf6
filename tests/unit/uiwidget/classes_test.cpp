// The concrete widget classes: layout boxes, notebooks, buttons and the
// close box, and the default look of a framed window.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "golden_png.h"
#include "ui/ui_box.h"
#include "ui/ui_fixture.h"
#include "ui/ui_label.h"
#include "ui/ui_notebook.h"
#include "ui/ui_win.h"
#include "ui/ui_wintitle.h"

namespace {

std::vector<int> Edges(const ui_rect& r) { return {r.x1, r.y1, r.x2, r.y2}; }

class Classes : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    win_ = static_cast<ui_win*>(ui_widget_create(&_ui_win));
    const ui_rect screen = {0, 0, 200, 200};
    ui_widget_set_extent(win_, &screen);
    ui_region_reset(&win_->visible, &screen);
  }
  void TearDown() override {
    ui_widget_destroy(win_);
    UiTest::TearDown();
  }
  ui_widget* Child(ui_container* c, int w, int h, uint32_t layout) {
    ui_widget* x = ui_widget_create(&_ui_widget);
    ui_container_add(c, x);
    ui_widget_set_size(x, w, h);
    x->layout = layout;
    return x;
  }
  ui_win* win_ = nullptr;
};

TEST_F(Classes, BoxLayoutTable) {
  struct Case {
    const char* what;
    int flags;
    std::vector<std::pair<std::pair<int, int>, uint32_t>> children;  // size hint, layout flags
    std::vector<std::vector<int>> extents;
  };
  // Boxes over (10, 20, 110, 120) with spacing 2: 96 pixels across.
  const std::vector<Case> cases = {
      {"vertical", UI_BOX_VERTICAL, {{{30, 10}, 0}, {{40, 20}, 0}}, {{12, 22, 42, 32}, {12, 34, 52, 54}}},
      {"horizontal", 1, {{{30, 10}, 0}, {{40, 20}, 0}}, {{12, 22, 42, 32}, {44, 22, 84, 42}}},
      // total = 2 + (2 + 10) + 2 + 2 = 18: the two stretching share 82.
      {"stretch", UI_BOX_VERTICAL, {{{30, 10}, 0}, {{30, 99}, UI_LAYOUT_STRETCH}, {{30, 0}, UI_LAYOUT_STRETCH}},
       {{12, 22, 42, 32}, {12, 34, 42, 75}, {12, 77, 42, 118}}},
      {"fill", UI_BOX_VERTICAL, {{{30, 10}, UI_LAYOUT_FILL}}, {{12, 22, 108, 32}}},
      {"far", UI_BOX_VERTICAL, {{{30, 10}, UI_LAYOUT_FAR}}, {{78, 22, 108, 32}}},
      // d = 96 - 31 = 65, d / 2 = 32: one pixel wider.
      {"odd centre", UI_BOX_VERTICAL, {{{31, 10}, UI_LAYOUT_VCENTER}}, {{44, 22, 76, 32}}},
      {"centre in a row", 1, {{{30, 11}, UI_LAYOUT_HCENTER}}, {{12, 64, 42, 76}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui_container* box = ui_container_create();
    std::vector<ui_widget*> kids;
    for (const auto& k : c.children) kids.push_back(Child(box, k.first.first, k.first.second, k.second));
    ui_container_set_box(box, ui_box_create(c.flags, 2));
    ui_widget_set_geometry(box, 10, 20, 100, 100);
    for (size_t i = 0; i < kids.size(); ++i) EXPECT_EQ(Edges(kids[i]->extent), c.extents[i]) << i;
    ui_container_destroy(box);  // and its box
  }
}

TEST_F(Classes, NotebookPages) {
  const ui_rect r = {0, 0, 200, 100};
  ui_notebook* nb = ui_notebook_create(&r, UI_NOTEBOOK_TOP);
  ui_widget* a = ui_widget_create(&_ui_widget);
  ui_widget* b = ui_widget_create(&_ui_widget);
  ui_widget* c = ui_widget_create(&_ui_widget);
  ASSERT_EQ(ui_notebook_add_page(nb, "A", a), 0);
  ASSERT_EQ(ui_notebook_add_page(nb, "B", b), 0);
  ASSERT_EQ(ui_notebook_add_page(nb, "C", c), 0);
  ui_widget_show(nb);
  EXPECT_TRUE(a->state & UI_WIDGET_VISIBLE);
  EXPECT_FALSE(b->state & UI_WIDGET_VISIBLE);
  EXPECT_EQ(Edges(b->extent), (std::vector<int>{0, 25, 200, 100}));  // below the tabs
  ui_rect tabs;
  ui_notebook_get_tab_rect(nb, &tabs);
  EXPECT_EQ(Edges(tabs), (std::vector<int>{0, 0, 200, 25}));
  // A press on the second tab chooses it; beyond the last tab nothing.
  ui_event_pointer press = {};
  press.hdr.code = UI_EVENT_POINTER_BUTTON;
  press.buttons = UI_BUTTON_LEFT | UI_BUTTON_PRESSED;
  press.x = 90;
  press.y = 10;
  ui_object_handle_event(&nb->obj, &press.hdr);
  EXPECT_EQ(ui_notebook_get_current_index(nb), 1);
  press.x = 250;
  ui_object_handle_event(&nb->obj, &press.hdr);
  EXPECT_EQ(ui_notebook_get_current_index(nb), 1);
  EXPECT_TRUE(b->state & UI_WIDGET_VISIBLE);
  EXPECT_FALSE(a->state & UI_WIDGET_VISIBLE);
  // Removing a page before the current one keeps the shown page current.
  ui_notebook_remove_page(nb, 0);
  EXPECT_EQ(ui_notebook_get_current_page(nb), b);
  EXPECT_EQ(a->parent, nullptr);
  ui_widget_destroy(a);
  // Removing the current last page makes the previous one current.
  ui_notebook_set_current(nb, 1);
  EXPECT_EQ(ui_notebook_get_current_page(nb), c);
  ui_notebook_remove_page(nb, 1);
  EXPECT_EQ(ui_notebook_get_current_page(nb), b);
  EXPECT_TRUE(b->state & UI_WIDGET_VISIBLE);
  EXPECT_EQ(ui_notebook_page_count(nb), 1);
  EXPECT_EQ(ui_notebook_get_page(nb, 5), nullptr);
  ui_widget_destroy(c);
  ui_notebook_destroy(nb);  // destroys b
}

// A page's saved focus widget that was destroyed, or moved off the page,
// while another page was shown is never focused again: showing the page
// focuses the page itself (a focusable page here), and the window's next key
// reaches a live widget.
TEST_F(Classes, NotebookSavedFocusNeverOutlivesItsWidget) {
  struct Case {
    const char* what;
    bool destroy;  // else moved to the window, out of the page
  };
  for (const Case& c : {Case{"destroyed", true}, Case{"moved off the page", false}}) {
    SCOPED_TRACE(c.what);
    const ui_rect r = {0, 0, 200, 100};
    ui_notebook* nb = ui_notebook_create(&r, UI_NOTEBOOK_TOP);
    ui_container_add(win_, nb);
    ui_container* a = ui_container_create();
    ui_widget* b = ui_widget_create(&_ui_widget);
    ASSERT_EQ(ui_notebook_add_page(nb, "A", a), 0);
    ASSERT_EQ(ui_notebook_add_page(nb, "B", b), 0);
    ui_widget_show(nb);
    a->state |= UI_WIDGET_FOCUSABLE;
    ui_widget* button = Child(a, 40, 20, 0);
    button->state |= UI_WIDGET_FOCUSABLE | UI_WIDGET_VISIBLE;
    ui_widget_set_focus(button);
    ASSERT_EQ(win_->focus, button);
    ui_notebook_set_current(nb, 1);  // A's saved focus is the button
    if (c.destroy) {
      ui_widget_destroy(button);
    } else {
      ui_container_remove(a, button);
      ui_container_add(win_, button);
    }
    ui_notebook_set_current(nb, 0);
    EXPECT_EQ(win_->focus, a);
    ui_event_key key = {};
    key.hdr.code = UI_EVENT_KEY;
    ui_object_handle_event(&win_->obj, &key.hdr);
    // Shown again after the page's own focus: the saved entry stays sound.
    ui_notebook_set_current(nb, 1);
    ui_notebook_set_current(nb, 0);
    EXPECT_EQ(win_->focus, a);
    ui_widget_destroy(nb);  // and its pages
    if (!c.destroy) ui_widget_destroy(button);
  }
}

int g_clicks = 0;
int Clicked(ui_button*, ui_event*) { return ++g_clicks; }

ui_event_pointer Pointer(int x, int y, int buttons) {
  ui_event_pointer p = {};
  p.hdr.code = UI_EVENT_POINTER_BUTTON;
  p.x = static_cast<int16_t>(x);
  p.y = static_cast<int16_t>(y);
  p.buttons = static_cast<uint16_t>(buttons);
  return p;
}

TEST_F(Classes, PushAndToggleButtons) {
  g_clicks = 0;
  ui_button* push = ui_button_create("OK");
  ui_button* toggle = ui_button_create_toggle("T");
  ui_container_add(win_, push);
  ui_container_add(win_, toggle);
  ui_widget_set_geometry(push, 10, 10, 40, 20);
  ui_widget_set_geometry(toggle, 60, 10, 40, 20);
  ui_button_set_onclick(push, Clicked);
  ui_button_set_onclick(toggle, Clicked);
  ui_widget_show(win_);
  const int press = UI_BUTTON_LEFT | UI_BUTTON_PRESSED, release = UI_BUTTON_LEFT | UI_BUTTON_RELEASED;
  struct Step {
    ui_button* b;
    int x, y, buttons;
    bool pressed;
    int clicks;
  };
  const std::vector<Step> steps = {
      {push, 20, 15, press, true, 0},      // press: down, captured
      {push, 20, 15, release, false, 1},   // release while pressed: a click
      {push, 20, 15, press, true, 1},
      {push, 5, 5, release, false, 1},     // released outside: no click
      {toggle, 70, 15, press, false, 1},   // a toggle acts on releases only
      {toggle, 70, 15, release, true, 2},
      {toggle, 70, 15, release, false, 3},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    ui_event_pointer p = Pointer(s.x, s.y, s.buttons);
    ui_object_handle_event(&s.b->obj, &p.hdr);
    EXPECT_EQ((s.b->button_state & UI_BUTTON_STATE_PRESSED) != 0, s.pressed) << i;
    EXPECT_EQ(g_clicks, s.clicks) << i;
    if (i == 0) {
      EXPECT_EQ(win_->capture, push);
    }
  }
  // A release outside is not the button's: the capture stays until a release
  // that it answers.
  EXPECT_EQ(win_->capture, push);
  // Enter on the focused button clicks on release and is still offered up.
  ui_widget_set_focus(push);
  ui_event_key key = {};
  key.hdr.code = UI_EVENT_KEY;
  key.key[1] = 13;
  EXPECT_EQ(ui_object_handle_event(&push->obj, &key.hdr), 0);
  EXPECT_TRUE(push->button_state & UI_BUTTON_STATE_PRESSED);
  key.key[0] = 1;
  EXPECT_EQ(ui_object_handle_event(&push->obj, &key.hdr), 0);
  EXPECT_EQ(g_clicks, 4);
  // A disabled button ignores the pointer.
  push->state |= UI_WIDGET_DISABLED;
  ui_event_pointer p = Pointer(20, 15, press);
  EXPECT_EQ(ui_object_handle_event(&push->obj, &p.hdr), 0);
  EXPECT_FALSE(push->button_state & UI_BUTTON_STATE_PRESSED);
}

TEST_F(Classes, LabelTextChangesRepaintOnlyWhenDifferent) {
  ui_label* label = ui_label_create("ab");
  ASSERT_NE(label, nullptr);
  static int paints;
  paints = 0;
  ui_object_set_event_handler(&label->obj, [](ui_object* o, ui_event* e, void* x) {
    paints += e->code == UI_EVENT_PAINT;
    return ui_label_event_handler(o, e, x);
  });
  ui_label_set_text(label, "ab");
  EXPECT_EQ(paints, 0);
  ui_label_set_text(label, "abc");
  EXPECT_EQ(paints, 1);
  EXPECT_STREQ(ui_label_get_text(label), "abc");
  ui_label_set_text(label, nullptr);
  EXPECT_EQ(ui_label_get_text(label), nullptr);
  ui_label_destroy(label);
}

}  // namespace
