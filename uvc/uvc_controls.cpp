// UVC camera controls: each control is a row of a table (its field layout,
// which requests it answers, its idle, minimum, maximum, resolution and
// default values, and where its live value comes from); one routine answers
// every request from the row, one applies the SET_CUR data.  A selector of a
// known entity without a row gets the default answers.
//
// Road of a zoom drive: host SET_CUR (entity 2, selector 12) -> SETUP and
// DATA events -> uvc_on_control_data -> McuZoomMove -> VISCA 81 01 04 07 ..
// into the camera service ("dcd") -> lens.
#include "uvc/uvc_controls.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/usb_glue.h"
#include "platform/isp/isp_api.h"
#include "platform/mpp/mpp_vi.h"
#include "uvc/gadget_app.h"

namespace {

constexpr int kMaxFields = 4;

// Requests as bits of a row's answer mask: SET_CUR bit 0, GET_x bit (x - 0x80);
// any other request code has none (no row answers it).
constexpr uint8_t Bit(uint8_t request) {
  if (request == UVC_SET_CUR) return 1;
  return request >= UVC_GET_CUR && request <= UVC_GET_DEF ? static_cast<uint8_t>(1u << (request - 0x80)) : 0;
}
constexpr uint8_t kSet = Bit(UVC_SET_CUR), kCur = Bit(UVC_GET_CUR), kMin = Bit(UVC_GET_MIN), kMax = Bit(UVC_GET_MAX),
                  kRes = Bit(UVC_GET_RES), kLen = Bit(UVC_GET_LEN), kInfo = Bit(UVC_GET_INFO), kDef = Bit(UVC_GET_DEF);
constexpr uint8_t kAll = kSet | kCur | kMin | kMax | kRes | kLen | kInfo | kDef;

using Fields = int32_t[kMaxFields];
// A live value: fills the fields from the platform or the camera.
using LiveFn = void (*)(int32_t* out);

struct ControlRow {
  uint8_t entity;
  uint8_t selector;
  uint8_t width;    // bytes of each field
  uint8_t fields;   // number of fields; the control's size is width x fields
  uint8_t answers;  // mask of the requests answered
  uint8_t info;     // GET_INFO
  LiveFn live;      // GET_CUR while streaming; null: always the idle value
  bool liveAlways;  // the live value needs no stream (the mailbox's)
  Fields idle, min, max, res, def;
};

// ---- live values -------------------------------------------------------------

IspExposureAttr Exposure() {
  IspExposureAttr a{};
  HI_MPI_ISP_GetExposureAttr(0, &a);  // read errors leave the zeros
  return a;
}

uint8_t CscLowByte(uint32_t ViCscAttr::*field) {
  ViCscAttr c{};
  HI_MPI_VI_GetCSCAttr(0, &c);
  return static_cast<uint8_t>(c.*field);
}

void LiveAeMode(int32_t* out) { out[0] = Exposure().opType == ISP_OP_TYPE_MANUAL ? 4 : 2; }
void LiveExposureTime(int32_t* out) { out[0] = static_cast<int32_t>(Exposure().expTime / 100); }
void LiveZoom(int32_t* out) { out[0] = GetMcuZoomPos(); }
void LivePanTilt(int32_t* out) {
  int pan = 0, tilt = 0;
  GetMcuPanTiltPos(&pan, &tilt);
  out[0] = pan * 250;
  out[1] = tilt * 250;
}
void LiveLuma(int32_t* out) { out[0] = CscLowByte(&ViCscAttr::luma); }
void LiveContrast(int32_t* out) { out[0] = CscLowByte(&ViCscAttr::contrast); }
void LiveHue(int32_t* out) { out[0] = CscLowByte(&ViCscAttr::hue); }
void LiveSaturation(int32_t* out) { out[0] = CscLowByte(&ViCscAttr::satu); }
void LivePowerLine(int32_t* out) {
  uint8_t hz = Exposure().antiFlickerFreq;
  out[0] = hz == 50 ? 1 : hz == 60 ? 2 : 0;
}
void LiveWbTemperature(int32_t* out) {
  IspWbInfo info{};
  HI_MPI_ISP_QueryWBInfo(0, &info);
  out[0] = info.colorTemp;
}
void LiveWbAuto(int32_t* out) {
  IspWbAttr a{};
  HI_MPI_ISP_GetWBAttr(0, &a);
  out[0] = a.opType == ISP_OP_TYPE_AUTO ? 1 : 0;
}
void LiveTrackMode(int32_t* out) { out[0] = uvc_xu_track_mode.load(); }
void LiveTrackState(int32_t* out) { out[0] = uvc_xu_track_state.load(); }

// ---- the table -----------------------------------------------------------------

constexpr uint8_t kPictureAnswers = kSet | kCur | kMin | kMax | kLen | kInfo;
constexpr uint8_t kSwitchAnswers = kSet | kCur | kInfo | kDef;
constexpr uint8_t kXuAnswers = kSet | kCur | kLen | kInfo;
constexpr uint8_t kXuBlindAnswers = kSet | kLen | kInfo;  // no GET_CUR

// clang-format off
const ControlRow kRows[] = {
    // Camera terminal.  Selectors 3 and 5 answer nothing.
    {2, 2, 1, 1, kAll & ~(kMin | kMax), 3, LiveAeMode, false, {2}, {}, {}, {6}, {2}},
    {2, 3, 1, 1, 0, 0, nullptr, false, {}, {}, {}, {}, {}},
    {2, 4, 4, 1, kAll, 3, LiveExposureTime, false, {0}, {10}, {2000}, {10}, {100}},
    {2, 5, 1, 1, 0, 0, nullptr, false, {}, {}, {}, {}, {}},
    {2, 11, 2, 1, kAll, 3, LiveZoom, false, {0}, {0}, {16384}, {1}, {0}},
    {2, 12, 1, 3, kAll, 3, nullptr, false, {0, 0, 0}, {0, 0, 0}, {0, 0, 7}, {0, 0, 1}, {0, 0, 1}},
    {2, 13, 4, 2, kAll, 3, LivePanTilt, false, {0, 0}, {-612000, -108000}, {612000, 324000}, {1, 1}, {0, 0}},
    {2, 14, 1, 4, kAll, 3, nullptr, false, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 36, 0, 36}, {0, 1, 0, 1}, {0, 0, 0, 0}},
    // Processing unit: read only.  Selectors 12 and 13 answer nothing.
    {5, 2, 2, 1, kPictureAnswers, 3, LiveLuma, false, {50}, {0}, {100}, {}, {}},
    {5, 3, 2, 1, kPictureAnswers, 3, LiveContrast, false, {50}, {0}, {100}, {}, {}},
    {5, 6, 2, 1, kPictureAnswers, 3, LiveHue, false, {50}, {0}, {100}, {}, {}},
    {5, 7, 2, 1, kPictureAnswers, 3, LiveSaturation, false, {50}, {0}, {100}, {}, {}},
    {5, 5, 1, 1, kSwitchAnswers, 3, LivePowerLine, false, {0}, {}, {}, {}, {1}},
    {5, 10, 2, 1, kPictureAnswers, 3, LiveWbTemperature, false, {0}, {1500}, {15000}, {}, {}},
    {5, 11, 1, 1, kSwitchAnswers, 3, LiveWbAuto, false, {1}, {}, {}, {}, {1}},
    {5, 12, 1, 1, 0, 0, nullptr, false, {}, {}, {}, {}, {}},
    {5, 13, 1, 1, 0, 0, nullptr, false, {}, {}, {}, {}, {}},
    // Extension units.
    {10, 9, 4, 1, kXuBlindAnswers, 3, nullptr, false, {}, {}, {}, {}, {}},
    {17, 1, 4, 1, kXuBlindAnswers, 3, nullptr, false, {}, {}, {}, {}, {}},
    {17, 2, 4, 1, kXuBlindAnswers, 3, nullptr, false, {}, {}, {}, {}, {}},
    {17, 4, 4, 1, kXuBlindAnswers, 3, nullptr, false, {}, {}, {}, {}, {}},
    {17, 6, 4, 1, kXuBlindAnswers, 3, nullptr, false, {}, {}, {}, {}, {}},
    {18, 1, 1, 1, kXuAnswers, 1, LiveTrackMode, true, {}, {}, {}, {}, {}},
    {18, 2, 1, 1, kXuAnswers, 3, LiveTrackState, true, {}, {}, {}, {}, {}},
    {18, 3, 1, 1, kXuAnswers, 1, nullptr, false, {255}, {}, {}, {}, {}},
    {18, 4, 1, 1, kXuAnswers, 2, nullptr, false, {0}, {}, {}, {}, {}},
    {18, 5, 1, 1, kXuAnswers, 2, nullptr, false, {0}, {}, {}, {}, {}},
};
// clang-format on

