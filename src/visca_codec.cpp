// The VISCA codec (see visca_codec.h).  Step 1 of a VISCA byte on a serial
// port: the transport's transfer thread asks the splitter for a frame from
// the bytes held; step 2: the frame check and the address dispatch; step 3:
// the command table (visca_commands.cpp) or the inquiry table.  Replies come
// back through the encoder into the interface's transmit frame.
#include "src/visca_codec.h"

#include <string.h>

#include "src/codec_bytes.h"

namespace {
constexpr uint8_t kTerminator = 0xFF;
constexpr uint8_t kBroadcast = 0x88;
constexpr uint8_t kRelay = 0x8F;

bool IsHeader(uint8_t b) { return (b & 0x80) != 0 && (b <= kBroadcast || b == kRelay); }

// True when bytes 0..i are a memory command (header, tag after a relay
// header, 01 04 3F, mode 00..02) and i is the preset number's position: a
// preset number may be any byte, so it never cuts the frame.
bool PresetNumberAt(const uint8_t* b, int i) {
  int start = b[0] == kRelay ? 2 : 1;
  if (!IsHeader(b[0]) || i != start + 4) return false;
  return b[start] == 0x01 && b[start + 1] == 0x04 && b[start + 2] == 0x3F && b[start + 3] <= 0x02;
}

int Cut(cam_frame* out, const uint8_t* bytes, int length) {
  out->length = static_cast<uint8_t>(length);
  memcpy(out->data, bytes, static_cast<size_t>(length));
  return 0;
}

// Header of replies: ((a + 8) << 4), or 9F tt for relayed messages.
int ReplyHeader(const cam_interface_t* iface, const cam_msg* msg, uint8_t* z0) {
  if ((msg->relay & 1) != 0) {
    z0[0] = 0x9F;
    z0[1] = static_cast<uint8_t>(msg->relay >> 1);
    return 2;
  }
  z0[0] = static_cast<uint8_t>(((iface->address & 7) + 8) << 4);
  return 1;
}

int ErrorByte(int error) {
  switch (error) {
    case CAM_ERR_MESSAGE_LENGTH: return 0x01;
    case CAM_ERR_SYNTAX: return 0x02;
    case CAM_ERR_BUFFER_FULL: return 0x03;
    case CAM_ERR_CANCELLED: return 0x04;
    case CAM_ERR_NO_SOCKET: return 0x05;
    case CAM_ERR_NOT_EXECUTABLE: return 0x41;
    default: return 0x00;
  }
}

// Builds a frame into out from the pieces in buf; -1 when it would not fit.
struct FrameWriter {
  uint8_t buf[2 * CAM_FRAME_MAX + 16];
  int n = 0;
  void Byte(int b) { buf[n++] = static_cast<uint8_t>(b); }
  void Bytes(const uint8_t* b, int count) {
    memcpy(buf + n, b, static_cast<size_t>(count));
    n += count;
  }
  void Nibbles(uint32_t value, int count) { n = static_cast<int>(codec_put_nibbles(buf + n, value, count) - buf); }
  int Done(cam_frame* out) const {
    if (n > CAM_FRAME_MAX) return -1;
    return Cut(out, buf, n);
  }
};

// Pass-through data of 296..299: count at payload byte 2, data from byte 3.
int PassData(const cam_msg* msg, const uint8_t** data) {
  *data = msg->payload + 3;
  int n = msg->payload[2];
  // Never read past the payload; longer data would not fit a frame anyway.
  return n <= CAM_MSG_PAYLOAD_SIZE - 3 ? n : -1;
}

// Setting record of 217 and 289: 0t 0p 0q and the value as 8 nibbles.
void SettingRecord(FrameWriter* w, const cam_msg* msg) {
  w->Byte(codec_get32(msg, 0) & 0x0F);
  w->Nibbles(static_cast<uint32_t>(codec_get32(msg, 4)) & 0xFF, 2);
  w->Nibbles(static_cast<uint32_t>(codec_get32(msg, 8)), 8);
}

// Step 2 of a frame that passed the check: a frame for this camera, or the
// body of a relay frame with the tag in the place of the header.
int DispatchOwn(cam_msg* out, const uint8_t* f, int len) {
  if (f[1] == 0x01) return visca_decode_command(out, f, len);
  if (f[1] == 0x09) return visca_decode_inquiry(out, f, len);
  if (len == 3 && (f[1] == 0x21 || f[1] == 0x22)) {
    out->payload[0] = static_cast<uint8_t>(f[1] - 0x20);
    out->code = CAM_MSG_CANCEL;
    return 0;
  }
  if (len == 5 && f[1] == 0x06 && f[2] == 0x0E && f[3] == 0x60) {
    out->code = CAM_MSG_POSITION_REPORT_REQUEST;
    return 0;
  }
  return CAM_ERR_SYNTAX;
}

int Dispatch(cam_interface_t* iface, cam_msg* out, const uint8_t* f, int len) {
  uint8_t own = static_cast<uint8_t>(0x80 + (iface->address & 7));
  if (f[0] == kBroadcast) {
    if (len == 4 && f[1] == 0x30 && f[2] <= 0x07) {
      out->payload[0] = f[2];
      out->code = CAM_MSG_ADDRESS_SET;
      return 0;
    }
    if (len == 5 && f[1] == 0x01 && f[2] == 0x00 && f[3] == 0x01) {
      out->code = CAM_MSG_IF_CLEAR_BROADCAST;
      return 0;
    }
    return CAM_ERR_SYNTAX;
  }
  if (f[0] == own) return DispatchOwn(out, f, len);
  if (f[0] == kRelay) {
    out->relay = static_cast<uint8_t>((f[1] << 1) | 1);
    return DispatchOwn(out, f + 1, len - 1);
  }
  if (f[0] >= 0x80 && f[0] <= 0x87) {
    cam_foreign_frame_payload* p = cam_msg_payload<cam_foreign_frame_payload>(out);
    p->length = static_cast<uint8_t>(len);
    memcpy(p->data, f, static_cast<size_t>(len));
    out->code = CAM_MSG_FOREIGN_FRAME;
    return 0;
  }
  return CAM_ERR_SYNTAX;
}
}  // namespace

