// The OSD overlay surface under the UI toolkit's display (region 0 on video
// input channel 0), the tracking boxes (cover regions on video processing),
// and the bring-up and teardown of the image tuning, the UI display and the
// camera service's menu.
#pragma once
#include <cstdint>

#include "ui/ui_surface_device.h"

class CAppContext;

// The surface record the UI display draws into.
ui_surface* GetOsdSurface(void);
int InitOsdSurface(int width, int height);
// The surface's operations: each does nothing (0) while the OSD is off.
int OsdRegionCreate(ui_surface* surface);
int OsdRegionDestroy(ui_surface* surface);
int OsdRegionSetBitmap(ui_surface* surface, int index, void* pixels);

// OSD on: the overlay region is made; off: it goes.
int OsdSurfaceOn(void);
int OsdSurfaceOff(void);
// At exit, before the media system goes: the OSD off (its region destroyed
// while the platform still has it) and never on again in this run; 0.
int OsdSurfaceClose(void);
int SetOsdEnable(int flag);
int SetOsdTitle(int title, int enable, int x, int y, const char* text);

// Start-up of the image tuning, the settings, the UI display and the menu
// (picSize: the media layer's picture-size code); 0.  ExitUi undoes it,
// stopping the UI server before the display device goes; 0.
int InitIspAndUi(CAppContext* ctx, int picSize);
int ExitUi(CAppContext* ctx);

// A tracking box as an outlined quadrangle: show 1 draws or moves it, 0
// hides it.  0, 1 for a box that is refused, or the platform's error.
// DrawTrackBox draws on video processing group 1 channel 1, DrawTrackBoxMain
// on group 0 channel 1.
int DrawTrackBox(int show, int handle, int x, int y, int w, int h, uint32_t color);
int DrawTrackBoxMain(int show, int handle, int x, int y, int w, int h, uint32_t color);
// The box colour of a tracking class.
uint32_t TrackBoxColor(int cls);

// Forgets the created flags and the OSD state: for tests.
void OsdResetState(void);
