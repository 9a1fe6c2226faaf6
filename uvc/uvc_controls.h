// Camera controls of the UVC gadget: the class requests of the video-control
// interface (interface 0) by entity and selector, and the data of their
// SET_CUR.  Runs on the UVC event thread (uvc_device.cpp), which passes the
// device's streaming flag: live values are read from the ISP, the video
// input and the camera only while the stream runs.
//
// Entities of the descriptors: 2 camera terminal (exposure, zoom, pan/tilt:
// zoom and pan/tilt travel over the core's VISCA link, app/usb_glue.h),
// 5 processing unit (read-only picture settings), 10, 17 and 18 extension
// units (18 carries tracking and presets through the mailbox of
// gadget_app.h, which the supervision loop executes).
#pragma once
#include <linux/usb/ch9.h>
#include <linux/usb/g_uvc.h>
#include <linux/usb/video.h>

#include <cstdint>

enum : uint8_t {
  UVC_ENTITY_CAMERA = 2,
  UVC_ENTITY_PROCESSING = 5,
  UVC_ENTITY_XU_PICTURE = 10,
  UVC_ENTITY_XU_VENDOR = 17,
  UVC_ENTITY_XU_TRACKING = 18,
};

// Fills the answer of a request (UVC_SET_CUR .. UVC_GET_DEF) for a control;
// an entity without controls leaves the prepared response as it is.
void uvc_on_control_request(int streaming, uint8_t entity, uint8_t control, uint8_t request,
                            uvc_request_data* resp);
// Applies the data of a SET_CUR on the entity and control of its SETUP.
// Data shorter than the control is ignored.
void uvc_on_control_data(int streaming, uint8_t entity, uint8_t control, const uvc_request_data* data);
