// Devices: the registry, generic devices and "vfb", the graphic device over
// a lower device, the surface device and the display.
#include <gmock/gmock.h>

#include <cstring>
#include <string>
#include <vector>

#include "ui_fixture.h"

using ::testing::HasSubstr;
using Devices = UiTest;

namespace {
// A device whose operations answer what the test sets and record calls.
struct Fake {
  // dev comes first, so the ui_device* handed to the operations can be cast back to the whole Fake
  // by F.
  ui_device dev;
  // What init, open and close answer; the test sets these before each call.
  int init_result = 0, open_result = 0, close_result = 0;
  // How many times each operation has run, compared with the expected counts after the steps.
  int inits = 0, opens = 0, closes = 0;
};
Fake* F(ui_device* d) { return reinterpret_cast<Fake*>(d); }
// Each operation counts its call, then answers the result the test chose; the comma operator
// evaluates both and keeps the last.
int FakeInit(ui_device* d) { return F(d)->inits++, F(d)->init_result; }
int FakeOpen(ui_device* d, int) { return F(d)->opens++, F(d)->open_result; }
int FakeClose(ui_device* d) { return F(d)->closes++, F(d)->close_result; }
// Answers position + size, so a read of 4 bytes at 10 gives 14 and shows the call reached this
// operation.
int FakeRead(ui_device*, int position, void*, int size) { return position + size; }
// Write and control are left empty here; kBareOps has no operation at all.
const ui_device_ops kFakeOps = {FakeInit, FakeOpen, FakeClose, FakeRead, nullptr, nullptr};
const ui_device_ops kBareOps = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
}  // namespace

TEST_F(Devices, OpenAndCloseFollowTheCountAndTheResults) {
  // Each step: 'o' open with mode, 'c' close.  Then the expected result, open
  // flags, count and calls of the operations.
  struct Step {
    char op;
    int mode;
    int result;
    uint16_t open_flags;
    uint8_t count;
  };
  // In the table, open_flags is the mode ORed with 0x08 (mode 3 gives 0x0B, 0x0123 gives 0x012B);
  // the latest open sets it and a successful last close clears it to 0. opens and closes count how
  // often the fake's own operations ran over all steps.
  struct Case {
    const char* name;
    const ui_device_ops* ops;
    int flags;
    int open_result, close_result;
    std::vector<Step> steps;
    int opens, closes;
  } cases[] = {
      {"exclusive twice", &kFakeOps, UI_DEVICE_EXCLUSIVE, 0, 0,
       {{'o', 3, 0, 0x0B, 1}, {'o', 3, UI_DEV_EBUSY, 0x0B, 1}, {'c', 0, 0, 0, 0}}, 1, 1},
      {"shared without open", &kBareOps, 0, 0, 0,
       {{'o', 0x0123, 0, 0x012B, 1}, {'o', 3, 0, 0x000B, 2}, {'c', 0, 0, 0x000B, 1}, {'c', 0, 0, 0, 0}}, 0, 0},
      {"not supported counts as done", &kFakeOps, 0, UI_DEV_ENOTSUP, UI_DEV_ENOTSUP,
       {{'o', 3, UI_DEV_ENOTSUP, 0x0B, 1}, {'c', 0, UI_DEV_ENOTSUP, 0, 0}}, 1, 1},
      {"close at count two", &kFakeOps, 0, 0, 0,
       {{'o', 1, 0, 0x09, 1}, {'o', 2, 0, 0x0A, 2}, {'c', 0, 0, 0x0A, 1}}, 1, 0},
      {"closed device", &kFakeOps, 0, 0, 0, {{'c', 0, -1, 0, 0}}, 0, 0},
      {"failing open", &kFakeOps, 0, -1, 0, {{'o', 3, -1, 0, 0}, {'c', 0, -1, 0, 0}}, 1, 0},
      {"failing close stays open", &kFakeOps, 0, 0, -1, {{'o', 3, 0, 0x0B, 1}, {'c', 0, -1, 0x0B, 0}}, 1, 1},
  };
  // The cases in order: a second open of an exclusive device is refused with UI_DEV_EBUSY without
  // calling open; without operations the count still goes up and down; UI_DEV_ENOTSUP from an
  // operation is passed back yet counted as done; a close at count two only lowers the count;
  // closing a closed device gives -1; a failed open leaves the count at 0, and the later close
  // gives -1 without calling close; a failed close lowers the count but keeps the flags.
  for (const Case& c : cases) {
    Fake fake;
    fake.open_result = c.open_result;
    fake.close_result = c.close_result;
    // Each case registers and unregisters the same name "fake", since the registry refuses a name
    // that is already listed.
    ASSERT_EQ(ui_dev_register(&fake.dev, "fake", UI_DEVICE_TYPE_OTHER, c.ops, c.flags, nullptr), 0) << c.name;
    for (const Step& s : c.steps) {
      int got = s.op == 'o' ? ui_dev_open(&fake.dev, s.mode) : ui_dev_close(&fake.dev);
      EXPECT_EQ(got, s.result) << c.name << " " << s.op;
      EXPECT_EQ(fake.dev.open_flags, s.open_flags) << c.name << " " << s.op;
      EXPECT_EQ(fake.dev.open_count, s.count) << c.name << " " << s.op;
    }
    EXPECT_EQ(fake.opens, c.opens) << c.name;
    EXPECT_EQ(fake.closes, c.closes) << c.name;
    ui_dev_unregister(&fake.dev);
  }
}

