// The gadget application: main_uvc, its operation tables and the two-level
// UAC tables.  main_uvc runs on the thread the application core gave it;
// its run step starts the UVC device thread and the UAC device thread and
// waits for both.
#include "uvc/gadget_app.h"

#include <pthread.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "uvc/frame_cache.h"
#include "uvc/usb_gadget.h"
#include "uvc/uac_device.h"
#include "uvc/uac_source.h"
#include "uvc/uvc_config.h"
#include "uvc/uvc_device.h"

std::atomic<int32_t> uvc_xu_cmd{0};
std::atomic<uint8_t> uvc_xu_track_mode{0};
std::atomic<uint8_t> uvc_xu_track_state{0};
std::atomic<uint8_t> uvc_xu_preset_set{0};
std::atomic<uint8_t> uvc_xu_preset_call{0};
std::atomic<int32_t> uvc_streaming{0};

namespace {

constexpr bool kUacEnabled = true;

int Nothing() { return 0; }

// Registered implementations of the UAC interfaces.
std::mutex g_implLock;
const gadget_ops* g_uacImpl = nullptr;
const audio_source_ops_t* g_audioImpl = nullptr;

template <typename Table, typename Op>
int Forward(const Table* const* impl, Op Table::*op) {
  const Table* t;
  {
    std::lock_guard<std::mutex> lock(g_implLock);
    t = *impl;
  }
  if (t == nullptr || t->*op == nullptr) return -1;
  return (t->*op)();
}

int UacInit() { return Forward(&g_uacImpl, &gadget_ops::init); }
int UacOpen() { return Forward(&g_uacImpl, &gadget_ops::open); }
int UacClose() { return Forward(&g_uacImpl, &gadget_ops::close); }
int UacRun() { return Forward(&g_uacImpl, &gadget_ops::run); }
int UacRegister(const gadget_ops* impl) {
  std::lock_guard<std::mutex> lock(g_implLock);
  g_uacImpl = impl;
  return impl && impl->init && impl->open && impl->close && impl->run ? 0 : -1;
}

int AudioInit() { return Forward(&g_audioImpl, &audio_source_ops_t::init); }
int AudioOpen() { return Forward(&g_audioImpl, &audio_source_ops_t::open); }
int AudioClose() { return Forward(&g_audioImpl, &audio_source_ops_t::close); }
int AudioDeinit() { return Forward(&g_audioImpl, &audio_source_ops_t::deinit); }
int AudioRegister(const audio_source_ops_t* impl) {
  std::lock_guard<std::mutex> lock(g_implLock);
  g_audioImpl = impl;
  return impl && impl->init && impl->open && impl->close && impl->deinit ? 0 : -1;
}

// The implementations behind the UAC interfaces.
const gadget_ops kUacDeviceImpl = {Nothing, Nothing, Nothing, uac_device_run};
const audio_source_ops_t kAudioSourceImpl = {Nothing, uac_source_open, uac_source_close, Nothing};

// The record main_uvc makes when UAC is enabled.
struct uac_bindings {
  const uac_device_interface* device;
  const audio_source_interface* source;
};
uac_bindings* g_bindings = nullptr;

int AppInit() {
  if (uvc_device_ops.init() != 0 || uvc_source_ops.init() != 0) return -1;
  if (kUacEnabled && (uac_device_iface.ops.init() != 0 || audio_source_iface.ops.init() != 0)) return -1;
  return 0;
}

int AppOpen() {
  if (uvc_device_ops.open() != 0) return -1;
  return uac_device_iface.ops.open();
}

int AppClose() {
  uvc_device_ops.close();
  uvc_source_ops.stop();
  uac_device_iface.ops.close();
  audio_source_iface.ops.close();
  return 0;
}

// The two device loops.  Each says when its loop has ended, so the run step
// joins whichever ends first at once: a loop that ends early (the UAC device
// with nothing to serve) does not stay an unjoined finished thread for as
// long as the other runs.
struct DeviceLoops {
  std::mutex lock;
  std::condition_variable changed;
  bool ended[2] = {};
};
DeviceLoops g_loops;

void EndLoop(int which) {
  std::lock_guard<std::mutex> guard(g_loops.lock);
  g_loops.ended[which] = true;
  g_loops.changed.notify_all();
}

void* UvcThread(void*) {
  uvc_device_ops.run();
  EndLoop(0);
  return nullptr;
}

void* UacThread(void*) {
  uac_device_iface.ops.run();
  EndLoop(1);
  return nullptr;
}

int AppRun() {
  {
    std::lock_guard<std::mutex> guard(g_loops.lock);
    g_loops.ended[0] = g_loops.ended[1] = false;
  }
  pthread_t loops[2];
  if (pthread_create(&loops[0], nullptr, UvcThread, nullptr) != 0) return -1;
  if (pthread_create(&loops[1], nullptr, UacThread, nullptr) != 0) {
    pthread_join(loops[0], nullptr);
    return -1;
  }
  bool joined[2] = {};
  for (int left = 2; left > 0; --left) {
    int which;
    {
      std::unique_lock<std::mutex> guard(g_loops.lock);
      g_loops.changed.wait(guard, [&] { return (g_loops.ended[0] && !joined[0]) || (g_loops.ended[1] && !joined[1]); });
      which = g_loops.ended[0] && !joined[0] ? 0 : 1;
    }
    pthread_join(loops[which], nullptr);
    joined[which] = true;
  }
  return 0;
}

int UvcSourceInit() { return 0; }

}  // namespace

const uac_device_interface uac_device_iface = {{UacInit, UacOpen, UacClose, UacRun}, UacRegister};
const audio_source_interface audio_source_iface = {{AudioInit, AudioOpen, AudioClose, AudioDeinit}, AudioRegister};
const gadget_ops gadget_app_ops = {AppInit, AppOpen, AppClose, AppRun};
const uvc_source_ops_t uvc_source_ops = {uvc_source_set_format, UvcSourceInit, uvc_source_start, uvc_source_stop};

void uac_interfaces_reset() {
  std::lock_guard<std::mutex> lock(g_implLock);
  g_uacImpl = nullptr;
  g_audioImpl = nullptr;
}

int main_uvc(int bulk, int /*value: kept by the core's call, unused*/) {
  uvc_device_set_bulk(bulk);
  auto fail = [] { printf("kvell_now >>>>>>>>>>>>> <%s>:(%d), \n", "main_uvc", 90); };
  do {
    if (create_config_svc("./uvc_app.conf") != 0) break;
    if (uvc_cache_create() != 0) break;
    if (kUacEnabled) {
      if (uac_cache_create() != 0) break;
      g_bindings = new uac_bindings{&uac_device_iface, &audio_source_iface};
      g_bindings->device->register_impl(&kUacDeviceImpl);
      g_bindings->source->register_impl(&kAudioSourceImpl);
    }
    if (gadget_app_ops.init() != 0 || gadget_app_ops.open() != 0) {
      fail();
      break;
    }
    if (gadget_app_ops.run() != 0) {
      fail();
    } else {
      printf("SAMPLE EXIT !!!!!!!!!!!!!!!!!!!!\n");
    }
  } while (false);
  gadget_app_ops.close();
  config_svc_release();
  uvc_cache_destroy();
  uac_cache_destroy();
  delete g_bindings;
  g_bindings = nullptr;
  printf("exit app normally\n");
  fflush(stdout);
  return 0;
}

int uvc_app_idle_hook() { return 0; }
