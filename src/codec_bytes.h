// Byte helpers of the protocol codecs: payload fields written at fixed
// offsets of a camera message, and the VISCA nibble forms (0p 0q ...).
#pragma once
#include <stdint.h>
#include <string.h>

#include "src/cam_msg.h"

inline void codec_put8(cam_msg* m, int offset, int value) { m->payload[offset] = static_cast<uint8_t>(value); }
inline void codec_put16(cam_msg* m, int offset, int value) {
  uint16_t v = static_cast<uint16_t>(value);
  memcpy(m->payload + offset, &v, sizeof(v));
}
inline void codec_put32(cam_msg* m, int offset, int32_t value) { memcpy(m->payload + offset, &value, sizeof(value)); }
inline int32_t codec_get32(const cam_msg* m, int offset) {
  int32_t v;
  memcpy(&v, m->payload + offset, sizeof(v));
  return v;
}
inline uint16_t codec_get16(const cam_msg* m, int offset) {
  uint16_t v;
  memcpy(&v, m->payload + offset, sizeof(v));
  return v;
}

// pq: the byte of two nibble bytes 0p 0q.
inline int codec_pq(const uint8_t* b) { return ((b[0] & 0x0F) << 4) | (b[1] & 0x0F); }
// The value of count nibble bytes, the first most significant.
inline uint32_t codec_nibbles(const uint8_t* b, int count) {
  uint32_t v = 0;
  for (int i = 0; i < count; i++) v = (v << 4) | (b[i] & 0x0F);
  return v;
}
// Writes value as count nibble bytes, the most significant first.
inline uint8_t* codec_put_nibbles(uint8_t* out, uint32_t value, int count) {
  for (int i = count - 1; i >= 0; i--) *out++ = static_cast<uint8_t>((value >> (4 * i)) & 0x0F);
  return out;
}