TEST_F(Devices, InitRunsOnceAndAFailureKeepsTheDeviceClosed) {
  Fake fake;
  fake.init_result = -5;
  ASSERT_EQ(ui_dev_register(&fake.dev, "LED.COMM", UI_DEVICE_TYPE_OTHER, &kFakeOps, 0, nullptr), 0);
  int got = 0;
  // The init operation runs on the first open; its failure is printed with the device name and
  // code and returned as the open's result.
  std::string out = CaptureOut([&] { got = ui_dev_open(&fake.dev, 3); });
  EXPECT_EQ(got, -5);
  EXPECT_EQ(out, "To initialize device:LED.COMM failed. The error code is -5\n");
  EXPECT_EQ(fake.dev.open_count, 0);
  EXPECT_FALSE(fake.dev.flags & UI_DEVICE_INITIALISED);
  // The failed init did not set UI_DEVICE_INITIALISED, so the next open calls init again; after
  // that success, reopening does not call it, giving two calls in all.
  fake.init_result = 0;
  EXPECT_EQ(ui_dev_open(&fake.dev, 3), 0);
  EXPECT_EQ(ui_dev_close(&fake.dev), 0);
  EXPECT_EQ(ui_dev_open(&fake.dev, 3), 0);
  EXPECT_EQ(fake.inits, 2);  // the failed one and the first success
  EXPECT_TRUE(fake.dev.flags & UI_DEVICE_INITIALISED);
  // Read and write need an open device and the operation.
  char buf[4];
  // The read reaches FakeRead, which answers 10 + 4 = 14; write has no operation and gives 0.
  EXPECT_EQ(ui_dev_read(&fake.dev, 10, buf, 4), 14);
  EXPECT_EQ(ui_dev_write(&fake.dev, 10, buf, 4), 0);
  ui_dev_close(&fake.dev);
  // Once the device is closed the read no longer reaches FakeRead and gives 0.
  EXPECT_EQ(ui_dev_read(&fake.dev, 10, buf, 4), 0);
  ui_dev_unregister(&fake.dev);
}

