// The network control port: VISCA over IP.  One thread, NetSeriThreadEntry,
// owns the port and runs it as a UDP server, a TCP server for up to eight
// controllers, or a TCP client of one controller, as the network-serial
// settings of the SDK link (command 144) say.  Every request goes to the
// serial-protocol slot of the SDK callback table (the camera's VISCA
// pass-through) and its answer goes straight back on the same socket.
//
// UDP keeps one datagram, one request.  TCP is a byte stream: each TCP
// connection has its own cutter that ends a request at the VISCA terminator
// 0xFF, so a frame split over segments, or several frames in one segment,
// make the same requests as whole frames.
#pragma once
#include <stdint.h>

#include <atomic>

// Longest request handed to the slot.
constexpr int kNetSeriRequestMax = 128;

// Cuts a byte stream into requests: a request ends after a 0xFF, or after
// kNetSeriRequestMax bytes without one (those bytes go on as they are, as a
// single receive would have cut them).
class ViscaStreamCutter {
 public:
  // Appends the bytes; emit(request, length) runs for every request ended.
  template <class Emit>
  void Feed(const uint8_t* data, int length, Emit&& emit) {
    for (int i = 0; i < length; ++i) {
      buffer_[used_++] = data[i];
      if (data[i] == 0xFF || used_ == kNetSeriRequestMax) {
        int n = used_;
        used_ = 0;
        emit(static_cast<const uint8_t*>(buffer_), n);
      }
    }
  }
  void Reset() { used_ = 0; }
  int Pending() const { return used_; }

 private:
  uint8_t buffer_[kNetSeriRequestMax] = {};
  int used_ = 0;
};

// Waits of the port, in milliseconds: the pause while disabled and between
// failed attempts, and the select timeout of each pass.  Tests shorten them.
struct NetSeriTimings {
  int s32RetryMs = 5000;
  int s32SelectMs = 2000;
};
void NetSeriSetTimings(const NetSeriTimings& timings);

// Runs the port until stop is set (checked at least once per select timeout
// and per retry pause); closes every socket it opened before it returns.
void NetSeriRun(const std::atomic<int>& stop);

// The thread body: runs the port for the life of the process.
void NetSeriThreadEntry();
