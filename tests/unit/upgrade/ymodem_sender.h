// A YMODEM sender for the receiver's tests: sends one file over a pty
// master the way a terminal program does (start block, 1024-byte blocks,
// EOT, closing block), and can break the transfer on purpose.  Every byte
// the receiver sends back is kept.
#pragma once
#include <poll.h>
#include <stdint.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "src/filetrans.h"

struct YmodemFaults {
  int bad_crc = -1;         // data block number whose CRC is wrong
  int bad_complement = -1;  // data block number whose complement is wrong
  int short_block = -1;     // data block number cut short (the sender then waits)
  int repeat = -1;          // data block number sent twice (as after a lost ACK)
  int skip = -1;            // data block number left out (a gap)
};

class YmodemSender {
 public:
  YmodemSender(int fd, std::string name, std::string data) : fd_(fd), name_(std::move(name)), data_(std::move(data)) {}
  // The start block's text after the name's NUL ("" = no size).
  std::string size_text = "default";
  YmodemFaults faults;
  std::vector<uint8_t> received;

  // 0 when the transfer completed, -1 when the receiver cancelled or went
  // quiet.
  int Run() {
    if (!WaitFor(0x43, 10000)) return -1;
    std::string head = name_ + std::string(1, '\0') + (size_text == "default" ? std::to_string(data_.size()) : size_text);
    head.resize(128, '\0');
    SendBlock(0x01, 0, head, false, false, 0);
    if (!WaitFor(0x06, 5000) || !WaitFor(0x43, 5000)) return -1;
    int blocks = static_cast<int>((data_.size() + 1023) / 1024);
    for (int n = 1; n <= blocks; n++) {
      if (n == faults.skip) continue;
      std::string chunk = data_.substr(static_cast<size_t>(n - 1) * 1024, 1024);
      chunk.resize(1024, '\x1A');
      bool short_one = n == faults.short_block;
      SendBlock(0x02, n, chunk, n == faults.bad_crc, n == faults.bad_complement, short_one ? 100 : 0);
      if (short_one) return WaitFor(0x06, 5000) ? 0 : -1;
      if (!WaitFor(0x06, 5000)) return -1;
      if (n == faults.repeat) {
        SendBlock(0x02, n, chunk, false, false, 0);
        if (!WaitFor(0x06, 5000)) return -1;
      }
    }
    Send(std::string(1, '\x04'));
    if (!WaitFor(0x06, 5000) || !WaitFor(0x43, 5000)) return -1;
    SendBlock(0x01, 0, std::string(128, '\0'), false, false, 0);
    return WaitFor(0x06, 5000) ? 0 : -1;
  }

  // True when the receiver has sent CAN CAN (what is still on the line is
  // read first).
  bool SawCancel() {
    struct pollfd p = {fd_, POLLIN, 0};
    uint8_t b;
    while (poll(&p, 1, 100) > 0 && read(fd_, &b, 1) == 1) received.push_back(b);
    for (size_t i = 0; i + 1 < received.size(); i++)
      if (received[i] == 0x18 && received[i + 1] == 0x18) return true;
    return false;
  }

 private:
  void Send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t w = write(fd_, bytes.data() + done, bytes.size() - done);
      if (w <= 0) return;
      done += static_cast<size_t>(w);
    }
  }
  // A block: start byte, number, complement, data, CRC; keep > 0 sends
  // only that many bytes of it.
  void SendBlock(uint8_t start, int n, const std::string& data, bool bad_crc, bool bad_complement, size_t keep) {
    uint8_t number = static_cast<uint8_t>(n);
    uint16_t crc = filetrans_crc16(reinterpret_cast<const uint8_t*>(data.data()), static_cast<int>(data.size()));
    if (bad_crc) crc ^= 0x0101;
    std::string b;
    b += static_cast<char>(start);
    b += static_cast<char>(number);
    b += static_cast<char>(bad_complement ? number : 0xFF - number);
    b += data;
    b += static_cast<char>(crc >> 8);
    b += static_cast<char>(crc & 0xFF);
    if (keep > 0) b.resize(keep);
    Send(b);
  }
  // Reads until byte comes; false on CAN or after timeout ms.
  bool WaitFor(uint8_t byte, int timeout_ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
      if (left <= 0) return false;
      struct pollfd p = {fd_, POLLIN, 0};
      if (poll(&p, 1, left) <= 0) continue;
      uint8_t b;
      if (read(fd_, &b, 1) != 1) return false;
      received.push_back(b);
      if (b == byte) return true;
      if (b == 0x18) return false;
    }
  }
  int fd_;
  std::string name_;
  std::string data_;
};