TEST_F(Devices, RegistryRefusesDuplicatesAndIncompleteDevices) {
  Fake first, second;
  // The last argument becomes dev.user, checked below.
  ASSERT_EQ(ui_dev_register(&first.dev, "RS485.DE", UI_DEVICE_TYPE_OTHER, &kFakeOps, 0, &first), 0);
  // A second device under a registered name is refused, and the first keeps its operations and its
  // place in the registry.
  EXPECT_EQ(ui_dev_register(&second.dev, "RS485.DE", UI_DEVICE_TYPE_OTHER, &kBareOps, 0, nullptr), -1);
  EXPECT_EQ(ui_dev_find("RS485.DE"), &first.dev);
  EXPECT_EQ(first.dev.ops, &kFakeOps);
  EXPECT_EQ(first.dev.user, &first);
  // The header is typed as a device and marked static, the same flag ui_kobject_init gives kernel
  // objects set up in the caller's memory.
  EXPECT_EQ(first.dev.hdr.type, UI_KOBJECT_DEVICE | UI_KOBJECT_STATIC);
  // A null device, a null name and null operations are each refused with -1.
  EXPECT_EQ(ui_dev_register(nullptr, "x", 18, &kFakeOps, 0, nullptr), -1);
  EXPECT_EQ(ui_dev_register(&second.dev, nullptr, 18, &kFakeOps, 0, nullptr), -1);
  EXPECT_EQ(ui_dev_register(&second.dev, "x", 18, nullptr, 0, nullptr), -1);
  // A device whose registration was refused is not listed: unregistering it
  // does nothing, whatever its memory held.
  Fake refused{};
  EXPECT_EQ(ui_dev_register(&refused.dev, "RS485.DE", UI_DEVICE_TYPE_OTHER, &kFakeOps, 0, nullptr), -1);
  // Unregistering a device that is not in the registry does nothing and still answers 0.
  EXPECT_EQ(ui_dev_unregister(&refused.dev), 0);
  Fake never{};
  EXPECT_EQ(ui_dev_unregister(&never.dev), 0);
  EXPECT_EQ(ui_dev_find("RS485.DE"), &first.dev);
  EXPECT_EQ(ui_dev_control(&first.dev, 3, nullptr), 0);  // no control operation
  // The checked form refuses a null device with -1; given a listed device it unregisters it,
  // freeing the name.
  EXPECT_EQ(ui_dev_unregister_checked(nullptr), -1);
  EXPECT_EQ(ui_dev_unregister_checked(&first.dev), 0);
  EXPECT_EQ(ui_dev_find("RS485.DE"), nullptr);
}

TEST_F(Devices, NamesOfSixteenCharactersArePrintedWhole) {
  Fake dev{};
  // Level 5 makes the library print its register, open, close and unregister traces; the level is
  // global, so it is put back to 0 afterwards.
  __ui_print_log = 5;
  std::string out = CaptureOut([&] {
    ASSERT_EQ(ui_dev_register(&dev.dev, "sixteen-chars-ab", UI_DEVICE_TYPE_OTHER, &kFakeOps, 0, nullptr), 0);
    // Set after registering, so the open's init fails and prints the name in its error line as
    // well.
    dev.init_result = 3;
    ui_dev_open(&dev.dev, 3);
    ui_dev_unregister(&dev.dev);
  });
  __ui_print_log = 0;
  // The stored name has no terminator: the bytes after it must not show.
  EXPECT_THAT(out, ::testing::ContainsRegex(UI_PREFIX_RE "device sixteen-chars-ab register\n"));
  EXPECT_THAT(out, HasSubstr("To initialize device:sixteen-chars-ab failed. The error code is 3\n"));
  EXPECT_THAT(out, ::testing::ContainsRegex(UI_PREFIX_RE "device sixteen-chars-ab unregister\n"));
}

