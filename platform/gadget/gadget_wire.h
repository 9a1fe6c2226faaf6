// Records of the gadget simulator's host socket ($PTZ_ROOT/dev/videoN.host,
// SOCK_SEQPACKET): each datagram is one record {u32 op, u32 len, len bytes},
// little-endian.  The client (gadget-host) sends a request; the simulator
// answers with one record (a BUFFER is followed by DATA records).
//
//   SETUP        8-byte usb_ctrlrequest + OUT data  -> RESPONSE (IN data) | STALL
//   EVENT        u32 type + 64 payload bytes        -> OK (u32 files reached) | STALL (refused)
//   TAKE         u32 timeout ms                     -> BUFFER {u32 index, u32 bytesused}
//                                                      + DATA records | NONE
//   STATUS       -                                  -> TEXT
//   FAULT        text "<which> <errno> <count>"     -> OK | ERROR
//   AUTOCONSUME  u32 fps                            -> OK
//   GRANT        u32 buffers                        -> OK
// Malformed requests get ERROR with a text.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum GadgetWireOp : uint32_t {
  GADGET_OP_SETUP = 1,
  GADGET_OP_EVENT = 2,
  GADGET_OP_TAKE = 3,
  GADGET_OP_STATUS = 4,
  GADGET_OP_FAULT = 5,
  GADGET_OP_AUTOCONSUME = 6,
  GADGET_OP_GRANT = 7,
  GADGET_REPLY_RESPONSE = 0x81,
  GADGET_REPLY_STALL = 0x82,
  GADGET_REPLY_OK = 0x83,
  GADGET_REPLY_BUFFER = 0x84,
  GADGET_REPLY_DATA = 0x85,
  GADGET_REPLY_NONE = 0x86,
  GADGET_REPLY_TEXT = 0x87,
  GADGET_REPLY_ERROR = 0x88,
};

constexpr size_t kGadgetWireHeader = 8;
constexpr size_t kGadgetWireMaxPayload = 65536;

struct GadgetWireRecord {
  uint32_t op = 0;
  std::vector<uint8_t> body;
};

std::vector<uint8_t> GadgetWireEncode(uint32_t op, const void* body, size_t len);
// Decodes one datagram; false when it is shorter than its header says, longer,
// or its body exceeds kGadgetWireMaxPayload.
bool GadgetWireDecode(const uint8_t* data, size_t len, GadgetWireRecord* out);
void GadgetWirePut32(std::vector<uint8_t>* out, uint32_t v);
uint32_t GadgetWireGet32(const uint8_t* p);

// Serves one request record of a host-socket client for a node: the reply
// records in order.  Also the fuzz target's entry (no socket involved).
std::vector<std::vector<uint8_t>> GadgetHostServe(const std::string& node, const uint8_t* data, size_t len);
