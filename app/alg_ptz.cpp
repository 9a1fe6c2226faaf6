// Camera moves of the tracking link: the library's PTZ requests
// (AlgPtzControlCB, its meeting form) and the message-queue form
// (DoPtzCtrolCmd), each turned into numbered VISCA commands of the link to
// the camera service.  Every request builds its command record on its own
// stack: the library calls from threads of its own.
#include <cstdio>

#include "app/alg_link.h"

namespace {

// Numbered commands used here besides the link's own names.
enum {
  CMD_ZOOM_ABS = 5,
  CMD_FOCUS_AUTO = 25,
  CMD_FOCUS_MANUAL = 26,
  CMD_FOCUS_DIRECT = 29,
  CMD_FOCUS_NEAR = 31,
  CMD_FOCUS_FAR = 32,
  CMD_PRESET_CLEAR = 37,
  CMD_FOCUS_STOP = 38,
  CMD_HOME = 45,
};

// Directions of the command record.
enum { PAN_LEFT = 1, PAN_RIGHT = 2, TILT_UP = 3, TILT_DOWN = 4, ZOOM_WIDE = 1, ZOOM_TELE = 2 };

constexpr int kPresetAnswerMs = 60;  // three looks, 20 ms apart
constexpr int kPanTiltAnswerMs = 100;

CMcuLink* Link() { return g_pAppContext != nullptr ? g_pAppContext->pMcuLink : nullptr; }
int DeviceType() { return g_pAppContext != nullptr ? g_pAppContext->s32DeviceType : 0; }

// A value for a 16-bit field of the command record: values beyond it stay
// beyond a VISCA byte, so the link refuses the frame rather than sending a
// wrapped one.
int16_t Field(int64_t v) { return static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v)); }

void Send(int cmd, ViscaCmdParam* p) { SendViscaCmdToMcu(Link(), cmd, p); }

void SendPreset(int cmd, int preset) {
  ViscaCmdParam p = {};
  p.s16PresetNum = Field(preset);
  Send(cmd, &p);
}

// A signed speed as a direction and a magnitude: positive, negative, zero.
void Direction(int64_t speed, int16_t positive, int16_t negative, int16_t* dir, int16_t* magnitude) {
  *dir = speed > 0 ? positive : (speed < 0 ? negative : 0);
  *magnitude = Field(speed < 0 ? -speed : speed);
}

// Pan/tilt drive (command 9), then zoom drive (command 10).
void Drive(ViscaCmdParam* p) {
  Send(MCU_CMD_PT_DRIVE, p);
  Send(MCU_CMD_ZOOM_DRIVE, p);
}

// Kinds 32 and 33: the inquiries go out, the answer holds the positions of
// the latest replies (the replies update the link shortly after).
void ReadPositions(int kind, int32_t* pan, int32_t* tilt, int32_t* zoom) {
  CMcuLink* link = Link();
  ViscaCmdParam p = {};
  if (kind == ALG_PTZ_GET_PTZ) {
    Send(MCU_CMD_PT_POS_INQ, &p);
    if (link != nullptr) {
      *pan = link->s32PanPos.load();
      *tilt = link->s32TiltPos.load();
    }
  }
  Send(MCU_CMD_ZOOM_POS_INQ, &p);
  if (link != nullptr) *zoom = link->s32ZoomPos.load();
}

// Kind 34: a preset's stored position; false without a 16-digit reply.
bool ReadPreset(int preset, int32_t out[4]) {
  CMcuLink* link = Link();
  if (link == nullptr) return false;
  ViscaCmdParam p = {};
  p.s16PresetNum = Field(preset);
  if (McuInquire(link, MCU_CMD_PRESET_POS_INQ, &p, MCU_ANSWER_PRESET, kPresetAnswerMs) != 0) return false;
  out[0] = link->s32PanPos.load();
  out[1] = link->s32TiltPos.load();
  out[2] = link->s32ZoomPos.load();
  out[3] = link->s32FocusPos.load();
  return true;
}

// Preset kinds 0, 1, 2 and 7 of both forms; false for other kinds.
bool PresetKind(int kind, int preset) {
  switch (kind) {
    case ALG_PTZ_PRESET_CALL: SendPreset(MCU_CMD_PRESET_CALL, preset); return true;
    case ALG_PTZ_PRESET_SET: SendPreset(MCU_CMD_PRESET_SET, preset); return true;
    case ALG_PTZ_PRESET_CLEAR: SendPreset(CMD_PRESET_CLEAR, preset); return true;
    case ALG_PTZ_PRESET_CALL_LEVEL: SendPreset(MCU_CMD_PRESET_CALL_LEVEL, preset); return true;
    default: return false;
  }
}