bool KnownEntity(uint8_t entity) {
  return entity == UVC_ENTITY_CAMERA || entity == UVC_ENTITY_PROCESSING || entity == UVC_ENTITY_XU_PICTURE ||
         entity == UVC_ENTITY_XU_VENDOR || entity == UVC_ENTITY_XU_TRACKING;
}

const ControlRow* FindRow(uint8_t entity, uint8_t selector) {
  for (const ControlRow& r : kRows) {
    if (r.entity == entity && r.selector == selector) return &r;
  }
  return nullptr;
}

// Writes count fields of width bytes, little-endian, as the whole answer.
void Put(uvc_request_data* resp, int width, int count, const int32_t* values) {
  for (int f = 0; f < count; ++f) {
    uint32_t v = static_cast<uint32_t>(values[f]);
    for (int b = 0; b < width; ++b) resp->data[f * width + b] = static_cast<uint8_t>(v >> (8 * b));
  }
  resp->length = width * count;
}

void PutOne(uvc_request_data* resp, int width, int32_t value) { Put(resp, width, 1, &value); }

// A selector of a known entity without its own row.
void DefaultAnswer(uint8_t request, uvc_request_data* resp) {
  if (request == UVC_GET_MIN) {
    PutOne(resp, 4, 0);
  } else if (request == UVC_GET_LEN) {
    PutOne(resp, 2, 4);
  } else {
    PutOne(resp, 1, 3);
  }
}

