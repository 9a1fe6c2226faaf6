// VISCA inquiries: every inquiry row, from the request frame to the request
// message and from the answer the switch pairs with it to the answer bytes;
// then the answers of values outside their maps.
#include <gtest/gtest.h>

#include "ctlif/codec_hex.h"
#include "src/visca_codec.h"

namespace {
// When answer is 0, only the decode of the request is checked.
struct InquiryCase {
  const char* request;
  int code;                     // request code (10: syntax error)
  const char* request_payload;  // leading payload bytes of the request
  int answer;                   // answer code, 0 when the switch has none
  const char* answer_payload;   // what the handler wrote (little-endian fields)
  const char* frame;            // the answer's bytes, "" = nothing sent
};

// Many one-byte answers map 01 -> 02 and 00 -> 03; others map 06 -> 11 and 02 -> 00, and 262 maps
// 00 -> 07 and 1A -> 25. Little-endian values go out as nibbles, most significant first (CD AB ->
// 0A 0B 0C 0D). So position FE FF FF FF sends only its low 16 bits, as 0F 0F 0F 0E. Different
// frames can share a code: 0E 01 and 06 06 give 168, and 04 15 and 7E 01 18 give 163.
const InquiryCase kRows[] = {
    {"81 09 04 00 FF", 132, "", 223, "01", "90 50 02 FF"},
    {"81 09 04 00 FF", 132, "", 223, "00", "90 50 03 FF"},
    {"81 09 04 47 FF", 133, "", 224, "34 12", "90 50 01 02 03 04 FF"},
    {"81 09 04 06 FF", 134, "", 225, "00", "90 50 03 FF"},
    {"81 09 04 26 FF", 135, "", 227, "05", "90 50 05 FF"},
    {"81 09 04 46 FF", 136, "", 226, "00 00", "90 50 00 00 00 00 FF"},
    {"81 09 04 38 FF", 137, "", 228, "01", "90 50 02 FF"},
    {"81 09 04 48 FF", 138, "", 229, "CD AB", "90 50 0A 0B 0C 0D FF"},
    {"81 09 04 28 FF", 139, "", 230, "00 10", "90 50 01 00 00 00 FF"},
    {"81 09 04 58 FF", 140, "", 231, "02", "90 50 01 FF"},
    {"81 09 04 57 FF", 141, "", 232, "01", "90 50 01 FF"},
    {"81 09 04 35 FF", 142, "", 233, "0B", "90 50 0B FF"},
    {"81 09 04 43 FF", 143, "", 234, "2A", "90 50 00 00 02 0A FF"},
    {"81 09 04 44 FF", 144, "", 235, "FF", "90 50 00 00 0F 0F FF"},
    {"81 09 04 39 FF", 145, "", 236, "06", "90 50 11 FF"},
    {"81 09 04 5A FF", 146, "", 238, "00", ""},
    {"81 09 04 2A FF", 147, "", 239, "00", ""},
    {"81 09 04 4A FF", 148, "", 240, "15", "90 50 00 00 01 05 FF"},
    {"81 09 04 4B FF", 149, "", 241, "03", "90 50 00 00 00 03 FF"},
    {"81 09 04 4C FF", 150, "", 242, "10", "90 50 00 00 01 00 FF"},
    {"81 09 04 4D FF", 151, "", 243, "1F", "90 50 00 00 01 0F FF"},
    {"81 09 04 3E FF", 152, "", 244, "00", "90 50 03 FF"},
    {"81 09 04 4E FF", 153, "", 245, "07", "90 50 00 00 00 07 FF"},
    {"81 09 04 33 FF", 154, "", 246, "01", "90 50 02 FF"},
    {"81 09 04 42 FF", 155, "", 247, "0E", "90 50 00 00 00 0E FF"},
    {"81 09 04 49 FF", 156, "", 248, "08", "90 50 00 00 00 08 FF"},
    {"81 09 04 4F FF", 157, "", 249, "0C", "90 50 00 00 00 0C FF"},
    {"81 09 04 3D FF", 158, "", 250, "02", "90 50 00 FF"},
    {"81 09 04 61 FF", 159, "", 251, "01", "90 50 02 FF"},
    {"81 09 04 62 FF", 160, "", 252, "00", "90 50 03 FF"},
    {"81 09 04 66 FF", 161, "", 254, "01", "90 50 02 FF"},
    {"81 09 04 63 FF", 162, "", 253, "02", "90 50 04 FF"},
    {"81 09 04 15 FF", 163, "", 255, "01", "90 50 02 FF"},
    {"81 09 04 22 FF", 164, "", 256, "00 00", "90 50 00 00 00 00 FF"},
    {"81 09 04 3F FF", 165, "", 257, "07", "90 50 07 FF"},
    {"81 09 04 39 11 03 FF", 166, "03 00", 237, "00 00", "90 50 00 00 FF"},
    {"81 09 00 02 FF", 167, "", 261, "0D 00 00 00 01 05 00 00 00 01 00 00 01 00 00 00",
     "90 50 00 0D 05 01 01 00 01 FF"},
    {"81 09 0E 01 FF", 168, "", 276, "01", "90 50 02 FF"},
    {"81 09 06 06 FF", 168, "", 276, "00", "90 50 03 FF"},
    {"81 09 0E 02 FF", 170, "", 0, "", ""},
    {"81 09 0E 08 FF", 176, "", 0, "", ""},
    {"81 09 0E 12 FF", 177, "", 271, "34 12 00 00 FE FF FF FF 00 40", "90 50 01 02 03 04 0F 0F 0F 0E 04 00 00 00 FF"},
    {"81 09 0E 13 FF", 178, "", 0, "", ""},
    {"81 09 0E 7A FF", 179, "", 258, "02", "90 50 02 FF"},
    {"81 09 0E 72 FF", 180, "", 261, "", "90 50 00 00 00 00 00 00 00 FF"},
    {"81 09 0E 7F FF", 182, "", 260, "78 56 34 12", "90 50 01 02 03 04 05 06 07 08 FF"},
    {"81 09 0E 05 00 FF", 183, "", 0, "", ""},
    {"81 09 0E 05 03 FF", 186, "", 0, "", ""},
    {"81 09 0E 24 00 FF", 187, "", 278, "05", "90 50 00 05 FF"},
    {"81 09 0E 24 01 FF", 188, "", 279, "07", "90 50 00 07 FF"},
    {"81 09 0E 24 02 FF", 189, "", 280, "02", "90 50 00 02 FF"},
    {"81 09 0E 24 03 FF", 190, "", 281, "01", "90 50 00 01 FF"},
    {"81 09 0E 24 5F FF", 191, "", 0, "", ""},
    {"81 09 0E 24 6D FF", 192, "", 283, "02", "90 50 00 02 FF"},
    {"81 09 0E 24 10 FF", 194, "", 0, "", ""},
    {"81 09 0E 24 11 FF", 195, "", 0, "", ""},
    {"81 09 0E 24 20 FF", 197, "", 0, "", ""},
    {"81 09 0E 24 72 FF", 205, "", 262, "00", "90 50 07 FF"},
    {"81 09 06 23 FF", 205, "", 262, "1A", "90 50 25 FF"},
    {"81 09 0E 06 01 02 FF", 198, "12", 277, "12 00 00 00 34 12 00 00 67 05 00 00 00 40 00 01",
     "90 50 01 02 03 04 00 05 06 07 04 00 00 00 00 01 00 00 FF"},
    {"81 09 0E 24 03 01 05 FF", 6, "03 00 00 00 15 00 00 00", 0, "", ""},
    {"81 09 7E 01 18 FF", 163, "", 255, "00", "90 50 03 FF"},
    {"81 09 7E 7E 00 FF", 199, "", 264, "", ""},
    {"81 09 7E 7E 05 FF", 204, "", 269, "", ""},
    {"81 09 06 08 FF", 175, "", 0, "", ""},
    {"81 09 06 11 FF", 206, "", 274, "18 00 00 00 14 00 00 00", "90 50 18 14 FF"},
    {"81 09 06 12 FF", 207, "", 270, "34 12 00 00 F0 FF FF FF", "90 50 01 02 03 04 0F 0F 0F 00 FF"},
    {"81 09 06 10 FF", 208, "", 275, "00 28", "90 50 28 00 FF"},
    // Relayed: the tag comes back in place of the header.
    {"8F 05 09 04 00 FF", 132, "", 223, "01", "9F 05 50 02 FF"},
    // Not inquiries of this camera: syntax error.
    {"81 09 04 2C FF", 10, "", 0, "", ""},
    {"81 09 04 59 FF", 10, "", 0, "", ""},
    {"81 09 06 34 FF", 10, "", 0, "", ""},
    {"81 09 04 00 00 FF", 10, "", 0, "", ""},
    {"81 09 0E 05 04 FF", 10, "", 0, "", ""},
    {"81 09 7E 7E 06 FF", 10, "", 0, "", ""},
    {"81 09 00 03 FF", 10, "", 0, "", ""},
};

class ViscaInquiry : public ::testing::TestWithParam<InquiryCase> {};

// Decodes the request through the codec's own decode_cmd on a device at address 1, with the header
// initialised as the transport does.
TEST_P(ViscaInquiry, RequestAndAnswer) {
  const InquiryCase& c = GetParam();
  cam_interface_t iface = {};
  iface.role = CAM_ROLE_DEVICE;
  iface.address = 1;
  iface.ops = &_visca_std_ops;
  cam_msg msg = {};
  int ret = DecodeHex(&iface, c.request, &msg);
  // The syntax-error rows include a known inquiry with one byte too many (04 00 00). They also
  // include subcodes one past the last accepted: 0E 05 04 after 03, and 7E 7E 06 after 05.
  if (c.code == 10) {
    EXPECT_EQ(ret, CAM_ERR_SYNTAX);
    return;
  }
  ASSERT_EQ(ret, 0);
  EXPECT_EQ(msg.code, c.code);
  // Every inquiry must decode to socket 0.
  EXPECT_EQ(msg.socket, 0);
  // Request fields are little-endian: 04 39 11 03 gives 03 00, 0E 06 01 02 joins its two nibbles
  // into 12, and 0E 24 03 01 05 gives 03 as a 32-bit field, then 15.
  EXPECT_EQ(PayloadHex(msg, c.request_payload), Canon(c.request_payload));
  if (c.answer == 0) return;
  // The switch answers on a reply prepared from the request.
  cam_msg reply = {};
  // Initialising the reply from the request is what carries the relay tag: the 8F 05 row answers
  // 9F 05 instead of 90.
  cam_interface_msg_init(&iface, &reply, &msg);
  reply.code = static_cast<int16_t>(c.answer);
  SetPayloadHex(&reply, c.answer_payload);
  cam_frame frame = {};
  // Only the answer's code and payload are set by hand. Answer codes 238 and 239 return -1 here,
  // like the codes in AnswersWithoutAFrame.
  int enc = visca_encode_msg(&iface, &frame, &reply);
  if (*c.frame == '\0') {
    EXPECT_EQ(enc, -1);
    return;
  }
  ASSERT_EQ(enc, 0);
  EXPECT_EQ(ToHex(frame.data, frame.length), c.frame);
}

INSTANTIATE_TEST_SUITE_P(Rows, ViscaInquiry, ::testing::ValuesIn(kRows));

// A value outside its map's domain is answered with the error "not
// executable", never with bytes from beyond the map.
TEST(ViscaAnswer, ValuesOutsideTheirMapsAnswerTheError) {
  // Each value lies just past what kRows shows mapped for that answer: for example, 262 maps 00
  // and 1A (26) and is tried at 27, 56 and 255.
  struct {
    int code;
    int value;
  } cases[] = {
      {223, 2}, {231, 3}, {232, 3}, {233, 12}, {236, 7},  {250, 3},  {253, 3},
      {262, 27}, {262, 56}, {262, 255}, {278, 8}, {280, 3}, {281, 2}, {283, 3},
  };
  cam_interface_t iface = {};
  iface.role = CAM_ROLE_DEVICE;
  iface.address = 1;
  for (auto& c : cases) {
    cam_msg reply = {};
    reply.code = static_cast<int16_t>(c.code);
    reply.payload[0] = static_cast<uint8_t>(c.value);
    cam_frame frame = {};
    // An out-of-map value still encodes (0), as an error frame. Socket 0 goes out as 61, the same
    // as the not-executable row in kEncode.
    ASSERT_EQ(visca_encode_msg(&iface, &frame, &reply), 0);
    EXPECT_EQ(ToHex(frame.data, frame.length), "90 61 41 FF") << c.code << " of " << c.value;
  }
}

TEST(ViscaAnswer, AnswersWithoutAFrame) {
  cam_interface_t iface = {};
  iface.role = CAM_ROLE_DEVICE;
  // These answer codes return -1 even with an all-zero payload and a zero address.
  for (int code : {238, 239, 264, 265, 266, 267, 268, 269, 272, 273}) {
    cam_msg reply = {};
    reply.code = static_cast<int16_t>(code);
    cam_frame frame = {};
    EXPECT_EQ(visca_encode_msg(&iface, &frame, &reply), -1) << code;
  }
}
}  // namespace
