// The inquiry side of the VISCA codec: frames whose second byte is 0x09
// (after the camera's own header, or after the tag of a relay frame) become
// one request message for the message switch, and the answers 223..283 that
// the switch sends back are encoded with the inverse value maps.  Runs on the
// transfer thread of a serial interface (decoding and encoding), or on the
// caller's thread for "dcd".  Positions count from the header; length counts
// header to terminator.
#include <string.h>

#include "src/codec_bytes.h"
#include "src/visca_codec.h"

namespace {
constexpr int kSyntax = CAM_ERR_SYNTAX;

// Inverse value maps (setting value to VISCA byte) in one table, each map at
// its offset; the cells between the maps hold 0.
struct InverseMap {
  uint8_t offset;
  uint8_t length;  // values 0..length-1 are the map's domain
};
constexpr InverseMap R_OO = {0, 2}, R_AFS = {4, 3}, R_012 = {8, 3}, R_WB = {12, 12}, R_AE = {24, 7},
                     R_WD = {32, 3}, R_PE = {36, 3}, R_VF = {40, 27}, R_07 = {68, 8}, R_012B = {76, 3},
                     R_01 = {80, 2}, R_012C = {84, 3}, R_012D = {88, 3};
constexpr uint8_t kInverse[96] = {
    0x03, 0x02, 0, 0,                                                              // R-OO
    0x02, 0x03, 0x01, 0,                                                           // R-AFS
    0x00, 0x01, 0x02, 0,
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B,        // R-WB
    0x00, 0x03, 0x0A, 0x0B, 0x0D, 0x10, 0x11, 0,                                   // R-AE
    0x03, 0x02, 0x00, 0,                                                           // R-WD
    0x00, 0x02, 0x04, 0,                                                           // R-PE
    0x07, 0x17, 0x0F, 0x00, 0x10, 0x08, 0x01, 0x11, 0x09, 0x02, 0x12, 0x0A, 0x03,  // R-VF 0..12
    0x13, 0x0B, 0x47, 0x57, 0x4F, 0x41, 0x51, 0x49, 0x20, 0x21, 0x22, 0x23, 0x24,  // R-VF 13..25
    0x25, 0,                                                                       // R-VF 26
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
    0x00, 0x01, 0x02, 0,                                                           // R-012b
    0x00, 0x01, 0, 0,
    0x00, 0x01, 0x02, 0,                                                           // R-012c
    0x00, 0x01, 0x02, 0,                                                           // R-012d
    0x00, 0x01, 0x02, 0x03,
};

// The VISCA byte of value in map, or -1 when the value is outside the map's
// domain: a setting value never indexes past its own map.
int Inverse(InverseMap map, int value) {
  if (value < 0 || value >= map.length) return -1;
  return kInverse[map.offset + value];
}

int Set(cam_msg* m, int code) {
  m->code = static_cast<int16_t>(code);
  return 0;
}

// 8x 09 04 cc FF: the camera inquiries, by command byte.
int CameraInquiry(cam_msg* m, int cc) {
  static const uint8_t kCommand[] = {0x00, 0x47, 0x06, 0x26, 0x46, 0x38, 0x48, 0x28, 0x58, 0x57, 0x35, 0x43,
                                     0x44, 0x39, 0x5A, 0x2A, 0x4A, 0x4B, 0x4C, 0x4D, 0x3E, 0x4E, 0x33, 0x42,
                                     0x49, 0x4F, 0x3D, 0x61, 0x62, 0x66, 0x63, 0x15, 0x22, 0x3F};
  static const uint8_t kCode[] = {132, 133, 134, 135, 136, 137, 138, 139, 140, 141, 142, 143,
                                  144, 145, 146, 147, 148, 149, 150, 151, 152, 153, 154, 155,
                                  156, 157, 158, 159, 160, 161, 162, 163, 164, 165};
  static_assert(sizeof(kCommand) == sizeof(kCode), "one code per command byte");
  for (size_t i = 0; i < sizeof(kCommand); i++)
    if (kCommand[i] == cc) return Set(m, kCode[i]);
  return kSyntax;
}

// 8x 09 0E 24 ss FF: the interface settings.
int SettingInquiry(cam_msg* m, int ss) {
  switch (ss) {
    case 0x00: case 0x01: case 0x02: case 0x03: return Set(m, CAM_INQ_BAUDRATE + ss);
    case 0x5F: return Set(m, 191);
    case 0x6D: return Set(m, CAM_INQ_SMART_MODE);
    case 0x10: return Set(m, 194);
    case 0x11: return Set(m, 195);
    case 0x20: return Set(m, 197);
    case 0x72: return Set(m, CAM_INQ_VIDEO_FORMAT);
    default: return kSyntax;
  }
}

// 8x 09 0E ... FF: the private inquiries.
int PrivateInquiry(cam_msg* m, const uint8_t* f, int len) {
  int cc = f[3];
  if (len == 5) {
    switch (cc) {
      case 0x01: return Set(m, CAM_INQ_MENU_MODE);
      case 0x12: return Set(m, CAM_INQ_PTZ_POSITION);
      case 0x13: return Set(m, 178);
      case 0x7A: return Set(m, CAM_INQ_TEST_MODE);
      case 0x72: return Set(m, CAM_INQ_FIRMWARE_ID);
      case 0x7F: return Set(m, CAM_INQ_SERIAL_NUMBER);
      default:
        if (cc >= 0x02 && cc <= 0x08) return Set(m, 170 + cc - 0x02);
        return kSyntax;
    }
  }
  if (len == 6 && cc == 0x05 && f[4] <= 0x03) return Set(m, 183 + f[4]);
  if (len == 6 && cc == 0x24) return SettingInquiry(m, f[4]);
  if (len == 7 && cc == 0x06) {
    codec_put8(m, 0, codec_pq(f + 4));
    return Set(m, CAM_INQ_PRESET_RECORD);
  }
  if (len == 8 && cc == 0x24) {
    // Get setting: the tag, and the setting id from two nibble bytes.
    codec_put32(m, 0, f[4]);
    codec_put32(m, 4, codec_pq(f + 5));
    return Set(m, CAM_MSG_GET_ITEM);
  }
  return kSyntax;
}

// 8x 09 06 cc FF: the pan-tilt inquiries.
int PanTiltInquiry(cam_msg* m, int cc) {
  switch (cc) {
    case 0x06: return Set(m, CAM_INQ_MENU_MODE);
    case 0x23: return Set(m, CAM_INQ_VIDEO_FORMAT);
    case 0x08: return Set(m, CAM_INQ_175);
    case 0x11: return Set(m, CAM_INQ_MAX_SPEED);
    case 0x12: return Set(m, CAM_INQ_PT_POSITION);
    case 0x10: return Set(m, CAM_INQ_208);
    default: return kSyntax;
  }
}

// Builds an answer: the reply header, 50, the answer bytes, the terminator.
struct AnswerWriter {
  uint8_t buf[CAM_FRAME_MAX];
  int n = 0;
  void Byte(int b) { buf[n++] = static_cast<uint8_t>(b); }
  void Nibbles(uint32_t value, int count) { n = static_cast<int>(codec_put_nibbles(buf + n, value, count) - buf); }
};

// An answer that has no VISCA form: the error "not executable", as for an
// inquiry whose handler failed.
int NotExecutable(cam_interface_t* iface, cam_frame* out, const cam_msg* msg) {
  cam_msg error = *msg;
  error.code = CAM_MSG_ERROR;
  error.payload[0] = CAM_ERR_NOT_EXECUTABLE;
  return visca_encode_msg(iface, out, &error);
}

// The inverse map of an answer code that answers one mapped byte, or an
// empty map for codes that answer otherwise.
InverseMap ByteMapOf(int code) {
  switch (code) {
    case 223: case 225: case 228: case 244: case 246: case 251: case 252: case 254: case 255: case 276:
      return R_OO;
    case 231: return R_AFS;
    case 232: return R_012;
    case 233: return R_WB;
    case 236: return R_AE;
    case 250: return R_WD;
    case 253: return R_PE;
    case 262: return R_VF;
    default: return {0, 0};
  }
}

// The inverse map of the interface setting answers 278..283 (0p 0q); 279
// (Address) answers its value as it is.
InverseMap SettingMapOf(int code) {
  switch (code) {
    case 278: return R_07;
    case 280: return R_012B;
    case 281: return R_01;
    case 282: return R_012C;
    case 283: return R_012D;
    default: return {0, 0};
  }
}

// Two bytes 0p 0q of the identity fields of 261: bits 8..14 and 0..6.
void IdentityPair(AnswerWriter* w, int32_t word) {
  w->Byte((word >> 8) & 0x7F);
  w->Byte(word & 0x7F);
}

// The answer bytes of code (after z0 50); 1 when the code has no frame, -1
// when the value lies outside its map.
int AnswerBytes(AnswerWriter* w, const cam_msg* msg, int code) {
  int b0 = msg->payload[0];
  InverseMap map = ByteMapOf(code);
  if (map.length != 0) {
    int v = Inverse(map, b0);
    if (v < 0) return -1;
    w->Byte(v);
    return 0;
  }
  map = SettingMapOf(code);
  if (map.length != 0 || code == 279) {
    int v = code == 279 ? b0 : Inverse(map, b0);
    if (v < 0) return -1;
    w->Nibbles(static_cast<uint32_t>(v), 2);
    return 0;
  }
  switch (code) {
    case 227: case 257: case 258:
      w->Byte(b0);
      return 0;
    case 224: case 226: case 229: case 230: case 256:
      w->Nibbles(codec_get16(msg, 0), 4);
      return 0;
    case 234: case 235: case 240: case 241: case 242: case 243: case 245: case 247: case 248: case 249:
      w->Byte(0x00), w->Byte(0x00);
      w->Nibbles(static_cast<uint32_t>(b0), 2);
      return 0;
    case 237:
      w->Nibbles(msg->payload[1], 2);
      return 0;
    case 263:
      w->Nibbles(static_cast<uint32_t>(codec_get32(msg, 0)) & 0xFF, 2);
      return 0;
    case 259: case 260:
      w->Nibbles(static_cast<uint32_t>(codec_get32(msg, 0)), 8);
      return 0;
    case CAM_ANS_VERSION:
      IdentityPair(w, codec_get32(msg, 0));
      IdentityPair(w, codec_get32(msg, 4));
      IdentityPair(w, codec_get32(msg, 8));
      w->Byte(codec_get32(msg, 12) & 0x0F);
      return 0;
    case CAM_ANS_PT_POSITION:
    case CAM_ANS_PTZ_POSITION: {
      int words = code == CAM_ANS_PT_POSITION ? 2 : 3;
      for (int i = 0; i < words; i++) w->Nibbles(static_cast<uint32_t>(codec_get32(msg, 4 * i)) & 0xFFFF, 4);
      return 0;
    }
    case CAM_ANS_MAX_SPEED: {
      uint32_t w0 = static_cast<uint32_t>(codec_get32(msg, 0)), w4 = static_cast<uint32_t>(codec_get32(msg, 4));
      w->Byte((((w0 << 8) | w4) >> 8) & 0x7F);
      w->Byte(w4 & 0x7F);
      return 0;
    }
    case CAM_ANS_208: {
      uint16_t h = codec_get16(msg, 0);
      w->Byte((h >> 8) & 0x7F);
      w->Byte(h & 0x7F);
      return 0;
    }
    case CAM_ANS_PRESET_RECORD:
      // Pan, tilt, zoom and focus of the preset.
      w->Nibbles(static_cast<uint32_t>(codec_get32(msg, 4)) & 0xFFFF, 4);
      w->Nibbles(static_cast<uint32_t>(codec_get32(msg, 8)) & 0xFFFF, 4);
      w->Nibbles(codec_get16(msg, 12), 4);
      w->Nibbles(codec_get16(msg, 14), 4);
      return 0;
    default:
      // 238, 239, 264..269, 272, 273.
      return 1;
  }
}
}  // namespace