void SendZoomPosition(int64_t zoom) {
  ViscaCmdParam p = {};
  p.s16ZoomPos = Field(zoom);
  Send(CMD_ZOOM_ABS, &p);
}

}  // namespace

int AlgPtzControlCB(int kind, _ALG_PTZ_CONTROL_SPARAM_S_* request, _ALG_PTZ_CONTROL_GPARAM_S_* answer) {
  if (request == nullptr) return 0;
  const _ALG_PTZ_CONTROL_SPARAM_S_& r = *request;
  if (PresetKind(kind, r.s32PresetNum)) return 0;
  ViscaCmdParam p = {};
  switch (kind) {
    case ALG_PTZ_DRIVE: {
      Direction(r.s32PanSpeed, PAN_RIGHT, PAN_LEFT, &p.s16PanDir, &p.s16PanSpeed);
      Direction(r.s32TiltSpeed, TILT_UP, TILT_DOWN, &p.s16TiltDir, &p.s16TiltSpeed);
      // Zoom speeds 1..8 mean the link's 0..7.
      int64_t z = r.s32ZoomSpeed;
      p.s16ZoomDir = z > 0 ? ZOOM_TELE : (z < 0 ? ZOOM_WIDE : 0);
      p.s16ZoomSpeed = Field(z > 0 ? z - 1 : (z < 0 ? -z - 1 : 0));
      Drive(&p);
      return 0;
    }
    case ALG_PTZ_ZOOM_DRIVE:
      // The opposite sense of kind 3, at the lowest speed.
      p.s16ZoomDir = r.s32ZoomSpeed > 0 ? ZOOM_WIDE : (r.s32ZoomSpeed < 0 ? ZOOM_TELE : 0);
      Send(MCU_CMD_ZOOM_DRIVE, &p);
      return 0;
    case ALG_PTZ_ABS_POSITION:
      p.s16PanPos = Field(r.s32PanPos);
      p.s16TiltPos = Field(r.s32TiltPos);
      p.s16ZoomPos = Field(r.s32ZoomPos);
      p.s16PanSpeed = Field(r.s32PanSpeed);
      p.s16TiltSpeed = Field(r.s32TiltSpeed);
      p.s16ZoomSpeed = Field(r.s32ZoomSpeed);
      if (DeviceType() == DEVICE_TYPE_QNE) {
        Send(MCU_CMD_PT_ABS, &p);
        Send(CMD_ZOOM_ABS, &p);
      } else {
        Send(MCU_CMD_PTZ_ABS, &p);
      }
      return 0;
    case ALG_PTZ_ZOOM_POSITION:
      SendZoomPosition(r.s32ZoomPos);
      return 0;
    case ALG_PTZ_GET_PTZ:
    case ALG_PTZ_GET_ZOOM: {
      int32_t pan = 0, tilt = 0, zoom = 0;
      ReadPositions(kind, &pan, &tilt, &zoom);
      if (answer != nullptr) {
        if (kind == ALG_PTZ_GET_PTZ) {
          answer->s32PanPos = pan;
          answer->s32TiltPos = tilt;
        }
        answer->s32ZoomPos = zoom;
      }
      return 0;
    }
    case ALG_PTZ_GET_PRESET: {
      int32_t pos[4];
      if (!ReadPreset(r.s32PresetNum, pos)) return -1;
      if (answer != nullptr) *answer = {pos[0], pos[1], pos[2], pos[3]};
      return 0;
    }
    default:
      return 0;
  }
}

int AlgPtzControlExCB(int, int kind, _ALG_PTZ_CONTROL_SPARAM_S_* request, _ALG_PTZ_CONTROL_GPARAM_EX_S_* answer) {
  // Kinds without an answer leave the record as it starts: zeros.
  _ALG_PTZ_CONTROL_GPARAM_S_ own = {};
  int rc = AlgPtzControlCB(kind, request, &own);
  if (answer != nullptr) {
    answer->s32PanPos = own.s32PanPos;
    answer->s32TiltPos = own.s32TiltPos;
    answer->s32ZoomPos = own.s32ZoomPos;
  }
  return rc;
}

