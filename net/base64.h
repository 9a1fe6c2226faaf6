// Base64 (RFC 4648 alphabet, '=' padding) for the RTSP tunnel: its requests
// arrive base64-encoded, and the stream description carries the parameter
// sets base64-encoded.
#pragma once
#include <stddef.h>
#include <stdint.h>

// Characters Base64Encode writes for count bytes, without the NUL.
constexpr size_t Base64EncodedLength(size_t count) { return (count + 2) / 3 * 4; }

// Encodes count bytes into text, padded with '=' and NUL-terminated (text
// holds Base64EncodedLength(count) + 1 bytes).  Returns the characters written.
int Base64Encode(const uint8_t* bytes, int count, char* text);

// Decodes leniently: characters outside the alphabet (and bytes above 127)
// are skipped; '=' in the third or fourth place of a group ends the data.
// Writes at most outSize bytes; returns the bytes written.
int Base64Decode(const char* text, int length, uint8_t* out, int outSize);
