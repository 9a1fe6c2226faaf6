// osd_demo --out FILE.png: draws a framed window with a title, a line of
// text and a button, and a transparent full-screen window of the menu's
// style, through the toolkit's display into the OSD overlay region of the
// media stand-in, and copies the picture the region stand-in writes
// (sim/osd-region0.png) to FILE.png for a person to look at.  Runs in
// $PTZ_ROOT, or in a temporary root it removes afterwards.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <string>

#include "app/osd_region.h"
#include "platform/host/ptz_root.h"
#include "platform/mpp/mpp_sim.h"
#include "platform/mpp/mpp_sys.h"
#include "platform/mpp/mpp_vi.h"
#include "ui/ui.h"
#include "ui/ui_label.h"
#include "ui/ui_win.h"

namespace {

constexpr int kWidth = 1280, kHeight = 720;

bool StartVideoInput() {
  MppVbConf conf{};
  conf.maxPoolCnt = 16;
  conf.commPool[0] = {1u << 20, 2, ""};
  MppSysConf sys{16};
  ViChnAttr attr{};
  attr.capRect = {0, 0, kWidth, kHeight};
  attr.destSize = {kWidth, kHeight};
  attr.pixFormat = MPP_PIXEL_YUV_SP420;
  attr.srcFrameRate = attr.dstFrameRate = -1;
  return HI_MPI_VB_SetConf(&conf) == 0 && HI_MPI_VB_Init() == 0 && HI_MPI_SYS_SetConf(&sys) == 0 &&
         HI_MPI_SYS_Init() == 0 && HI_MPI_VI_SetChnAttr(0, &attr) == 0;
}

// Handles what the server and this application post to each other until
// both are quiet.
void Settle() {
  ui_event_max ev;
  for (int round = 0; round < 4; ++round) {
    ui_event barrier = {};
    barrier.code = UI_EVENT_APP_CREATE;
    ui_server_send_sync(&barrier, UI_EVENT_LEN);
    while (ui_recv_event_nowait(&ev, sizeof(ev)) == 0) ui_object_handle_event(&ui_app_self()->obj, &ev.hdr);
  }
}

void* Draw(void* ok) {
  ui_app* app = ui_app_create("demo");
  if (app == nullptr) return nullptr;
  ui_win* screen = ui_win_create_fullscreen(nullptr, "UiWindow", 262);
  const ui_rect client = {440, 260, 840, 460};
  ui_win* win = ui_win_create(nullptr, "OSD demo", &client, UI_WIN_STYLE_CLOSE_BOX);
  ui_label* text = ui_label_create("Pan 12.5  Tilt -3.0  Zoom 4x");
  ui_button* button = ui_button_create("OK");
  if (screen != nullptr && win != nullptr && text != nullptr && button != nullptr) {
    screen->attr.background = 0x00ffffff;  // the video shows through
    ui_container_add(win, text);
    ui_container_add(win, button);
    ui_widget_set_geometry(text, 460, 300, 360, 40);
    text->attr.align = UI_ALIGN_HCENTER | UI_ALIGN_VCENTER;
    ui_widget_set_geometry(button, 600, 400, 80, 30);
    ui_win_show(screen, 0);
    ui_win_show(win, 0);
    Settle();
    *static_cast<bool*>(ok) = true;
  } else {
    ui_widget_destroy(text);
    ui_widget_destroy(button);
  }
  ui_win_destroy(win);
  ui_win_destroy(screen);
  Settle();
  ui_app_destroy(app);
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  const char usage[] =
      "usage: osd-demo --out FILE.png\n"
      "Draws a framed window with a title, a line of text and a button onto the OSD overlay of the\n"
      "stand-in platform and writes the overlay's picture to FILE.png.\n";
  if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
    fputs(usage, stdout);
    return 0;
  }
  if (argc != 3 || strcmp(argv[1], "--out") != 0) {
    fputs(usage, stderr);
    return 2;
  }
  const char* out = argv[2];
  std::string temp;
  if (getenv("PTZ_ROOT") == nullptr) {
    char dir[] = "/tmp/osd-demo.XXXXXX";
    if (mkdtemp(dir) == nullptr) return 1;
    temp = dir;
    setenv("PTZ_ROOT", dir, 1);
  }
  std::filesystem::create_directories(PtzSimDir());
  bool ok = StartVideoInput();
  if (ok) {
    InitOsdSurface(kWidth, kHeight);
    ui_init();
    // As at the camera's start-up: the display over the surface first, the
    // overlay region when the OSD goes on.
    ok = ui_surface_device_create(GetOsdSurface()) == 0 && OsdSurfaceOn() == 0;
  }
  bool drawn = false;
  if (ok) {
    ui_thread* t = ui_thread_create("demo", Draw, &drawn);
    if (t != nullptr) ui_thread_destroy(t);
    MppRgnFlushPng();
    std::error_code ec;
    std::filesystem::copy_file(PtzSimDir() + "/osd-region0.png", out, std::filesystem::copy_options::overwrite_existing, ec);
    ok = drawn && !ec;
    OsdSurfaceOff();
    ui_surface_device_destroy();
    ui_exit();
  }
  HI_MPI_SYS_Exit();
  HI_MPI_VB_Exit();
  if (!temp.empty()) std::filesystem::remove_all(temp);
  if (!ok) fprintf(stderr, "osd_demo: no picture written\n");
  return ok ? 0 : 1;
}
