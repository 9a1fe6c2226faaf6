// Reads a controller's view of the camera's answers: the bytes of one frame
// (up to the terminator 0xFF) from the controller's end of a pty.
#pragma once
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "ctlif/codec_hex.h"

// The next frame on fd in hex ("" when none came within wait_ms).
inline std::string ReadFrameHex(int fd, int wait_ms) {
  std::vector<uint8_t> got;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  while (std::chrono::steady_clock::now() < end) {
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    uint8_t b;
    if (read(fd, &b, 1) != 1) break;
    got.push_back(b);
    if (b == 0xFF) break;
  }
  return ToHex(got.data(), static_cast<int>(got.size()));
}