TEST_F(Devices, VirtualFrameBufferDevice) {
  // Registers an exclusive device named "vfb" with its own operations.
  ASSERT_EQ(ui_vfb_create(), 0);
  ui_device* vfb = ui_dev_find("vfb");
  ASSERT_NE(vfb, nullptr);
  EXPECT_EQ(vfb->type, UI_DEVICE_TYPE_OTHER);
  EXPECT_EQ(vfb->flags, UI_DEVICE_EXCLUSIVE);
  struct {
    int command;
    int want;
  } cases[] = {{0, 0}, {3, -1}, {6, 0}, {7, 0}, {8, 0}, {9, 0}, {10, -1}, {1, -1}};
  // With a null argument, controls 0 and 6 to 9 succeed and 1, 3 and 10 fail with -1.
  for (auto c : cases) EXPECT_EQ(ui_dev_control(vfb, c.command, nullptr), c.want) << c.command;
  __ui_print_log = 5;
  std::string out = CaptureOut([&] {
    EXPECT_EQ(ui_dev_open(vfb, 3), 0);
    // The device is exclusive, so a second open while the first is held answers UI_DEV_EBUSY.
    EXPECT_EQ(ui_dev_open(vfb, 3), UI_DEV_EBUSY);
    EXPECT_EQ(ui_dev_close(vfb), 0);
  });
  EXPECT_THAT(out, ::testing::ContainsRegex(UI_PREFIX_RE "_vfb_open\n"));
  EXPECT_THAT(out, ::testing::ContainsRegex(UI_PREFIX_RE "device vfb close, result=0\n"));
  __ui_print_log = 0;
  ui_device* again = nullptr;
  // A second device named "vfb" is refused like any duplicate name.
  EXPECT_EQ(ui_dev_create(&again, "vfb", reinterpret_cast<const ui_device_inner_ops*>(&kBareOps)), -1);
  EXPECT_EQ(ui_vfb_destroy(), 0);
  EXPECT_EQ(ui_dev_find("vfb"), nullptr);
}

namespace {
// A lower device that records the commands a graphic device sends it.
std::vector<std::string> g_lower;
void* g_lower_update = nullptr;
int LowerOpen(ui_device*, int mode) {
  g_lower.push_back("open " + std::to_string(mode));
  return 0;
}
int LowerClose(ui_device*) {
  g_lower.push_back("close");
  return 0;
}
// Logs each command, adding the format or the four geometry values where the command carries them,
// keeps the update argument, and fails only the framebuffer request, which leaves the graphic
// device to allocate its own frame.
int LowerControl(ui_device*, int command, void* arg) {
  std::string line = "control " + std::to_string(command);
  if (command == UI_DEV_CTRL_SET_FORMAT) line += " format " + std::to_string(static_cast<ui_display_info*>(arg)->format);
  if (command == UI_DEV_CTRL_SET_GEOMETRY) {
    const int32_t* g = static_cast<const int32_t*>(arg);
    line += " " + std::to_string(g[0]) + "," + std::to_string(g[1]) + "," + std::to_string(g[2]) + "," +
            std::to_string(g[3]);
  }
  if (command == UI_DEV_CTRL_UPDATE) g_lower_update = arg;
  g_lower.push_back(line);
  return command == UI_DEV_CTRL_GET_FRAMEBUFFER ? -1 : 0;
}
// Only open, close and control are given.
const ui_device_inner_ops kLowerOps = {LowerOpen, LowerClose, nullptr, nullptr, LowerControl};
}  // namespace

