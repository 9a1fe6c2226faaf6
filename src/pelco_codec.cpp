// The Pelco-D and Pelco-P codecs (see pelco_codec.h).  Both forms share the
// splitter and the decoder; they differ in the start byte, the frame length,
// the check byte, the address offset and a few rows of the command tables.
#include "src/pelco_codec.h"

#include <string.h>

#include "src/codec_bytes.h"
#include "src/kbd.h"

namespace {
constexpr int kSyntax = CAM_ERR_SYNTAX;
constexpr int kDrop = 15;

struct PelcoForm {
  uint8_t start;  // FF / A0
  int basic;      // 7 / 8
  int extra;      // bytes of a frame besides the data from d2 on: 6 / 7
  bool p;         // Pelco-P
};
const PelcoForm kD = {0xFF, 7, 6, false};
const PelcoForm kP = {0xA0, 8, 7, true};

bool CheckOk(const PelcoForm& form, const uint8_t* b, int n) {
  if (!form.p) {
    uint8_t sum = 0;
    for (int i = 1; i < n - 1; i++) sum = static_cast<uint8_t>(sum + b[i]);
    return sum == b[n - 1];
  }
  if (b[n - 2] != 0xAF) return false;
  // The check byte is the XOR of A0..AF, or of the address to the last data byte.
  uint8_t all = 0;
  for (int i = 0; i < n - 1; i++) all ^= b[i];
  uint8_t inner = 0;
  for (int i = 1; i < n - 2; i++) inner ^= b[i];
  return b[n - 1] == all || b[n - 1] == inner;
}

int Cut(cam_frame* out, const uint8_t* bytes, int length) {
  out->length = static_cast<uint8_t>(length);
  memcpy(out->data, bytes, static_cast<size_t>(length));
  return 0;
}

int Split(const PelcoForm& form, cam_interface_t* iface, cam_frame* out, const uint8_t* b, int n) {
  if (iface == nullptr || out == nullptr || b == nullptr || n <= 0) return -1;
  if (iface->role != CAM_ROLE_DEVICE) return kSyntax;
  if (b[0] == form.start) {
    int expected = form.basic;
    if (n >= 4 && b[3] == 0xE1) expected = form.basic + 4;
    if (n >= 5 && b[3] == 0x71) expected = b[4] + form.extra;
    if (expected > CAM_FRAME_MAX) expected = form.basic;
    if (n < expected) return -1;
    // A frame that fails its check gives up only its start byte.
    if (!CheckOk(form, b, expected)) return Cut(out, b, 1);
    return Cut(out, b, expected);
  }
  // Garbage: everything up to the next start byte.
  int scan = n < CAM_FRAME_MAX ? n : CAM_FRAME_MAX;
  for (int i = 1; i < scan; i++)
    if (b[i] == form.start) return Cut(out, b, i);
  return n >= CAM_FRAME_MAX ? Cut(out, b, CAM_FRAME_MAX) : -1;
}

int Set(cam_msg* m, int code) {
  m->code = static_cast<int16_t>(code);
  return 0;
}

// One axis of the movement message.
void Axis(cam_msg* m, int offset, int bits, int first_direction, int speed) {
  if (bits != 1 && bits != 2) return;  // both or neither: inactive
  codec_put8(m, offset, 1);
  codec_put8(m, offset + 1, bits == 1 ? first_direction : !first_direction);
  codec_put32(m, offset + 4, speed);
}

// The extended table, by c2 (d2 the argument).
int Extended(const PelcoForm& form, cam_msg* m, const uint8_t* f, int len) {
  int c2 = f[3], d1 = f[4], d2 = f[5];
  int value = 0;
  switch (c2) {
    case 0x03: case 0x05: case 0x07:
      codec_put8(m, 0, d2);
      return Set(m, c2 == 0x03 ? 111 : c2 == 0x05 ? 110 : 113);
    case 0x0D:
      if (!form.p) return kSyntax;
      [[fallthrough]];
    case 0x09: case 0x0B:
      codec_put8(m, 0, c2 != 0x0B);
      codec_put8(m, 1, d2);
      return Set(m, 116);
    case 0x0F:
      if (d2 == 0x00) return Set(m, 292);
      if (d2 == 0x01 || d2 == 0x72) {
        codec_put8(m, 0, d2 == 0x01 ? 1 : 2);
        return Set(m, 293);
      }
      if (d2 == 0x02 || d2 == 0x03) {
        codec_put8(m, 0, d2 == 0x02);
        return Set(m, 294);
      }
      return kSyntax;
    case 0x31:
      if (pelco_map_onoff(&value, d2) != 0) return kSyntax;
      codec_put8(m, 0, value);
      return Set(m, 71);
    case 0x33:
      if (d2 == 0x85) return Set(m, 37);
      if (pelco_map_wb_mode(&value, d2) != 0) return kSyntax;
      codec_put8(m, 0, value);
      return Set(m, 36);
    case 0x4B: case 0x4D:
      codec_put32(m, 0, (d1 << 8) + d2);
      return Set(m, c2 == 0x4B ? 121 : 122);
    case 0x4F:
      codec_put16(m, 0, (d1 << 8) + d2);
      return Set(m, 117);
    case 0x51: return Set(m, 209);
    case 0x53: return Set(m, 210);
    case 0x55: return Set(m, 211);
    case 0x71: {
      // The count must lie inside the frame and fit a pass-through event.
      if (d1 < 1 || d1 > len - form.extra || d1 > PELCO_PASS_MAX) return kSyntax;
      cam_pass_through_payload* p = cam_msg_payload<cam_pass_through_payload>(m);
      p->length = static_cast<uint8_t>(d1);
      memcpy(p->data, f + 5, static_cast<size_t>(d1));
      return Set(m, 297);
    }
    case 0x80:
      if (form.p) return kSyntax;
      codec_put8(m, 0, 1);
      return Set(m, 118);
    case 0xE1:
      for (int i = 0; i < 3; i++) codec_put32(m, 8 + 12 * i, (f[4 + 2 * i] << 8) | f[5 + 2 * i]);
      return Set(m, 123);
    case 0xE3: return Set(m, 212);
    case 0xF1:
      codec_put8(m, 0, d2 != 0);
      codec_put8(m, 1, 1);
      return Set(m, 95);
    case 0xF3: return Set(m, 175);
    default: return kSyntax;
  }
}

// The command-1 table: 1 when c1 has a row (the message set), else 0.
struct Command1Row {
  uint8_t c1;
  int16_t code;
  int8_t byte0;  // -1: no payload
};
const Command1Row kCommand1D[] = {
    {0x01, 118, 0}, {0x02, 119, -1}, {0x04, 120, -1}, {0x08, 15, 0}, {0x88, 15, 1},
};
const Command1Row kCommand1P[] = {
    {0x01, 118, 1}, {0x02, 118, 0}, {0x04, 119, -1}, {0x08, 120, -1}, {0x10, 15, 0}, {0x50, 15, 1},
};

bool Command1(const PelcoForm& form, cam_msg* m, int c1) {
  const Command1Row* rows = form.p ? kCommand1P : kCommand1D;
  int count = form.p ? 6 : 5;
  for (int i = 0; i < count; i++) {
    if (rows[i].c1 != c1) continue;
    if (rows[i].byte0 >= 0) codec_put8(m, 0, rows[i].byte0);
    Set(m, rows[i].code);
    return true;
  }
  return false;
}

int Decode(const PelcoForm& form, cam_interface_t* iface, cam_msg* m, const cam_frame* frame) {
  if (iface == nullptr || m == nullptr || frame == nullptr) return -1;
  const uint8_t* f = frame->data;
  int len = frame->length <= CAM_FRAME_MAX ? frame->length : CAM_FRAME_MAX;
  if (len < form.basic || f[0] != form.start) return kSyntax;
  if (form.p && f[len - 2] != 0xAF) return kSyntax;
  int address = form.p ? (f[1] + iface->pelco_p_offset) & 0xFF : f[1];
  if (address != iface->address) return kDrop;
  int c1 = f[2], c2 = f[3];
  if (c2 == 0xE1 && len != form.basic + 4) return kSyntax;
  memset(m->payload, 0, sizeof(m->payload));
  int ret;
  if ((c2 & 0x81) == 0 && (c2 & 0x7E) != 0) {
    // Movement: pan right/left, tilt up/down, zoom tele/wide.
    Axis(m, 0, (c2 >> 1) & 3, 1, (f[4] & 0x3F) + 1);
    Axis(m, 8, (c2 >> 3) & 3, 0, (f[5] & 0x3F) + 1);
    int zoom = (c2 >> 5) & 3;
    if (zoom == 1 || zoom == 2) {
      codec_put8(m, 16, 1);
      codec_put8(m, 17, zoom == 1);
    }
    ret = Set(m, CAM_MSG_PTZ_DRIVE);
  } else {
    ret = Extended(form, m, f, len);
    if (Command1(form, m, c1)) ret = 0;
    else if (c1 == 0 && c2 == 0) ret = Set(m, CAM_MSG_STOP_ALL);
  }
  if (ret == 0) m->socket = 1;
  return ret;
}

// Host role only (not used by the camera): the bytes and their 8-bit sum
// from the second byte on.
int BuildFrame(cam_interface_t*, cam_frame* out, const uint8_t* bytes, int length) {
  if (out == nullptr || bytes == nullptr || length <= 0 || length >= CAM_FRAME_MAX) return -1;
  Cut(out, bytes, length);
  uint8_t sum = 0;
  for (int i = 1; i < length; i++) sum = static_cast<uint8_t>(sum + bytes[i]);
  out->data[length] = sum;
  out->length = static_cast<uint8_t>(length + 1);
  return 0;
}
int NoFrame(cam_interface_t*, cam_frame*, const cam_msg*) { return -1; }
int NoReply(cam_interface_t*, cam_msg*, const cam_frame*) { return -1; }
}  // namespace

int pelco_d_split_frame(cam_interface_t* iface, cam_frame* out, const uint8_t* bytes, int count) {
  return Split(kD, iface, out, bytes, count);
}
int pelco_p_split_frame(cam_interface_t* iface, cam_frame* out, const uint8_t* bytes, int count) {
  return Split(kP, iface, out, bytes, count);
}
int pelco_d_decode_cmd(cam_interface_t* iface, cam_msg* out, const cam_frame* frame) {
  return Decode(kD, iface, out, frame);
}
int pelco_p_decode_cmd(cam_interface_t* iface, cam_msg* out, const cam_frame* frame) {
  return Decode(kP, iface, out, frame);
}

const cam_interface_ops _cam_interface_ops_pelco_d = {
    "PELCO-D", 0x101, BuildFrame, NoFrame, NoReply, pelco_d_split_frame, pelco_d_decode_cmd,
};
const cam_interface_ops _cam_interface_ops_pelco_p = {
    "PELCO-P", 0x102, BuildFrame, NoFrame, NoReply, pelco_p_split_frame, pelco_p_decode_cmd,
};
