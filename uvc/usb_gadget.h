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
// The sample rate of the camera's audio capture in Hz, which the USB
// microphone carries as it is (0 when not known).  The application core's.
int uac_capture_rate_cb();