TEST_F(Devices, GraphicDeviceDrivesItsLowerDevice) {
  ui_device* lower = nullptr;
  ASSERT_EQ(ui_dev_create(&lower, "lower", &kLowerOps), 0);
  ui_device* fb = nullptr;
  // Format 8 is not accepted for a display, as OnlyDisplayFormatsAreAccepted also shows, and
  // "missing" names no registered lower device.
  EXPECT_EQ(ui_graphic_device_create(&fb, "fbl", "lower", 8, 320, 240), -1);  // not a display format
  EXPECT_EQ(ui_graphic_device_create(&fb, "fbl", "missing", 6, 320, 240), -1);
  ASSERT_EQ(ui_graphic_device_create(&fb, "fbl", "lower", 6, 320, 240), 0);
  EXPECT_EQ(fb->type, UI_DEVICE_TYPE_GRAPHIC);
  EXPECT_EQ(ui_graphic_device_get_lower(fb), lower);

  g_lower.clear();
  // Selecting the display sets the lower device's format (control 9, format 6) and geometry
  // (control 8, 0,0,320,240), opens it with mode 3, then sends controls 6 and 10.
  ASSERT_EQ(ui_display_select("fbl"), 0);
  EXPECT_EQ(g_lower, (std::vector<std::string>{"control 9 format 6", "control 8 0,0,320,240", "open 3", "control 6",
                                               "control 10"}));
  ui_display* d = ui_display_get();
  EXPECT_EQ(d->device, fb);
  EXPECT_EQ(d->width, 320);
  // Format 6 is 16 bits, 2 bytes a pixel, so a row of 320 pixels takes 640 bytes.
  EXPECT_EQ(d->stride, 640);
  ASSERT_NE(d->framebuffer, nullptr);  // the lower device has none: allocated
  g_lower.clear();
  ui_rect all = {0, 0, 320, 240};
  EXPECT_EQ(ui_display_update(nullptr, &all), 0);
  // The update hands the display's own frame to the lower device as the argument of its update
  // control.
  EXPECT_EQ(g_lower_update, d->framebuffer);
  g_lower.clear();
  EXPECT_EQ(ui_display_release(), 0);
  // Release sends controls 10 and 7, then closes the lower device, and no display device is left.
  EXPECT_EQ(g_lower, (std::vector<std::string>{"control 10", "control 7", "close"}));
  EXPECT_EQ(ui_display_get_device(), nullptr);
  EXPECT_EQ(ui_display_select("vfb-missing"), -1);

  // Only graphic devices are accepted; lower was made with ui_dev_create and has another type.
  EXPECT_EQ(ui_graphic_device_destroy(lower), -1);  // not a graphic device
  EXPECT_EQ(ui_graphic_device_destroy(fb), 0);
  ui_dev_destroy(lower);
  ui_rect zero = {0, 0, 0, 0};
  // The screen rectangle is global and a later display keeps one set earlier
  // (ScreenRectangleSetEarlierIsKept), so it is zeroed for the tests that follow.
  ui_set_screen_rect(&zero);
}

namespace {
// The overlay surface as the core supplies it.
struct TestSurface {
  // What the surface's create and destroy callbacks answer.
  int create_result = 0, destroy_result = 0;
  int creates = 0, destroys = 0, bitmaps = 0;
  // Copy of the last frame pushed through SurfBitmap.
  std::vector<uint8_t> last;
  size_t frame_bytes = 0;
};
TestSurface g_surface;
int SurfCreate(ui_surface*) { return g_surface.creates++, g_surface.create_result; }
int SurfDestroy(ui_surface*) { return g_surface.destroys++, g_surface.destroy_result; }
// The frame size is width × height × bytes per pixel, for example 720 × 480 × 2 = 691200 bytes for
// format 7, and that many bytes are copied so a test can look at the frame's last byte.
int SurfBitmap(ui_surface* s, int index, void* pixels) {
  EXPECT_EQ(index, 0);
  g_surface.bitmaps++;
  g_surface.frame_bytes = static_cast<size_t>(s->width) * s->height * ui_pixel_format_bytes(s->format);
  const uint8_t* p = static_cast<const uint8_t*>(pixels);
  g_surface.last.assign(p, p + g_surface.frame_bytes);
  return 0;
}
const ui_surface_ops kSurfaceOps = {SurfCreate, SurfDestroy, SurfBitmap};

class SurfaceTest : public UiTest {
 protected:
  // g_surface is global, so each test starts from zeroed counters; the display and the screen
  // rectangle are reset because ui_surface_device_create keeps a rectangle set before it.
  void SetUp() override {
    UiTest::SetUp();
    g_surface = {};
    ui_display_init();
    ui_rect zero = {0, 0, 0, 0};
    ui_set_screen_rect(&zero);
  }
  void TearDown() override {
    // Removes any "fb" a test left; the result is ignored, as the test may already have destroyed
    // it.
    ui_surface_device_destroy();
    ui_rect zero = {0, 0, 0, 0};
    ui_set_screen_rect(&zero);
    UiTest::TearDown();
  }
};
}  // namespace

