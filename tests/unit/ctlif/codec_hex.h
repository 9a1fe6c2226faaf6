// Hex helpers of the codec tables: "81 01 04 00 02 FF" to bytes and back.
#pragma once
#include <stdint.h>
#include <stdio.h>

#include <sstream>
#include <string>
#include <vector>

#include "src/cam_interface.h"

inline std::vector<uint8_t> Hex(const std::string& text) {
  std::vector<uint8_t> out;
  std::istringstream in(text);
  std::string byte;
  while (in >> byte) out.push_back(static_cast<uint8_t>(std::stoul(byte, nullptr, 16)));
  return out;
}

inline std::string ToHex(const uint8_t* bytes, int n) {
  std::string out;
  char buf[4];
  for (int i = 0; i < n; i++) {
    snprintf(buf, sizeof(buf), i == 0 ? "%02X" : " %02X", bytes[i]);
    out += buf;
  }
  return out;
}

// Hex text in the one spelling ToHex writes.
inline std::string Canon(const char* hex) {
  std::vector<uint8_t> b = Hex(hex);
  return ToHex(b.data(), static_cast<int>(b.size()));
}

// Decodes the frame of hex text with the interface's codec into msg (its
// header initialised as the transport does); the decoder's result.
inline int DecodeHex(cam_interface_t* iface, const char* hex, cam_msg* msg) {
  std::vector<uint8_t> bytes = Hex(hex);
  cam_frame frame = {};
  frame.length = static_cast<uint8_t>(bytes.size());
  for (size_t i = 0; i < bytes.size() && i < sizeof(frame.data); i++) frame.data[i] = bytes[i];
  cam_interface_msg_init(iface, msg, nullptr);
  return iface->ops->decode_cmd(iface, msg, &frame);
}

// Writes the bytes of hex text to the head of msg's payload (nothing for
// empty text: an empty vector's data() may be null, no source for memcpy).
inline void SetPayloadHex(cam_msg* msg, const char* hex) {
  std::vector<uint8_t> bytes = Hex(hex);
  for (size_t i = 0; i < bytes.size() && i < sizeof(msg->payload); i++) msg->payload[i] = bytes[i];
}

// The leading payload bytes of msg, as many as want holds, in hex.
inline std::string PayloadHex(const cam_msg& msg, const char* want) {
  return ToHex(msg.payload, static_cast<int>(Hex(want).size()));
}
