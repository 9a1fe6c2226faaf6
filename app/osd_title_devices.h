// The OSD title devices of the display set-up: sixteen toolkit overlay
// devices "title0".."title15" (the menu's position line, message line,
// clock and free titles draw into them), each shown as overlay region
// 13 + n on video input channel 0, beside the menu's region 0.
#pragma once

// Registers the devices (before the camera application starts, which looks
// them up once); 0.
int OsdTitleDevicesCreate(void);
// Unregisters them and removes their regions (after the application ended).
int OsdTitleDevicesDestroy(void);
