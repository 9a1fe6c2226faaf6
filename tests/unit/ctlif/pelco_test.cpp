// Pelco-D and Pelco-P: splitting streams into frames (with the bad-check
// resynchronisation) and decoding frames into camera messages.
#include <gtest/gtest.h>
#include <string.h>

#include "ctlif/codec_hex.h"
#include "src/pelco_codec.h"

namespace {
// A camera interface at the address, with the codec.
struct Camera : cam_interface_t {
  // Value-initialising the base zeroes every field not set here. In kCases the offset changes
  // Pelco-P addressing: byte 00 is accepted at address 1 with offset 1, and FF is accepted with
  // offset 2. Byte 00 is refused (15) with offset 0.
  Camera(const cam_interface_ops* codec, int addr, int offset = 0) : cam_interface_t() {
    role = CAM_ROLE_DEVICE;
    address = static_cast<uint8_t>(addr);
    pelco_p_offset = offset;
    ops = codec;
  }
};

// Cuts the stream as a receive loop would. Each call sees only the bytes after the last cut. A
// result of 0 appends the frame in hex and moves past frame.length bytes. The first other result
// stops the loop, leaving the rest waiting. Junk is cut as a chunk of its own, so the list shows
// the resynchronisation. The loop advances only if split_frame sets a nonzero length on success.
std::vector<std::string> SplitAll(cam_interface_t* iface, const std::vector<uint8_t>& stream) {
  std::vector<std::string> out;
  size_t pos = 0;
  cam_frame frame = {};
  while (pos < stream.size() &&
         iface->ops->split_frame(iface, &frame, stream.data() + pos, static_cast<int>(stream.size() - pos)) == 0) {
    out.push_back(ToHex(frame.data, frame.length));
    pos += frame.length;
  }
  return out;
}

// One splitter row: p picks Pelco-P over Pelco-D, frames lists each chunk cut in order, and the
// bytes after the last chunk are still waiting.
struct SplitCase {
  bool p;
  const char* stream;
  std::vector<const char*> frames;
};

TEST(PelcoSplit, StreamsToFrames) {
  // A Pelco-D check is the sum of the bytes after FF, mod 256: 01+00+04+20+00 = 25, and in the E1
  // frame 01+E1+01+02+03 = E8. A bad check cuts the lone FF, then the bytes up to the next FF.
  // Command 71 takes a data count (02 AB CD, sum EC), but a count of 40 falls back to seven bytes
  // (01+71+40 = B2). Pelco-P accepts check 2B, the XOR of A0 through AF, and also 24, the XOR of
  // bytes 1 to 5. A wrong check or end byte AE cuts only A0.
  const SplitCase cases[] = {
      {false, "FF 01 00 04 20 00 25", {"FF 01 00 04 20 00 25"}},
      {false, "FF 01 00 04 20", {}},
      {false, "FF 01 00 04 20 00 99", {"FF"}},
      {false, "FF 01 00 04 20 00 99 FF 01 00 04 20 00 25",
       {"FF", "01 00 04 20 00 99", "FF 01 00 04 20 00 25"}},
      {false, "FF 01 00 E1 00 01 00 02 00 03 E8", {"FF 01 00 E1 00 01 00 02 00 03 E8"}},
      {false, "FF 01 00 71 02 AB CD EC", {"FF 01 00 71 02 AB CD EC"}},
      {false, "FF 01 00 71 40 00 B2", {"FF 01 00 71 40 00 B2"}},  // count past 64: basic length
      {true, "A0 00 00 04 20 00 AF 2B", {"A0 00 00 04 20 00 AF 2B"}},
      {true, "A0 00 00 04 20 00 AF 24", {"A0 00 00 04 20 00 AF 24"}},
      {true, "A0 00 00 04 20 00 AF 99", {"A0"}},
      {true, "A0 00 00 04 20 00 AE 2B", {"A0"}},
      {true, "12 A0 00 00 04 20 00 AF 2B", {"12", "A0 00 00 04 20 00 AF 2B"}},
  };
  for (const SplitCase& c : cases) {
    Camera iface(c.p ? &_cam_interface_ops_pelco_p : &_cam_interface_ops_pelco_d, 1);
    std::vector<std::string> want(c.frames.begin(), c.frames.end());
    EXPECT_EQ(SplitAll(&iface, Hex(c.stream)), want) << c.stream;
  }
  Camera iface(&_cam_interface_ops_pelco_d, 1);
  // Seventy bytes with no sync byte: one 64-byte chunk is cut (64 x 3 - 1 = 191 hex characters),
  // and the other 6 bytes wait.
  std::vector<uint8_t> garbage(70, 0x11);
  std::vector<std::string> frames = SplitAll(&iface, garbage);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].size(), 64u * 3 - 1);
  // In host role the same splitter refuses a well-formed Pelco-D frame with a syntax error.
  iface.role = CAM_ROLE_HOST;
  cam_frame frame = {};
  std::vector<uint8_t> ok = Hex("FF 01 00 04 20 00 25");
  EXPECT_EQ(iface.ops->split_frame(&iface, &frame, ok.data(), 7), CAM_ERR_SYNTAX);
}

