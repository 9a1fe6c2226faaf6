// The VISCA command table: every frame whose second byte is 0x01 (after the
// camera's own header, or after the tag of a relay frame) becomes one camera
// message for the message switch, or syntax error 10.  Pass-through frames
// are tried first, then the category byte at position 2 selects the table.
// Positions count from the header; length counts header to terminator.
#include <string.h>

#include "src/codec_bytes.h"
#include "src/visca_codec.h"

namespace {
// Every table below returns this value for a frame it does not know, the same result
// visca_decode_command returns for a bad length or a null pointer.
constexpr int kSyntax = CAM_ERR_SYNTAX;

// Value maps: VISCA byte to setting value, -1 for a byte outside the map.
enum Map : uint8_t { M_NONE, M_OO, M_AFS, M_012, M_WB, M_AE, M_WD, M_PE, M_VF, M_07, M_01, M_03 };

// Video format bytes in value order (value = index).
const uint8_t kVideoFormatBytes[] = {0x07, 0x17, 0x0F, 0x00, 0x10, 0x08, 0x01, 0x11, 0x09,
                                     0x02, 0x12, 0x0A, 0x03, 0x13, 0x0B, 0x47, 0x57, 0x4F,
                                     0x41, 0x51, 0x49, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25};

// Returns the setting value for one parameter byte. For example, M_OO turns 02 into 1 and 03 into
// 0; M_AE folds both 10 and 11 into 5; M_VF searches the format table, so byte 08 gives 5. M_NONE
// falls to the default and gives -1.
int MapValue(Map map, int b) {
  switch (map) {
    case M_OO: return b == 0x02 ? 1 : b == 0x03 ? 0 : -1;
    case M_AFS: return b == 0x02 ? 0 : b == 0x03 ? 1 : b == 0x01 ? 2 : -1;
    case M_012: return b <= 0x02 ? b : -1;
    case M_WB: return b <= 0x0B ? b : -1;
    case M_AE:
      switch (b) {
        case 0x00: return 0;
        case 0x03: return 1;
        case 0x0A: return 2;
        case 0x0B: return 3;
        case 0x0D: return 4;
        case 0x10: case 0x11: return 5;
        default: return -1;
      }
    case M_WD: return b == 0x00 ? 2 : b == 0x02 ? 1 : b == 0x03 ? 0 : -1;
    case M_PE: return b == 0x00 ? 0 : b == 0x02 ? 1 : b == 0x04 ? 2 : -1;
    case M_VF:
      for (int i = 0; i < static_cast<int>(sizeof(kVideoFormatBytes)); i++)
        if (kVideoFormatBytes[i] == b) return i;
      return -1;
    case M_07: return b <= 0x07 ? b : -1;
    case M_01: return b <= 0x01 ? b : -1;
    case M_03: return b <= 0x03 ? b : -1;
    default: return -1;
  }
}

// Returns 0 so that every table row can end with "return Set(...)" as its success result.
int Set(cam_msg* m, int code) {
  m->code = static_cast<int16_t>(code);
  return 0;
}
// code with payload byte 0 = the mapped value of b.
int SetMapped(cam_msg* m, int code, Map map, int b) {
  int v = MapValue(map, b);
  if (v < 0) return kSyntax;
  codec_put8(m, 0, v);
  return Set(m, code);
}

// Camera table rows of 6 bytes with one mapped parameter.
struct MappedRow {
  uint8_t cmd;
  Map map;
  int16_t code;
};
// These rows are searched for 6-byte frames only, and the first row whose cmd matches decides. For
// example, 81 01 04 00 02 FF gives code 15 with payload byte 0 set to 1. Byte 39 here is a
// different command from the 9-byte 39 case further down.
const MappedRow kCameraMapped[] = {
    {0x00, M_OO, 15}, {0x06, M_OO, 23},  {0x38, M_OO, 29}, {0x58, M_AFS, 34}, {0x57, M_012, 35},
    {0x35, M_WB, 36}, {0x39, M_AE, 46},  {0x3E, M_OO, 66}, {0x33, M_OO, 71},  {0x3D, M_WD, 78},
    {0x61, M_OO, 79}, {0x62, M_OO, 80},  {0x63, M_PE, 81}, {0x66, M_OO, 82},  {0x15, M_OO, 83},
};
// Camera table rows of 6 bytes: parameter 00 / 02 / 03 (reset, up, down).
struct StepRow {
  uint8_t cmd;
  int16_t codes[3];
};
// A parameter other than 00, 02 or 03 is a syntax error. For example, 81 01 04 0A 03 FF gives code
// 52.
const StepRow kCameraSteps[] = {
    {0x03, {38, 39, 40}}, {0x04, {42, 43, 44}}, {0x0A, {50, 51, 52}}, {0x0B, {54, 55, 56}},
    {0x0C, {58, 59, 60}}, {0x0D, {62, 63, 64}}, {0x0E, {67, 68, 69}}, {0x02, {72, 73, 74}},
};
// Camera table rows of 9 bytes: 00 00 0p 0q, payload byte 0 = pq.
struct DirectRow {
  uint8_t cmd;
  int16_t code;
};
// Bytes 4 and 5 must both be zero, otherwise the frame is a syntax error even though the cmd
// matched.
const DirectRow kCameraDirect[] = {
    {0x43, 41}, {0x44, 45}, {0x4A, 53}, {0x4B, 57}, {0x4C, 61},
    {0x4D, 65}, {0x4E, 70}, {0x42, 75}, {0x49, 76}, {0x4F, 77},
};
// Camera table rows of 9 bytes: a 16-bit value 0p 0q 0r 0s in half 0.
const DirectRow kCameraWord[] = {{0x46, 19}, {0x47, 20}, {0x48, 28}, {0x22, 85}};

// Zoom and focus drives: 00 stop, 02/03 standard speed, 2s/3s at speed s.
int Drive(cam_msg* m, int p, int stop, int standard, int speed) {
  // The 02/03 test comes before the nibble split, so 02 and 03 mean standard speed and never speed
  // 3. Payload byte 0 is 1 for 02 or 2s.
  if (p == 0x00) return Set(m, stop);
  if (p == 0x02 || p == 0x03) {
    codec_put8(m, 0, p == 0x02);
    return Set(m, standard);
  }
  // A speed nibble of 0..7 is stored one-based. For example, p = 35 gives byte 0 = 0 and byte 1 =
  // 6; p = 20 gives speed 1. A high nibble other than 2 or 3, or a speed above 7, is a syntax
  // error.
  int hi = p >> 4, s = p & 0x0F;
  if ((hi == 2 || hi == 3) && s <= 7) {
    codec_put8(m, 0, hi == 2);
    codec_put8(m, 1, s + 1);
    return Set(m, speed);
  }
  return kSyntax;
}

// The frame length picks the layout, and cmd and p are always bytes 3 and 4. A cmd that no row or
// case claims at that length is a syntax error.
int Camera(cam_msg* m, const uint8_t* f, int len) {
  int cmd = f[3], p = f[4];
  if (len == 6) {
    for (const MappedRow& r : kCameraMapped)
      if (r.cmd == cmd) return SetMapped(m, r.code, r.map, p);
    for (const StepRow& r : kCameraSteps) {
      if (r.cmd != cmd) continue;
      if (p == 0x00) return Set(m, r.codes[0]);
      if (p == 0x02) return Set(m, r.codes[1]);
      if (p == 0x03) return Set(m, r.codes[2]);
      return kSyntax;
    }
    switch (cmd) {
      case 0x07: return Drive(m, p, 16, 17, 18);
      case 0x08: return Drive(m, p, 25, 26, 27);
      case 0x18: return p == 0x01 ? Set(m, 31) : p == 0x02 ? Set(m, 32) : kSyntax;
      case 0x19: return p >= 0x01 && p <= 0x03 ? Set(m, 85 + p) : kSyntax;
      case 0x10: return p == 0x05 ? Set(m, 37) : kSyntax;
      case 0x5A:
        if (p != 0x02 && p != 0x03) return kSyntax;
        codec_put8(m, 0, p == 0x03);
        return Set(m, 49);
      default: return kSyntax;
    }
  }
  // The preset number at byte 5 may be any byte, FF or a header included, because the splitter's
  // PresetNumberAt check keeps it from cutting the frame there. p (at most 02) indexes kMemory.
  if (len == 7 && cmd == 0x3F && p <= 0x02) {
    codec_put8(m, 0, f[5]);
    static const int16_t kMemory[] = {110, 111, 113};
    return Set(m, kMemory[p]);
  }
  if (len == 9) {
    for (const DirectRow& r : kCameraDirect) {
      if (r.cmd != cmd) continue;
      if (f[4] != 0 || f[5] != 0) return kSyntax;
      codec_put8(m, 0, codec_pq(f + 6));
      return Set(m, r.code);
    }
    for (const DirectRow& r : kCameraWord) {
      if (r.cmd != cmd) continue;
      // The four low nibbles at bytes 4..7 become one 16-bit value in half 0.
      codec_put16(m, 0, static_cast<int>(codec_nibbles(f + 4, 4)));
      return Set(m, r.code);
    }
    switch (cmd) {
      case 0x28:  // focus near limit: only the first nibble counts
        codec_put16(m, 0, f[4] & 0x0F);
        return Set(m, 33);
      case 0x39:
        // Only the 11 form of the 9-byte 39 frame is accepted; the 6-byte 39 frame is handled by
        // the mapped table.
        if (f[4] != 0x11) return kSyntax;
        codec_put8(m, 0, f[5]);
        codec_put8(m, 1, codec_pq(f + 6));
        return Set(m, 48);
      case 0x3F:
        codec_put8(m, 0, f[5]);
        // Both fields are stored one-based after masking. For example, byte 6 = 05 gives 6 and
        // byte 7 = 02 gives 3.
        codec_put8(m, 1, (f[6] & 0x3F) + 1);
        codec_put8(m, 2, (f[7] & 7) + 1);
        return Set(m, 115);
      default: return kSyntax;
    }
  }
  if (len == 10 && cmd == 0x47) {
    // The first parameter is clamped into 1..8. For example, p = 03 gives 4, and p = 0A gives 8.
    codec_put8(m, 0, p < 8 ? p + 1 : 8);
    codec_put16(m, 2, static_cast<int>(codec_nibbles(f + 5, 4)));
    return Set(m, 21);
  }
  if (len == 13 && cmd == 0x47) {
    codec_put16(m, 0, static_cast<int>(codec_nibbles(f + 4, 4)));
    codec_put16(m, 2, static_cast<int>(codec_nibbles(f + 8, 4)));
    return Set(m, 22);
  }
  if (len == 13 && cmd == 0x3F) {
    codec_put8(m, 0, f[5]);
    codec_put32(m, 4, codec_pq(f + 6));
    codec_put32(m, 8, codec_pq(f + 8));
    // Unlike the two fields before it, the last field is stored plus one.
    codec_put32(m, 12, codec_pq(f + 10) + 1);
    return Set(m, 114);
  }
  return kSyntax;
}

// One pan or tilt record of the drives: active when the speed is nonzero.
void DriveAxis(cam_msg* m, int offset, int speed, int direction) {
  // Each axis record takes 8 bytes: the active flag at offset, the direction at offset + 1, and
  // the 32-bit speed at offset + 4.
  codec_put8(m, offset, speed != 0);
  codec_put8(m, offset + 1, direction);
  codec_put32(m, offset + 4, speed);
}

int PanTilt(cam_msg* m, const uint8_t* f, int len) {
  int cmd = f[3];
  // For 81 01 06 01 05 03 02 03 FF, only pan moves (y = 03), so DriveAxis(0, 5, 1) runs and the
  // code is 99. A direction byte other than 01, 02 or 03 makes the frame a syntax error.
  if (len == 9 && cmd == 0x01) {
    int v = f[4], w = f[5], x = f[6], y = f[7];
    bool pan = x == 0x01 || x == 0x02, tilt = y == 0x01 || y == 0x02;
    if (x == 0x03 && y == 0x03) return Set(m, 102);
    if (x == 0x03 && tilt) {
      // A tilt-only drive also fills the record at offset 0, not the second record at 8.
      DriveAxis(m, 0, w, y == 0x02);
      return Set(m, 100);
    }
    if (pan && y == 0x03) {
      DriveAxis(m, 0, v, x == 0x02);
      return Set(m, 99);
    }
    if (pan && tilt) {
      DriveAxis(m, 0, v, x == 0x02);
      DriveAxis(m, 8, w, y == 0x02);
      return Set(m, 101);
    }
    return kSyntax;
  }
  if (len == 15 && (cmd == 0x02 || cmd == 0x03)) {
    int v = f[4], w = f[5];
    codec_put8(m, 0, v != 0);
    codec_put32(m, 4, v);
    codec_put32(m, 8, static_cast<int32_t>(codec_nibbles(f + 6, 4)));
    codec_put8(m, 12, w != 0);
    codec_put32(m, 16, w);
    codec_put32(m, 20, static_cast<int32_t>(codec_nibbles(f + 10, 4)));
    return Set(m, cmd == 0x02 ? 103 : 104);
  }
  if (len == 15 && cmd == 0x07) {
    if (f[4] > 0x01) return kSyntax;
    // Payload byte 0 is 1 when byte 5 is 00 and 2 for any other value. With byte 4 = 01 the frame
    // returns 106 and no positions are stored.
    codec_put8(m, 0, f[5] == 0x00 ? 1 : 2);
    if (f[4] == 0x01) return Set(m, 106);
    codec_put32(m, 4, static_cast<int32_t>(codec_nibbles(f + 6, 4)));
    codec_put32(m, 8, static_cast<int32_t>(codec_nibbles(f + 10, 4)));
    return Set(m, 105);
  }
  if (len == 20 && cmd == 0x02) {
    // Three 12-byte axis records, all marked active. The third speed is stored plus one, and the
    // positions come from the nibbles at bytes 7, 11 and 15.
    const int speeds[3] = {f[4], f[5], f[6] + 1};
    for (int axis = 0; axis < 3; axis++) {
      codec_put8(m, 12 * axis, 1);
      codec_put32(m, 12 * axis + 4, speeds[axis]);
      codec_put32(m, 12 * axis + 8, static_cast<int32_t>(codec_nibbles(f + 7 + 4 * axis, 4)));
    }
    return Set(m, 109);
  }
  if (len == 5 && cmd == 0x04) return Set(m, 97);
  if (len == 5 && cmd == 0x05) return Set(m, 98);
  if (len == 6) {
    int p = f[4];
    switch (cmd) {
      // Parameter 10 gives its own code; any other byte must be an on/off byte 02 or 03.
      case 0x06: return p == 0x10 ? Set(m, 92) : SetMapped(m, 93, M_OO, p);
      case 0x23: return SetMapped(m, 94, M_VF, p);
      case 0x08:
        if (p != 0x02 && p != 0x03) return kSyntax;
        codec_put8(m, 0, p == 0x02);
        codec_put8(m, 1, 1);
        return Set(m, 95);
      default: return kSyntax;
    }
  }
  return kSyntax;
}

// Settings of 0E 24 ss 0p 0q (8 bytes).
struct SettingRow {
  uint8_t selector;
  Map map;
  int16_t code;
};
// Searched for 8-byte 0E 24 frames after selector 6C has been checked. Selector 01 stores the raw
// pq byte. Selector 72 decodes to the same code, 94, as the pan-tilt 23 frame, through the same
// format map.
const SettingRow kSettings[] = {
    {0x00, M_07, 126}, {0x01, M_NONE, 124}, {0x02, M_012, 125}, {0x03, M_01, 127},
    {0x5F, M_012, 128}, {0x6D, M_012, 129}, {0x72, M_VF, 94},
};

int Private(cam_msg* m, const uint8_t* f, int len) {
  int cmd = f[3];
  if (cmd == 0x24 && len == 8) {
    int pq = codec_pq(f + 5);
    if (f[4] == 0x6C) {
      codec_put32(m, 0, pq);
      return Set(m, 130);
    }
    for (const SettingRow& r : kSettings) {
      if (r.selector != f[4]) continue;
      if (r.map == M_NONE) {
        codec_put8(m, 0, pq);
        return Set(m, r.code);
      }
      return SetMapped(m, r.code, r.map, pq);
    }
    return kSyntax;
  }
  // This layout (item byte, pq, then 8 nibbles, 16 bytes in all) is what visca_encode_msg writes
  // for CAM_MSG_SET_ITEM.
  if (cmd == 0x24 && len == 16) {
    codec_put32(m, 0, f[4]);
    codec_put32(m, 4, codec_pq(f + 5));
    codec_put32(m, 8, static_cast<int32_t>(codec_nibbles(f + 7, 8)));
    return Set(m, 1);
  }
  if (cmd == 0x6F && len == 9) {
    int flags = f[6], g = f[7];
    // The key packs flags bit 3 into bit 0, g & 7 into bits 1..3, flags bit 1 into bit 4 and flags
    // bit 0 into bit 5. For example, flags 09 and g 02 give 1 + 4 + 32 = 37.
    int key = ((flags >> 3) & 1) | (((flags >> 1) & 1) << 4) | ((flags & 1) << 5) | ((g & 7) << 1);
    codec_put8(m, 0, codec_pq(f + 4));
    codec_put8(m, 1, key);
    return Set(m, 216);
  }
  if (cmd == 0x7A && len == 6) return SetMapped(m, 84, M_03, f[4]);
  if (cmd == 0x7F && len == 6) {
    int b = f[4];
    if (b == 0x00) return Set(m, 292);
    if (b == 0x02 || b == 0x03) return SetMapped(m, 294, M_OO, b);
    codec_put8(m, 0, b == 0x01 ? 1 : b == 0x72 ? 2 : b);
    return Set(m, 293);
  }
  if (cmd == 0x7F && len == 7) {
    codec_put32(m, 0, codec_pq(f + 4));
    return Set(m, 295);
  }
  if (cmd == 0x7F && len == 14) {
    int32_t number = 0;
    // Nine decimal digit bytes, each 0..9, are read most significant first. For example, 00 00 00
    // 00 00 01 02 03 04 gives 1234. Nine digits stay below the int32 limit.
    for (int i = 4; i < 13; i++) {
      if (f[i] > 9) return kSyntax;
      number = number * 10 + f[i];
    }
    codec_put32(m, 0, number);
    return Set(m, 90);
  }
  if (cmd == 0x06 && len == 24) {
    codec_put8(m, 0, codec_pq(f + 4));
    codec_put8(m, 1, f[6]);
    codec_put32(m, 4, static_cast<int32_t>(codec_nibbles(f + 7, 4)));
    codec_put32(m, 8, static_cast<int32_t>(codec_nibbles(f + 11, 4)));
    codec_put16(m, 12, static_cast<int>(codec_nibbles(f + 15, 4)));
    codec_put16(m, 14, static_cast<int>(codec_nibbles(f + 19, 4)));
    return Set(m, 112);
  }
  return kSyntax;
}

// Pass-through frames (8x 01 c 70..73 ...): 1 when the frame is one (its
// result in *result), 0 when it falls through to the other tables.
int PassThrough(cam_msg* m, const uint8_t* f, int len, int* result) {
  int c = f[2], cmd = f[3];
  if (c != 0x0E && c != 0x1E && c != 0x2E) return 0;
  if (cmd < 0x70 || cmd > 0x73 || (cmd == 0x71 && c != 0x0E)) return 0;
  int head = cmd == 0x73 ? 7 : 5;  // bytes before the data
  // The count byte sits just before the data, and every data byte takes two nibble bytes. For 81
  // 01 0E 70 02 a b c d FF, head is 5, n = 2 and the length is 5 + 1 + 4 = 10.
  if (len < head + 1) return 0;
  int n = f[head - 1];
  if (len != head + 1 + 2 * n) return 0;
  // The payload layout (count at byte 2, data from byte 3) matches what PassData reads back when
  // the message is encoded.
  codec_put8(m, 0, c >> 4);
  codec_put8(m, 1, cmd == 0x73 ? f[5] : 0);
  codec_put8(m, 2, n);
  for (int i = 0; i < n; i++) codec_put8(m, 3 + i, codec_pq(f + head + 2 * i));
  static const int16_t kCodes[] = {296, 297, 298, 299};
  *result = Set(m, kCodes[cmd - 0x70]);
  return 1;
}
}  // namespace

// This is the inverse of the M_VF map: the value is the table index.
int visca_video_format_byte(int value) {
  if (value < 0 || value >= static_cast<int>(sizeof(kVideoFormatBytes))) return -1;
  return kVideoFormatBytes[value];
}

int visca_decode_command(cam_msg* out, const uint8_t* f, int len) {
  if (out == nullptr || f == nullptr || len < 5 || len > CAM_FRAME_MAX) return kSyntax;
  int result = kSyntax;
  if (PassThrough(out, f, len, &result)) return result;
  // Byte 2 is the category. Each case checks its own length, and a length that fits no row gives a
  // syntax error.
  switch (f[2]) {
    case 0x00: return len == 5 && f[3] == 0x01 ? Set(out, 12) : kSyntax;
    case 0x04: return Camera(out, f, len);
    case 0x06: return PanTilt(out, f, len);
    case 0x0E: return Private(out, f, len);
    // This frame gives the same code, 83, as camera cmd 15, with the same on/off map.
    case 0x7E: return len == 7 && f[3] == 0x01 && f[4] == 0x18 ? SetMapped(out, 83, M_OO, f[5]) : kSyntax;
    default: return kSyntax;
  }
}