TEST_F(SurfaceTest, SurfaceDeviceGivesAZeroedFrameOfTheDisplaysSize) {
  // Format 7, 720 by 480, with the callbacks above; format 7 is 16 bits, so the frame is 720 × 480
  // × 2 bytes.
  ui_surface surface = {7, 720, 480, &kSurfaceOps};
  ASSERT_EQ(ui_surface_device_create(&surface), 0);
  EXPECT_EQ(g_surface.creates, 1);
  ui_device* fb = ui_dev_find("fb");
  ASSERT_NE(fb, nullptr);
  EXPECT_EQ(fb->type, UI_DEVICE_TYPE_GRAPHIC);
  // Creating the surface device also opens it once.
  EXPECT_EQ(fb->open_count, 1);
  ui_display_info info = {};
  ASSERT_EQ(ui_dev_control(fb, UI_DEV_CTRL_GET_INFO, &info), 0);
  EXPECT_EQ(info.format, 7);
  EXPECT_EQ(info.bpp, 16);
  EXPECT_EQ(info.width, 720);
  EXPECT_EQ(info.height, 480);
  ASSERT_NE(info.framebuffer, nullptr);
  const uint8_t* pixels = static_cast<const uint8_t*>(info.framebuffer);
  EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + 720 * 480 * 2), std::vector<uint8_t>(720 * 480 * 2, 0));

  ui_display* d = ui_display_get();
  EXPECT_EQ(d->device, fb);
  EXPECT_EQ(d->framebuffer, info.framebuffer);
  // 720 pixels × 2 bytes = 1440 bytes a row.
  EXPECT_EQ(d->stride, 1440);
  ui_rect screen;
  ui_get_screen_rect(&screen);
  // With the screen rectangle zeroed in SetUp, it is taken from the surface size.
  EXPECT_EQ(screen.x2, 720);
  EXPECT_EQ(screen.y2, 480);
  ui_rect r;
  ui_display_get_rect(nullptr, &r);
  EXPECT_EQ(r.x2, 720);

  // An update of any area pushes the whole frame.
  static_cast<uint8_t*>(d->framebuffer)[720 * 480 * 2 - 1] = 0x7C;
  // The 8 by 8 corner does not reach the last byte, so finding 0x7C at the end of the copy shows
  // the whole frame was pushed.
  ui_rect corner = {0, 0, 8, 8};
  EXPECT_EQ(ui_display_update(d, &corner), 0);
  EXPECT_EQ(g_surface.bitmaps, 1);
  ASSERT_EQ(g_surface.last.size(), 720u * 480u * 2u);
  EXPECT_EQ(g_surface.last.back(), 0x7C);

  EXPECT_EQ(ui_surface_device_destroy(), 0);
  EXPECT_EQ(g_surface.destroys, 1);
  EXPECT_EQ(ui_dev_find("fb"), nullptr);
  EXPECT_EQ(ui_display_get_device(), nullptr);
  EXPECT_EQ(ui_display_get_framebuffer(nullptr), nullptr);
  EXPECT_EQ(ui_display_update(d, &corner), 0);  // nothing attached: nothing happens
  EXPECT_EQ(g_surface.bitmaps, 1);
  // A second destroy finds no surface device and gives -1.
  EXPECT_EQ(ui_surface_device_destroy(), -1);
}

