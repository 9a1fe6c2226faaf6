// What the application core shares with the USB gadget: the gadget
// application (gadget_app.h) and the entries of its parts not in this build
// yet, which say so once and return.
#pragma once
#include <cstdint>

#include "uvc/gadget_app.h"
#include "uvc/uvc_source.h"

// The USB stream format for the tracking library (0 YUYV or stopped, 1 MJPG,
// 2 H264); 0.  The application core's (app/usb_glue.cpp).
int uvc_set_enc_param_cb(int format, int width, int height);
// The UAC device's run and the audio source's open and close; 0.
int uac_device_run();
int uac_source_open();
int uac_source_close();
