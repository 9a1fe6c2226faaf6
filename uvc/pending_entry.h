// What the application core shares with the USB gadget: the gadget
// application (gadget_app.h) and the entries of its parts not in this build
// yet, which say so once and return.
#pragma once
#include <cstdint>

#include "uvc/gadget_app.h"

// One encoded frame of the tracking library's stream 3 or 240 for the gadget.
int uvc_put_ext_frame(int stream, const uint8_t* data, int length, int keyFrame);
// Video source of the gadget: 0 its own encoder channel, 3 or 240 a stream of
// the tracking library.
int uvc_select_ext_source(int source);
// The USB stream format for the tracking library (0 YUYV or stopped, 1 MJPG,
// 2 H264); 0.  The application core's (app/usb_glue.cpp).
int uvc_set_enc_param_cb(int format, int width, int height);

// The UVC video source: the committed format, start and stop; 0.
int uvc_source_set_format(const uvc_stream_format* format);
int uvc_source_start();
int uvc_source_stop();