// result is what DecodeHex must return. When it is nonzero, code and payload are not looked at.
// Otherwise payload gives only the leading bytes compared.
struct DecodeCase {
  bool p;
  int offset;
  const char* frame;
  int result;
  int code;
  const char* payload;
};

// In the movement rows each direction bit set writes 01 with 01 or 00 beside it (01 for 02, 10 and
// 20; 00 for 04, 08 and 40). The speed lands one higher four bytes on: 20 -> 21, 3F -> 40. Bits 02
// and 04 together (06) leave all zero. Pelco-P rows carry check byte 00 and still decode, but end
// byte AE is refused. Command 0D decodes only in Pelco-P, and 80 only in Pelco-D.
const DecodeCase kCases[] = {
    // Movement.
    {false, 0, "FF 01 00 04 20 00 25", 0, 107, "01 00 00 00 21 00 00 00 00 00 00 00 00 00 00 00 00 00"},
    {false, 0, "FF 01 00 06 10 10 27", 0, 107, "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
    {false, 0, "FF 01 00 02 3F 00 42", 0, 107, "01 01 00 00 40 00 00 00 00"},
    {false, 0, "FF 01 00 08 00 10 19", 0, 107, "00 00 00 00 00 00 00 00 01 00 00 00 11 00 00 00 00"},
    {false, 0, "FF 01 00 10 00 3F 50", 0, 107, "00 00 00 00 00 00 00 00 01 01 00 00 40 00 00 00 00"},
    {false, 0, "FF 01 00 20 00 00 21", 0, 107, "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 01"},
    {false, 0, "FF 01 00 40 00 00 41", 0, 107, "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00"},
    // Extended table.
    {false, 0, "FF 01 00 03 00 05 09", 0, 111, "05"},
    {false, 0, "FF 01 00 05 00 05 0B", 0, 110, "05"},
    {false, 0, "FF 01 00 07 00 05 0D", 0, 113, "05"},
    {false, 0, "FF 01 00 09 00 02 0C", 0, 116, "01 02"},
    {false, 0, "FF 01 00 0B 00 02 0E", 0, 116, "00 02"},
    {false, 0, "FF 01 00 0D 00 02 10", 10, 0, ""},
    {true, 0, "A0 01 00 0D 00 02 AF 00", 0, 116, "01 02"},
    {false, 0, "FF 01 00 0F 00 00 10", 0, 292, ""},
    {false, 0, "FF 01 00 0F 00 01 11", 0, 293, "01"},
    {false, 0, "FF 01 00 0F 00 72 82", 0, 293, "02"},
    {false, 0, "FF 01 00 0F 00 02 12", 0, 294, "01"},
    {false, 0, "FF 01 00 0F 00 03 13", 0, 294, "00"},
    {false, 0, "FF 01 00 0F 00 05 15", 10, 0, ""},
    {false, 0, "FF 01 00 31 00 01 33", 0, 71, "01"},
    {false, 0, "FF 01 00 31 00 02 34", 0, 71, "00"},
    {false, 0, "FF 01 00 31 00 03 35", 10, 0, ""},
    {false, 0, "FF 01 00 33 00 85 B9", 0, 37, ""},
    {false, 0, "FF 01 00 33 00 02 36", 0, 36, "05"},
    {false, 0, "FF 01 00 33 00 07 3B", 10, 0, ""},
    {false, 0, "FF 01 00 4B 12 34 92", 0, 121, "34 12 00 00"},
    {false, 0, "FF 01 00 4D 12 34 94", 0, 122, "34 12 00 00"},
    {false, 0, "FF 01 00 4F 12 34 96", 0, 117, "34 12"},
    {false, 0, "FF 01 00 51 00 00 52", 0, 209, ""},
    {false, 0, "FF 01 00 53 00 00 54", 0, 210, ""},
    {false, 0, "FF 01 00 55 00 00 56", 0, 211, ""},
    {false, 0, "FF 01 00 71 02 AB CD EC", 0, 297, "00 00 02 AB CD"},
    {false, 0, "FF 01 00 71 00 00 72", 10, 0, ""},
    {false, 0, "FF 01 00 71 40 00 B2", 10, 0, ""},  // count past the frame
    {true, 0, "A0 01 00 71 02 AB CD AF 00", 0, 297, "00 00 02 AB CD"},
    {true, 0, "A0 01 00 71 03 AB CD AF 00", 10, 0, ""},
    {false, 0, "FF 01 00 80 00 00 81", 0, 118, "01"},
    {true, 0, "A0 01 00 80 00 00 AF 00", 10, 0, ""},
    {false, 0, "FF 01 00 E1 00 01 00 02 00 03 E8", 0, 123,
     "00 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 02 00 00 00 00 00 00 00 00 00 00 00 03 00"},
    {true, 0, "A0 01 00 E1 01 00 00 02 00 03 AF 00", 0, 123, "00 00 00 00 00 00 00 00 00 01 00 00"},
    {false, 0, "FF 01 00 E1 00 01 E3", 10, 0, ""},
    {false, 0, "FF 01 00 E3 00 00 E4", 0, 212, ""},
    {false, 0, "FF 01 00 F1 00 01 F3", 0, 95, "01 01"},
    {false, 0, "FF 01 00 F3 00 00 F4", 0, 175, ""},
    // Command-1 table, over the extended table.
    {false, 0, "FF 01 02 07 00 05 0F", 0, 119, ""},
    {false, 0, "FF 01 01 00 00 00 02", 0, 118, "00"},
    {false, 0, "FF 01 04 00 00 00 05", 0, 120, ""},
    {false, 0, "FF 01 08 00 00 00 09", 0, 15, "00"},
    {false, 0, "FF 01 88 00 00 00 89", 0, 15, "01"},
    {false, 0, "FF 01 40 00 00 00 41", 10, 0, ""},
    {false, 0, "FF 01 00 00 00 00 01", 0, 108, ""},
    {true, 0, "A0 01 01 00 00 00 AF 00", 0, 118, "01"},
    {true, 0, "A0 01 02 00 00 00 AF 00", 0, 118, "00"},
    {true, 0, "A0 01 04 00 00 00 AF 00", 0, 119, ""},
    {true, 0, "A0 01 08 00 00 00 AF 00", 0, 120, ""},
    {true, 0, "A0 01 10 00 00 00 AF 00", 0, 15, "00"},
    {true, 0, "A0 01 50 00 00 00 AF 00", 0, 15, "01"},
    {true, 0, "A0 01 40 00 00 00 AF 00", 10, 0, ""},
    // Addresses and frame shapes.
    {false, 0, "FF 02 00 04 20 00 26", 15, 0, ""},
    {true, 1, "A0 00 00 04 20 00 AF 2B", 0, 107, "01 00 00 00 21"},
    {true, 0, "A0 00 00 04 20 00 AF 2B", 15, 0, ""},
    {true, 2, "A0 FF 00 04 20 00 AF 2B", 0, 107, "01 00 00 00 21"},
    {true, 0, "A0 01 00 04 20 00 AE 2B", 10, 0, ""},
    {false, 0, "FF", 10, 0, ""},
    {false, 0, "01 00 04 20 00 99", 10, 0, ""},
};

class PelcoDecode : public ::testing::TestWithParam<DecodeCase> {};

// Command-1 bits are read before the extended table: FF 01 02 07 gives 119 where 00 07 gives 113.
// For 119, 120 and 15, Pelco-P uses the bit one place above Pelco-D's (P 04 = D 02, P 08 = D 04, P
// 10 = D 08).
TEST_P(PelcoDecode, FrameToMessage) {
  const DecodeCase& c = GetParam();
  Camera iface(c.p ? &_cam_interface_ops_pelco_p : &_cam_interface_ops_pelco_d, 1, c.offset);
  cam_msg msg = {};
  // DecodeHex hands the frame straight to decode_cmd without the splitter. So the lone FF and the
  // frame missing its sync reach the decoder itself, and it refuses them.
  ASSERT_EQ(DecodeHex(&iface, c.frame, &msg), c.result);
  if (c.result != 0) return;
  EXPECT_EQ(msg.code, c.code);
  EXPECT_EQ(msg.socket, 1);
  // The E1 rows store each big-endian wire pair little-endian, 12 bytes apart from offset 8. For
  // example, 00 01 becomes 01 00 at 8 and 00 02 becomes 02 00 at 20; in the P row 01 00 becomes 00
  // 01. Command 71 puts its count at offset 2 and the data after it.
  EXPECT_EQ(PayloadHex(msg, c.payload), Canon(c.payload));
}

INSTANTIATE_TEST_SUITE_P(Rows, PelcoDecode, ::testing::ValuesIn(kCases));

TEST(PelcoEncode, NothingIsEverAnswered) {
  for (const cam_interface_ops* ops : {&_cam_interface_ops_pelco_d, &_cam_interface_ops_pelco_p}) {
    Camera iface(ops, 1);
    cam_msg msg = {};
    cam_frame frame = {};
    // These codes are encoded by VISCA in kEncode, yet both Pelco encoders refuse each of them
    // with -1.
    for (int code : {213, 214, 218, 297}) {
      msg.code = static_cast<int16_t>(code);
      EXPECT_EQ(ops->encode_msg(&iface, &frame, &msg), -1);
    }
  }
}
}  // namespace