int visca_decode_inquiry(cam_msg* out, const uint8_t* f, int len) {
  if (out == nullptr || f == nullptr || len < 5 || len > CAM_FRAME_MAX) return kSyntax;
  int category = f[2];
  switch (category) {
    case 0x04:
      if (len == 5) return CameraInquiry(out, f[3]);
      if (len == 7 && f[3] == 0x39 && f[4] == 0x11) {
        codec_put8(out, 0, f[5]);
        codec_put8(out, 1, 0);
        return Set(out, CAM_INQ_166);
      }
      return kSyntax;
    case 0x00:
      return len == 5 && f[3] == 0x02 ? Set(out, CAM_INQ_VERSION) : kSyntax;
    case 0x0E:
      return PrivateInquiry(out, f, len);
    case 0x06:
      return len == 5 ? PanTiltInquiry(out, f[3]) : kSyntax;
    case 0x7E:
      if (len != 6) return kSyntax;
      if (f[3] == 0x01 && f[4] == 0x18) return Set(out, CAM_INQ_DISPLAY_INFO);
      if (f[3] == 0x7E && f[4] <= 0x05) return Set(out, CAM_INQ_NO_DATA_FIRST + f[4]);
      return kSyntax;
    default:
      return kSyntax;
  }
}

int visca_encode_answer(cam_interface_t* iface, cam_frame* out, const cam_msg* msg, const uint8_t* z0, int z0_len) {
  if (iface == nullptr || out == nullptr || msg == nullptr || z0 == nullptr || z0_len < 1 || z0_len > 2) return -1;
  AnswerWriter w;
  for (int i = 0; i < z0_len; i++) w.Byte(z0[i]);
  w.Byte(0x50);
  int ret = AnswerBytes(&w, msg, msg->code);
  if (ret > 0) return -1;
  if (ret < 0) return NotExecutable(iface, out, msg);
  w.Byte(0xFF);
  out->length = static_cast<uint8_t>(w.n);
  memcpy(out->data, w.buf, static_cast<size_t>(w.n));
  return 0;
}
