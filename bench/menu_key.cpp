// A menu key to the finished repaint: the camera application "ui_menu" with
// the menu open, a DOWN key posted as the IR reader posts it, timed until
// the page's drawing context is released and its area flushed to the
// display (the surface's bitmap call).  Reported beside the frame interval
// of 30 fps: median and 99th percentile of the key-to-flush time.
//
// The surface's bitmap call hands the whole 1920 x 1080 ARGB1555 frame
// buffer (about 4 MB) to OSD region 0.  BM_MenuKeyToRepaint stops at that
// call (the region update is not in its figure); BM_MenuKeyToRegion goes on
// through the camera's OSD region operations into the region stand-in, so
// its figure is the one to read against the 33 ms frame interval.
#include <benchmark/benchmark.h>
#include <pty.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <vector>

#include "app/osd_region.h"
#include "bench/bench_platform.h"
#include "menu/menu_app.h"
#include "src/cam_api.h"
#include "src/kbd.h"
#include "ui/ui.h"

namespace {

std::mutex g_lock;
std::condition_variable g_cond;
uint64_t g_flushes = 0;

int SurfaceOk(ui_surface*) { return 0; }
// The display's flush: the camera's bitmap operation (nothing while the OSD
// is off, the region stand-in's update while it is on), then the waiter is
// told.
int SurfaceFlush(ui_surface*, int index, void* pixels) {
  OsdRegionSetBitmap(GetOsdSurface(), index, pixels);
  std::lock_guard<std::mutex> g(g_lock);
  g_flushes++;
  g_cond.notify_all();
  return 0;
}
int32_t Output(const uint8_t*, int32_t) { return 0; }
int32_t KeyHook(kbd_event*) { return -1; }
int32_t Control(cam_control_value*, int32_t) { return 0; }

bool g_cameraUp = false;

void CameraUp() {
  if (g_cameraUp) return;
  g_cameraUp = true;
  std::string root = BenchRootUp();
  for (const char* d : {"mnt/app", "usr/preset", "var/res", "ipc", "dev", "sim/inject"})
    std::filesystem::create_directories(root + "/" + d);
  for (const char* port : {"/dev/ttyAMA3", "/dev/ttyAMA1"}) {
    int master, slave;
    char name[128];
    if (openpty(&master, &slave, name, nullptr, nullptr) == 0) std::filesystem::create_symlink(name, root + port);
  }
  ui_kernel_init();
  ui_server_start();  // windows are made on the UI server
  InitOsdSurface(1920, 1080);
  static const ui_surface_ops ops = {SurfaceOk, SurfaceOk, SurfaceFlush};
  ui_surface surface = {6, 1920, 1080, &ops};
  ui_surface_device_create(&surface);
  ui_font_system_init();
  cam_init();
  cam_service_start(nullptr, Output, KeyHook, Control);
  cam_menu_start();
}

uint64_t Flushes() {
  std::lock_guard<std::mutex> g(g_lock);
  return g_flushes;
}

void WaitFlush(uint64_t after) {
  std::unique_lock<std::mutex> g(g_lock);
  g_cond.wait_for(g, std::chrono::seconds(5), [&] { return g_flushes > after; });
}

// A key of the remote, channel 5 (any camera); the press is returned after
// its repaint, the release posted after it.
void Press(int code) {
  kbd_event press = {static_cast<uint8_t>(code), static_cast<uint8_t>(5 << KBD_FLAG_DEST_SHIFT | KBD_FLAG_SOURCE), {0, 0}};
  kbd_event release = press;
  release.flags |= KBD_FLAG_RELEASE;
  uint64_t before = Flushes();
  cam_post_key(&press);
  WaitFlush(before);
  cam_post_key(&release);
}

// DOWN keys with the menu open; the key-to-flush times beside the frame
// interval.
void TimeKeys(benchmark::State& state) {
  if (cam_get_context()->state.load() != CAM_STATE_MENU) Press(KBD_KEY_MENU);
  std::vector<double> ms;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    Press(KBD_KEY_DOWN);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
  state.counters["frame_ms"] = 1000.0 / 30;
}

void BM_MenuKeyToRepaint(benchmark::State& state) {
  CameraUp();
  TimeKeys(state);
  state.SetLabel("to the surface call; region 0's update of the 4 MB frame buffer not included");
}
BENCHMARK(BM_MenuKeyToRepaint)->Iterations(300)->Unit(benchmark::kMillisecond);

void BM_MenuKeyToRegion(benchmark::State& state) {
  CameraUp();
  OsdSurfaceOn();  // region 0 made and attached: every flush updates it
  TimeKeys(state);
  OsdSurfaceOff();
  state.SetLabel("through region 0's update (the region stand-in), as on the camera");
}
BENCHMARK(BM_MenuKeyToRegion)->Iterations(300)->Unit(benchmark::kMillisecond);

// The camera is stopped before the program's root goes, so that its message
// queues and threads end with it.
void CameraDown() {
  if (!g_cameraUp) return;
  cam_menu_stop();
  cam_service_stop();
  cam_exit();
  ui_server_stop();
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  CameraDown();
  return 0;
}
