// What the application core shares with the USB gadget: the gadget
// application, its video source and its audio device.
#pragma once
#include <cstdint>

#include "uvc/gadget_app.h"
#include "uvc/uac_device.h"
#include "uvc/uac_source.h"
#include "uvc/uvc_source.h"

// The USB stream format for the tracking library (0 YUYV or stopped, 1 MJPG,
// 2 H264); 0.  The application core's (app/usb_glue.cpp).
int uvc_set_enc_param_cb(int format, int width, int height);