void RowAnswer(const ControlRow& row, int streaming, uint8_t request, uvc_request_data* resp) {
  if (!(row.answers & Bit(request))) return;
  const int size = row.width * row.fields;
  switch (request) {
    case UVC_SET_CUR:
      resp->length = size;  // the number of data bytes the driver is to expect
      break;
    case UVC_GET_CUR: {
      Fields value = {};
      std::copy(row.idle, row.idle + kMaxFields, value);
      if (row.live && (row.liveAlways || streaming)) row.live(value);
      Put(resp, row.width, row.fields, value);
      break;
    }
    case UVC_GET_MIN: Put(resp, row.width, row.fields, row.min); break;
    case UVC_GET_MAX: Put(resp, row.width, row.fields, row.max); break;
    case UVC_GET_RES: Put(resp, row.width, row.fields, row.res); break;
    case UVC_GET_DEF: Put(resp, row.width, row.fields, row.def); break;
    case UVC_GET_LEN: PutOne(resp, 2, size); break;
    case UVC_GET_INFO: PutOne(resp, 1, row.info); break;
    default: break;
  }
}

// ---- SET_CUR data ----------------------------------------------------------------

int32_t Le(const uint8_t* p, int width) {
  uint32_t v = 0;
  for (int b = 0; b < width; ++b) v |= static_cast<uint32_t>(p[b]) << (8 * b);
  return static_cast<int32_t>(v);
}

int Direction(uint8_t code) { return code == 1 ? 1 : code == 0xFF ? -1 : 0; }

// The first field of a row's GET_MIN..GET_MAX.
int32_t Clamp(const ControlRow& row, int field, int32_t value) {
  return std::clamp(value, row.min[field], row.max[field]);
}

// Reads the ISP exposure attributes, lets change edit them and writes them
// back; a failed write is reported with its message.
template <typename Change>
void WriteExposure(const char* failure, Change change) {
  IspExposureAttr a = Exposure();
  change(&a);
  int32_t rc = HI_MPI_ISP_SetExposureAttr(0, &a);
  if (rc != 0) fprintf(stderr, failure, static_cast<unsigned>(rc));
}

