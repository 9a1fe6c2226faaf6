// The class system.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "ui_fixture.h"

namespace {
// Each constructor and destructor below appends its name here, so a test can compare the order in
// which the class system ran them; each test clears it just before the step it checks.
std::vector<std::string> g_calls;

// Widget, Container and Win each begin with their parent's record, so a ui_object* to a Win also
// points at its Container and its Widget, and the reinterpret_casts in the tests read the right
// fields.
struct Widget {
  ui_object obj;
  int widget_field;
};
struct Container {
  Widget widget;
  int children;
};
struct Win {
  Container container;
  int state;
};

// Logs "widget-before-root" instead if the root constructor had not yet marked the object live and
// pointed user at it.
void WidgetCtor(ui_object* o) {
  // The root constructor ran first.
  g_calls.push_back(ui_object_is_live(o) && o->user == o ? "widget" : "widget-before-root");
  reinterpret_cast<Widget*>(o)->widget_field = 1;
}
// The root destructor clears klass, so a null klass here would mean it had already run before this
// leaf-to-root chain reached Widget.
void WidgetDtor(ui_object* o) { g_calls.push_back(o->klass != nullptr ? "~widget" : "~widget-after-root"); }
void ContainerCtor(ui_object*) { g_calls.push_back("container"); }
void ContainerDtor(ui_object*) { g_calls.push_back("~container"); }
void WinCtor(ui_object*) { g_calls.push_back("win"); }
void WinDtor(ui_object*) { g_calls.push_back("~win"); }

// Each entry gives name, parent, constructor, destructor and record size; kLabel and kButton add
// no constructor or destructor, and kBox hangs directly off the root class.
const ui_class kWidget = {"widget", &_ui_object, WidgetCtor, WidgetDtor, sizeof(Widget)};
const ui_class kContainer = {"container", &kWidget, ContainerCtor, ContainerDtor, sizeof(Container)};
const ui_class kWin = {"win", &kContainer, WinCtor, WinDtor, sizeof(Win)};
const ui_class kLabel = {"label", &kWidget, nullptr, nullptr, sizeof(Widget)};
const ui_class kButton = {"button", &kLabel, nullptr, nullptr, sizeof(Widget)};
const ui_class kBox = {"box", &_ui_object, nullptr, nullptr, sizeof(ui_object)};

// Answers 2 with extra data and 5 without, so a test can see whether the optional argument reached
// the handler.
int Answer(ui_object*, ui_event*, void* extra) { return extra ? 2 : 5; }
}  // namespace

TEST(Classes, IsAWalksTheParentChain) {
  struct {
    const ui_class* klass;
    const ui_class* base;
    int want;
  } cases[] = {
      {&kButton, &kWidget, 1}, {&kWidget, &kButton, 0}, {&kWin, &kWin, 1},     {&kWin, &_ui_object, 1},
      {&kBox, &kWidget, 0},    {&kLabel, &kWin, 0},     {nullptr, &kWin, 0},   {&kButton, &kLabel, 1},
  };
  // A class counts as a kind of itself and of each ancestor up to the root class; a null class is
  // a kind of nothing.
  for (auto c : cases) {
    EXPECT_EQ(ui_class_is_a(c.klass, c.base), c.want)
        << ui_class_get_name(c.klass) << " is a " << ui_class_get_name(c.base);
  }
  EXPECT_EQ(ui_class_get_parent(&kButton), &kLabel);
  EXPECT_EQ(ui_class_get_name(nullptr), nullptr);
  EXPECT_EQ(ui_object_class(), &_ui_object);
}

TEST(Classes, ConstructionRunsRootFirstAndDestructionLeafFirst) {
  g_calls.clear();
  // kWin has three classes with constructors in its chain, and they run from kWidget down to kWin.
  ui_object* win = ui_object_create(&kWin);
  ASSERT_NE(win, nullptr);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"widget", "container", "win"}));
  EXPECT_EQ(win->klass, &kWin);
  EXPECT_EQ(win->flags, UI_OBJECT_VALID);
  EXPECT_EQ(win->user, win);
  EXPECT_EQ(reinterpret_cast<Win*>(win)->state, 0);  // the record starts cleared
  EXPECT_EQ(reinterpret_cast<Widget*>(win)->widget_field, 1);

  g_calls.clear();
  // Destructors run the other way, from the leaf back up: kWin, then kContainer, then kWidget.
  ui_object_destroy(win);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"~win", "~container", "~widget"}));
  EXPECT_EQ(ui_object_create(nullptr), nullptr);
}

TEST(Classes, RootDestructorRemovesTheMarkAndStaticObjectsAreLeftAlone) {
  // Zeroed stack memory; klass is set by hand because ui_class_construct runs the constructors
  // over memory it is given and does not allocate.
  Win local = {};
  ui_object* obj = &local.container.widget.obj;
  obj->klass = &kWin;
  ui_class_construct(&kWin, obj);
  EXPECT_TRUE(ui_object_is_live(obj));

  obj->flags |= UI_OBJECT_STATIC;  // memory not owned by the class system
  g_calls.clear();
  ui_object_destroy(obj);  // would free stack memory if it acted
  EXPECT_TRUE(g_calls.empty());
  EXPECT_TRUE(ui_object_is_live(obj));

  // Calling the destructor chain directly bypasses the static guard; the root step clears klass
  // and flags, after which ui_object_is_live reports false.
  ui_class_destruct(&kWin, obj);
  EXPECT_EQ(obj->klass, nullptr);
  EXPECT_EQ(obj->flags, 0u);
  EXPECT_FALSE(ui_object_is_live(obj));
  ui_object_destroy(nullptr);
}

TEST(Classes, InvalidCastIsReportedAndNotStopped) {
  ui_object* label = ui_object_create(&kLabel);
  ui_object* got = nullptr;
  // The check prints the caller's name and line and still hands back the object, so a wrong cast
  // is reported but not blocked.
  std::string out = CaptureOut([&] { got = ui_object_cast_check(label, &kWin, "menu_paint", 42); });
  EXPECT_EQ(got, label);
  EXPECT_EQ(out, "menu_paint[42]: Invalid cast from \"label\" to \"win\"\n");
  out = CaptureOut([&] { got = ui_object_cast_check(label, &kWidget, "menu_paint", 43); });
  EXPECT_EQ(got, label);
  EXPECT_EQ(out, "");
  EXPECT_EQ(ui_object_cast_check(nullptr, &kWin, "f", 1), nullptr);
  ui_object_destroy(label);
}

TEST(Classes, HandlersArePerObject) {
  ui_object* a = ui_object_create(&kBox);
  ui_object* b = ui_object_create(&kBox);
  // With no handler set the call answers 0; the third argument is optional, and leaving it out
  // passes no extra data, as the answer of 5 on the next line shows.
  EXPECT_EQ(ui_object_handle_event(a, nullptr), 0);  // no handler
  EXPECT_EQ(ui_object_set_event_handler(a, Answer), a);
  EXPECT_EQ(ui_object_handle_event(a, nullptr), 5);
  int extra = 0;
  EXPECT_EQ(ui_object_handle_event(a, nullptr, &extra), 2);
  EXPECT_EQ(ui_object_handle_event(b, nullptr), 0);
  EXPECT_EQ(ui_object_default_handler(a, nullptr), 0);
  EXPECT_EQ(ui_object_get_class(a), &kBox);
  EXPECT_EQ(ui_object_set_user_data(b, &extra), b);
  EXPECT_EQ(ui_object_get_user_data(b), &extra);
  ui_object_destroy(a);
  ui_object_destroy(b);
}