int DoPtzCtrolCmd(int kind, _EPTZ_CONTROL_SPARAM_S_* request, int32_t* answer) {
  if (request == nullptr) return 0;
  const _EPTZ_CONTROL_SPARAM_S_& r = *request;
  // Callers that give no answer record for an answering kind get one here.
  int32_t own[3] = {0, 0, 0};
  int32_t* a = answer != nullptr ? answer : own;
  if (PresetKind(kind, r.s32PresetNum)) return 0;
  // Percentages to the link's speed ranges (toward zero).
  const int64_t pan = static_cast<int64_t>(r.s32PanSpeed) * 24 / 100;
  const int64_t tilt = static_cast<int64_t>(r.s32TiltSpeed) * 20 / 100;
  const int64_t zoom = static_cast<int64_t>(r.s32ZoomSpeed) * 7 / 100;
  ViscaCmdParam p = {};
  switch (kind) {
    case 3:
    case 4:
      if (kind == 3) {
        Direction(pan, PAN_LEFT, PAN_RIGHT, &p.s16PanDir, &p.s16PanSpeed);  // positive pan is to the left
        Direction(tilt, TILT_UP, TILT_DOWN, &p.s16TiltDir, &p.s16TiltSpeed);
      }
      p.s16ZoomDir = r.s32ZoomSpeed > 0 ? ZOOM_TELE : (r.s32ZoomSpeed < 0 ? ZOOM_WIDE : 0);
      p.s16ZoomSpeed = Field(zoom < 0 ? -zoom : zoom);
      if (kind == 3) {
        Drive(&p);
      } else {
        Send(MCU_CMD_ZOOM_DRIVE, &p);
      }
      return 0;
    case 5:
      p.s16PanPos = Field(r.s32PanPos);
      p.s16TiltPos = Field(r.s32TiltPos);
      p.s16ZoomPos = Field(r.s32ZoomPos);
      p.s16PanSpeed = Field(pan < 0 ? -pan : pan);
      p.s16TiltSpeed = Field(tilt < 0 ? -tilt : tilt);
      Send(MCU_CMD_PT_ABS, &p);
      Send(CMD_ZOOM_ABS, &p);
      return 0;
    case 6:
      SendZoomPosition(r.s32ZoomPos);
      return 0;
    case 8:
      Send(CMD_FOCUS_AUTO, &p);
      return 0;
    case 9:
      Send(CMD_FOCUS_MANUAL, &p);
      return 0;
    case 10:
      p.s16FocusPos = Field(r.s32ZoomPos);
      Send(CMD_FOCUS_MANUAL, &p);
      Send(CMD_FOCUS_DIRECT, &p);
      return 0;
    case 11:
      Send(r.s32ZoomSpeed > 0 ? CMD_FOCUS_NEAR : (r.s32ZoomSpeed < 0 ? CMD_FOCUS_FAR : CMD_FOCUS_STOP), &p);
      return 0;
    case 28:
      Send(CMD_HOME, &p);
      return 0;
    case 29: {  // relative pan/tilt from the position read now
      CMcuLink* link = Link();
      if (link != nullptr) McuInquire(link, MCU_CMD_PT_POS_INQ, &p, MCU_ANSWER_PANTILT, kPanTiltAnswerMs);
      a[0] = link != nullptr ? link->s32PanPos.load() : 0;
      a[1] = link != nullptr ? link->s32TiltPos.load() : 0;
      p.s16PanPos = Field(static_cast<int64_t>(a[0]) + r.s32PanPos);
      p.s16TiltPos = Field(static_cast<int64_t>(a[1]) + r.s32TiltPos);
      p.s16PanSpeed = Field(pan < 0 ? -pan : pan);
      p.s16TiltSpeed = Field(tilt < 0 ? -tilt : tilt);
      Send(MCU_CMD_PT_ABS, &p);
      return 0;
    }
    case 30: {  // relative zoom from the latest zoom reply
      int32_t unused = 0;
      ReadPositions(ALG_PTZ_GET_ZOOM, &unused, &unused, &a[2]);
      SendZoomPosition(static_cast<int64_t>(r.s32ZoomPos) + a[2]);
      return 0;
    }
    case ALG_PTZ_GET_PTZ:
    case ALG_PTZ_GET_ZOOM:
      ReadPositions(kind, &a[0], &a[1], &a[2]);
      return 0;
    case ALG_PTZ_GET_PRESET: {
      int32_t pos[4];
      if (!ReadPreset(r.s32PresetNum, pos)) return -1;
      a[0] = pos[0];
      a[1] = pos[1];
      a[2] = pos[2];
      return 0;
    }
    default:
      return 0;
  }
}