int visca_split_frame(cam_interface_t*, cam_frame* out, const uint8_t* bytes, int count) {
  if (out == nullptr || bytes == nullptr || count <= 0) return -1;
  int scan = count < CAM_FRAME_MAX - 1 ? count : CAM_FRAME_MAX - 1;
  for (int i = 0; i < scan; i++) {
    uint8_t b = bytes[i];
    bool cut_here = b == kTerminator, cut_before = i > 0 && IsHeader(b);
    if (!cut_here && !cut_before) continue;
    if (PresetNumberAt(bytes, i)) continue;
    return Cut(out, bytes, cut_here ? i + 1 : i);
  }
  if (count >= CAM_FRAME_MAX) return Cut(out, bytes, CAM_FRAME_MAX);
  return -1;
}

int visca_decode_cmd(cam_interface_t* iface, cam_msg* out, const cam_frame* frame) {
  if (iface == nullptr || out == nullptr || frame == nullptr) return -1;
  const uint8_t* f = frame->data;
  int len = frame->length <= CAM_FRAME_MAX ? frame->length : CAM_FRAME_MAX;
  // The frame check: terminator last, a known header.
  if (len < 3 || f[len - 1] != kTerminator) return VISCA_DROP;
  if (!((f[0] >= 0x80 && f[0] <= kBroadcast) || (f[0] == kRelay && len >= 4))) return VISCA_DROP;
  memset(out->payload, 0, sizeof(out->payload));
  int ret = Dispatch(iface, out, f, len);
  // Commands and their errors carry socket 1; everything else socket 0.
  bool command = ret == 0 && out->code >= 15 && out->code <= 130;
  bool error = ret == CAM_ERR_MESSAGE_LENGTH || ret == CAM_ERR_SYNTAX || ret == CAM_ERR_NOT_EXECUTABLE;
  out->socket = command || error ? 1 : 0;
  return ret;
}