void CameraData(const ControlRow& row, int streaming, const uint8_t* d) {
  switch (row.selector) {
    case 2:  // AE mode
      if (!streaming) return;
      WriteExposure("\33[;31mset exposure auto mode failed 0x%x\n\33[0m\n", [&](IspExposureAttr* a) {
        a->opType = d[0] == 4 ? ISP_OP_TYPE_MANUAL : ISP_OP_TYPE_AUTO;
      });
      break;
    case 4: {  // exposure time absolute, 100 us units
      if (!streaming) return;
      uint64_t us = static_cast<uint64_t>(static_cast<uint32_t>(Le(d, 4))) * 100;
      WriteExposure("\33[;31mset absolute time failed 0x%x\n\33[0m\n", [&](IspExposureAttr* a) {
        a->expTime = static_cast<uint32_t>(std::min<uint64_t>(us, UINT32_MAX));
        a->expTimeOpType = ISP_OP_TYPE_MANUAL;
      });
      break;
    }
    case 11:  // zoom absolute
      SetMcuZoomPos(Clamp(row, 0, Le(d, 2) & 0xFFFF));
      break;
    case 12:  // zoom relative: zoom, digital zoom, speed
      McuZoomMove(Direction(d[0]), d[2]);
      break;
    case 13:  // pan/tilt absolute in arc seconds; one camera unit is 250
      SetMcuPanTiltPos(Clamp(row, 0, Le(d, 4)) / 250, Clamp(row, 1, Le(d + 4, 4)) / 250);
      break;
    case 14:  // pan/tilt relative: pan direction, speed, tilt direction, speed
      McuPanTiltMove(Direction(d[0]), d[1], Direction(d[2]), d[3]);
      break;
    default:
      break;
  }
}

// Extension unit 18: the value first, then the command (release), so the
// supervision loop that acquires the command reads the value it goes with.
// One slot: a command not yet executed is replaced.
void Mailbox(std::atomic<uint8_t>& value, uint8_t byte, int32_t command) {
  value.store(byte, std::memory_order_relaxed);
  uvc_xu_cmd.store(command, std::memory_order_release);
}

void TrackingData(uint8_t selector, const uint8_t* d) {
  switch (selector) {
    case 2: Mailbox(uvc_xu_track_state, d[0], UVC_XU_CMD_TRACK); break;
    case 4: Mailbox(uvc_xu_preset_set, d[0], UVC_XU_CMD_PRESET_SET); break;
    case 5: Mailbox(uvc_xu_preset_call, d[0], UVC_XU_CMD_PRESET_CALL); break;
    default: break;
  }
}

}  // namespace

void uvc_on_control_request(int streaming, uint8_t entity, uint8_t control, uint8_t request,
                            uvc_request_data* resp) {
  if (resp == nullptr || !KnownEntity(entity)) return;
  const ControlRow* row = FindRow(entity, control);
  if (row == nullptr) {
    DefaultAnswer(request, resp);
  } else {
    RowAnswer(*row, streaming, request, resp);
  }
}

void uvc_on_control_data(int streaming, uint8_t entity, uint8_t control, const uvc_request_data* data) {
  if (data == nullptr) return;
  if (entity == UVC_ENTITY_CAMERA && control == 20) {
    uvc_streaming = 0;
    return;
  }
  const ControlRow* row = FindRow(entity, control);
  if (row == nullptr || !(row->answers & kSet)) return;
  if (data->length < row->width * row->fields) return;  // short data is not a value
  const uint8_t* d = data->data;
  switch (entity) {
    case UVC_ENTITY_CAMERA: CameraData(*row, streaming, d); break;
    case UVC_ENTITY_XU_PICTURE: fprintf(stderr, "\033[;31mDO UVCX_PICTURE_TYPE_CONTROL\033[0m\n"); break;
    case UVC_ENTITY_XU_TRACKING: TrackingData(control, d); break;
    default: break;  // processing unit and unit 17: accepted, no effect
  }
}
