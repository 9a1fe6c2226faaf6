// Record codec of the gadget simulator's host socket (gadget_wire.h).
#include "platform/gadget/gadget_wire.h"

// Appends v least significant byte first, so 0x01020304 goes out as 04 03 02 01, the little-endian
// order of every record field.
void GadgetWirePut32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Reads the four bytes back in the order GadgetWirePut32 wrote them; p must have four readable
// bytes.
uint32_t GadgetWireGet32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

std::vector<uint8_t> GadgetWireEncode(uint32_t op, const void* body, size_t len) {
  std::vector<uint8_t> rec;
  rec.reserve(kGadgetWireHeader + len);
  GadgetWirePut32(&rec, op);
  GadgetWirePut32(&rec, static_cast<uint32_t>(len));
  const uint8_t* b = static_cast<const uint8_t*>(body);
  if (len > 0) rec.insert(rec.end(), b, b + len);
  return rec;
}

bool GadgetWireDecode(const uint8_t* data, size_t len, GadgetWireRecord* out) {
  if (data == nullptr || len < kGadgetWireHeader) return false;
  uint32_t bodyLen = GadgetWireGet32(data + 4);
  // The length word must match the datagram exactly: a 10-byte datagram decodes only when the word
  // is 2, so extra or missing bytes refuse the record instead of being cut off or padded.
  if (bodyLen > kGadgetWireMaxPayload || bodyLen != len - kGadgetWireHeader) return false;
  out->op = GadgetWireGet32(data);
  out->body.assign(data + kGadgetWireHeader, data + len);
  return true;
}