int visca_encode_msg(cam_interface_t* iface, cam_frame* out, const cam_msg* msg) {
  if (iface == nullptr || out == nullptr || msg == nullptr) return -1;
  uint8_t z0[2];
  int z = ReplyHeader(iface, msg, z0);
  uint8_t command_header = static_cast<uint8_t>(0x80 + (iface->address & 7));
  bool device = iface->role == CAM_ROLE_DEVICE;
  int s = msg->socket & 0x0F;
  FrameWriter w;
  const uint8_t* data = nullptr;
  int n = 0;
  int code = msg->code;
  if (code >= CAM_ANS_FIRST && code <= CAM_ANS_LAST) return visca_encode_answer(iface, out, msg, z0, z);
  switch (code) {
    case CAM_MSG_ACK:
    case CAM_MSG_COMPLETION:
      w.Bytes(z0, z);
      w.Byte((code == CAM_MSG_ACK ? 0x40 : 0x50) | s);
      break;
    case CAM_MSG_IF_CLEAR_DONE:
      w.Bytes(z0, z);
      w.Byte(0x50);
      break;
    case CAM_MSG_ERROR: {
      int error = msg->payload[0];
      if (error == CAM_ERR_NOT_EXECUTABLE && s == 0) s = 1;
      w.Bytes(z0, z);
      w.Byte(0x60 | s);
      w.Byte(ErrorByte(error));
      break;
    }
    case CAM_MSG_IF_CLEAR_BROADCAST:
    case CAM_MSG_IF_CLEAR_BROADCAST_DONE: {
      static const uint8_t kClear[] = {0x88, 0x01, 0x00, 0x01};
      w.Bytes(kClear, 4);
      break;
    }
    case CAM_MSG_ADDRESS_SET:
    case CAM_MSG_ADDRESS_NEXT:
      w.Byte(kBroadcast);
      w.Byte(0x30);
      w.Byte(msg->payload[0]);
      break;
    case CAM_MSG_POSITION_REPORT_REQUEST:
      if (!device) {
        const uint8_t request[] = {command_header, 0x06, 0x0E, 0x60};
        w.Bytes(request, 4);
        break;
      }
      w.Bytes(z0, z);
      w.Byte(0x07), w.Byte(0x0E), w.Byte(0x60);
      for (int i = 0; i < 3; i++) w.Nibbles(static_cast<uint32_t>(codec_get32(msg, 4 * i)) & 0xFFFF, 4);
      break;
    case CAM_MSG_PRESET_REPORT:
      w.Bytes(z0, z);
      w.Byte(0x07), w.Byte(0x0E), w.Byte(0x61);
      w.Nibbles(msg->payload[0], 2);
      w.Byte(msg->payload[1] & 0x0F), w.Byte(msg->payload[2] & 0x0F);
      break;
    case CAM_MSG_VIDEO_FORMAT_CHANGE: {
      int vf = visca_video_format_byte(msg->payload[0]);
      if (vf < 0) return -1;
      w.Bytes(z0, z);
      w.Byte(0x07), w.Byte(0x06), w.Byte(0x23), w.Byte(vf), w.Byte(msg->payload[1]);
      break;
    }
    case CAM_MSG_SETTING_NOTICE:
      w.Bytes(z0, z);
      w.Byte(0x07), w.Byte(0x0E), w.Byte(0x24), w.Byte(msg->payload[0] & 0x7F);
      w.Nibbles(msg->payload[1], 2);
      break;
    case CAM_MSG_SETTING_CHANGED:
    case CAM_MSG_ITEM_VALUE:
      if (code == CAM_MSG_ITEM_VALUE && !device) return -1;
      w.Bytes(z0, z);
      w.Byte(code == CAM_MSG_ITEM_VALUE ? 0x09 : 0x07), w.Byte(0x0E), w.Byte(0x24);
      SettingRecord(&w, msg);
      break;
    case CAM_MSG_ITEM_RESULT:
      if (!device) return -1;
      w.Bytes(z0, z);
      w.Byte(0x08), w.Byte(0x0E), w.Byte(0x24), w.Byte((codec_get32(msg, 0) >> 8) & 0x0F);
      w.Nibbles(static_cast<uint32_t>(codec_get32(msg, 4)) & 0xFF, 2);
      w.Byte(codec_get32(msg, 8) & 0x7F);
      break;
    case CAM_MSG_PASS_THROUGH_ANSWER:
    case CAM_MSG_PASS_THROUGH:
    case CAM_MSG_RAW_OUTPUT:
    case CAM_MSG_PASS_THROUGH_COMMAND:
      n = PassData(msg, &data);
      if (n < 0) return -1;
      if (code == CAM_MSG_RAW_OUTPUT) {
        if (n > CAM_FRAME_MAX) return -1;
        return Cut(out, data, n);
      }
      if (code == CAM_MSG_PASS_THROUGH_COMMAND) {
        if ((msg->relay & 1) != 0) {
          w.Byte(kRelay), w.Byte(msg->relay >> 1);
        } else {
          w.Byte(0x80 + (msg->payload[1] & 7));
        }
        w.Byte(0x01), w.Byte(0x0E), w.Byte(0x71), w.Byte(n);
      } else {
        w.Bytes(z0, z);
        if (code == CAM_MSG_PASS_THROUGH_ANSWER) {
          w.Byte(0x50);
        } else {
          w.Byte(0x07), w.Byte(0x0E), w.Byte(0x71);
        }
      }
      // Two nibble bytes per data byte: bounded before writing.
      if (w.n + 2 * n + 1 > CAM_FRAME_MAX) return -1;
      for (int i = 0; i < n; i++) w.Nibbles(data[i], 2);
      break;
    case CAM_MSG_SET_ITEM:
      w.Byte(command_header), w.Byte(0x01), w.Byte(0x0E), w.Byte(0x24), w.Byte(codec_get32(msg, 0) & 0xFF);
      w.Nibbles(static_cast<uint32_t>(codec_get32(msg, 4)) & 0xFF, 2);
      w.Nibbles(static_cast<uint32_t>(codec_get32(msg, 8)), 8);
      break;
    case CAM_MSG_GET_ITEM:
      w.Bytes(z0, z);
      w.Byte(0x09), w.Byte(0x0E), w.Byte(0x24), w.Byte(codec_get32(msg, 0) & 0xFF);
      w.Nibbles(static_cast<uint32_t>(codec_get32(msg, 4)) & 0xFF, 2);
      break;
    case CAM_MSG_POSITION_INQUIRY: {
      const uint8_t inquiry[] = {command_header, 0x09, 0x0E, 0x12};
      w.Bytes(inquiry, 4);
      break;
    }
    default:
      return -1;
  }
  w.Byte(kTerminator);
  return w.Done(out);
}

int visca_build_frame(cam_interface_t* iface, cam_frame* out, const uint8_t* bytes, int length) {
  if (iface == nullptr || out == nullptr || bytes == nullptr || length <= 0 || length > CAM_FRAME_MAX) return -1;
  Cut(out, bytes, length);
  out->data[0] = static_cast<uint8_t>(0x80 + (iface->address & 7));
  return 0;
}

// Host role is not used by the camera: no replies are decoded.
int visca_decode_reply(cam_interface_t*, cam_msg*, const cam_frame*) { return -1; }

const cam_interface_ops _visca_std_ops = {
    "VISCA", 0x10100, visca_build_frame, visca_encode_msg, visca_decode_reply, visca_split_frame, visca_decode_cmd,
};