TEST_F(SurfaceTest, OnlyDisplayFormatsAreAccepted) {
  struct {
    int format;
    int result;
    int bpp;
  } cases[] = {{5, 0, 16}, {6, 0, 16}, {7, 0, 16}, {11, 0, 32}, {4, -1, 0}, {8, -1, 0}, {12, -1, 0}, {-1, -1, 0}};
  // Formats 5, 6 and 7 (16 bits) and 11 (32 bits) are accepted; 4, 8, 12 and -1 are refused and
  // leave no "fb". The stride is 64 × bpp / 8, so 128 bytes for 16 bits and 256 for 32.
  for (auto c : cases) {
    ui_surface surface = {c.format, 64, 32, &kSurfaceOps};
    EXPECT_EQ(ui_surface_device_create(&surface), c.result) << c.format;
    if (c.result == 0) {
      EXPECT_EQ(ui_display_get()->bpp, c.bpp);
      EXPECT_EQ(ui_display_get()->stride, 64 * c.bpp / 8);
      // Destroyed before the next case, since a second "fb" would be refused.
      EXPECT_EQ(ui_surface_device_destroy(), 0);
    } else {
      EXPECT_EQ(ui_dev_find("fb"), nullptr);
    }
  }
}

TEST_F(SurfaceTest, FailedSurfaceIsReportedAndLeavesNoDisplay) {
  // The create callback fails, so opening "fb" fails and the device is not kept.
  g_surface.create_result = -1;
  ui_surface surface = {6, 1920, 1080, &kSurfaceOps};
  int got = 0;
  std::string out = CaptureOut([&] { got = ui_surface_device_create(&surface); });
  EXPECT_EQ(got, -1);
  EXPECT_THAT(out, HasSubstr("open fb failed"));
  EXPECT_EQ(ui_dev_find("fb"), nullptr);
  EXPECT_EQ(ui_display_get_device(), nullptr);
  ui_rect all = {0, 0, 1920, 1080};
  // With no display device the update does nothing, answers 0 and never reaches the bitmap
  // callback.
  EXPECT_EQ(ui_display_update(nullptr, &all), 0);
  EXPECT_EQ(g_surface.bitmaps, 0);
  // The core may try again once the surface works.
  g_surface.create_result = 0;
  // The failed attempt left no "fb" registered, so the name is free for the retry.
  EXPECT_EQ(ui_surface_device_create(&surface), 0);
  EXPECT_EQ(ui_display_get()->width, 1920);
}

TEST_F(SurfaceTest, ScreenRectangleSetEarlierIsKept) {
  ui_rect preset = {0, 0, 1280, 720};
  ui_set_screen_rect(&preset);
  ui_surface surface = {6, 1920, 1080, &kSurfaceOps};
  ASSERT_EQ(ui_surface_device_create(&surface), 0);
  ui_rect screen;
  ui_get_screen_rect(&screen);
  // The preset 1280 by 720 stays although the surface is 1920 by 1080.
  EXPECT_EQ(memcmp(&screen, &preset, sizeof(screen)), 0);
  EXPECT_EQ(ui_surface_device_create(&surface), -1);  // one "fb" only
}

TEST(PixelFormats, BitsAndBytes) {
  struct {
    int format, bits, bytes;
  } cases[] = {{0, 1, 1}, {1, 2, 1}, {2, 4, 1}, {3, 8, 1},  {4, 12, 2},  {5, 16, 2},  {6, 16, 2},
               {7, 16, 2}, {8, 16, 2}, {9, 18, 3}, {10, 24, 3}, {11, 32, 4}, {12, 32, 4}, {200, 32, 4}};
  // Bytes are bits rounded up to whole bytes, so 1 bit gives 1, 12 bits give 2 and 18 give 3;
  // format 200 gets 32 bits and 4 bytes like 11 and 12.
  for (auto c : cases) {
    EXPECT_EQ(ui_pixel_format_bits(c.format), c.bits) << c.format;
    EXPECT_EQ(ui_pixel_format_bytes(c.format), c.bytes) << c.format;
  }
}
