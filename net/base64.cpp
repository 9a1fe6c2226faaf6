// Base64 of the RTSP tunnel: strict encoder, lenient decoder.
#include "net/base64.h"

namespace {
// The index of a character is its 6-bit value.
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of an alphabet character, -1 for '=' and -2 for anything else.
int ValueOf(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  if (c == '=') return -1;
  return -2;
}
}  // namespace

// Each full three-byte group becomes four characters; one leftover byte gives two characters and
// "==", two give three and "=". Example: count 4 makes 4 + 4 = 8 characters; count 0 writes only
// the NUL and returns 0.
int Base64Encode(const uint8_t* bytes, int count, char* text) {
  int n = 0;
  int i = 0;
  for (; i + 2 < count; i += 3) {
    uint32_t v = static_cast<uint32_t>(bytes[i]) << 16 | static_cast<uint32_t>(bytes[i + 1]) << 8 | bytes[i + 2];
    text[n++] = kAlphabet[v >> 18 & 63];
    text[n++] = kAlphabet[v >> 12 & 63];
    text[n++] = kAlphabet[v >> 6 & 63];
    text[n++] = kAlphabet[v & 63];
  }
  if (count - i == 1) {
    // The top six bits of the lone byte, then its low two bits moved to the top of the second
    // sextet.
    text[n++] = kAlphabet[bytes[i] >> 2];
    text[n++] = kAlphabet[(bytes[i] & 3) << 4];
    text[n++] = '=';
    text[n++] = '=';
  } else if (count - i == 2) {
    // Sixteen bits split as 6, 6 and 4, the last sextet filled with two zero bits.
    uint32_t v = static_cast<uint32_t>(bytes[i]) << 8 | bytes[i + 1];
    text[n++] = kAlphabet[v >> 10 & 63];
    text[n++] = kAlphabet[v >> 4 & 63];
    text[n++] = kAlphabet[(v & 15) << 2];
    text[n++] = '=';
  }
  text[n] = '\0';
  return n;
}

int Base64Decode(const char* text, int length, uint8_t* out, int outSize) {
  int written = 0;
  uint32_t group = 0;
  int place = 0;  // characters of the current group so far
  for (int i = 0; i < length; ++i) {
    int v = ValueOf(static_cast<unsigned char>(text[i]));
    // Skipped characters, such as line breaks, leave the current group as it is.
    if (v == -2) continue;
    if (v == -1) {
      // A '=' after two or three characters of a group ends decoding; a '=' in the first or second
      // place is ignored.
      if (place >= 2) break;
      continue;
    }
    group = group << 6 | static_cast<uint32_t>(v);
    if (++place < 4) continue;
    for (int shift = 16; shift >= 0; shift -= 8) {
      // A full output buffer stops the decode in the middle of a group.
      if (written >= outSize) return written;
      out[written++] = static_cast<uint8_t>(group >> shift);
    }
    group = 0;
    place = 0;
  }
  // A group cut short by '=' or by the end gives its whole bytes.
  if (place >= 2 && written < outSize) out[written++] = static_cast<uint8_t>(group >> (place * 6 - 8));
  // With three characters the group holds 18 bits: the line above took the top byte (shift 10),
  // this takes the next one; with two characters (12 bits) the line above alone gives one byte
  // (shift 4). A single leftover character (6 bits) gives nothing.
  if (place == 3 && written < outSize) out[written++] = static_cast<uint8_t>(group >> 2);
  return written;
}
