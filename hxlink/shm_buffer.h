// CShmBuffer: a byte ring over a memory block shared by one producer and one
// consumer, possibly in two processes.
//
// Block layout (native little-endian int32):
//   0  write offset W (0 <= W < K), written by the producer only
//   4  read offset R  (0 <= R < K), written by the consumer only
//   8  data area of capacity K = size - 8
// Packets are an int32 length L followed by L payload bytes; both wrap around
// the end of the data area.  R == W means empty; one byte always stays free.
//
// The producer copies a whole packet and then publishes W once (release); the
// consumer reads W with acquire, copies the packet out and then publishes R.
// Offsets read from the block are range-checked before use: the block may be
// written by any process of the group.
#pragma once
#include <stdint.h>

class CShmBuffer {
 public:
  // What Initialize does with the offsets already in the block.
  enum InitMode {
    kInitZero,   // both offsets to 0: a block nobody else uses yet
    kInitKeep,   // producer attaching: continue from the offsets found
    kInitDrain,  // consumer attaching: drop what is unread (R := W)
  };

  CShmBuffer();

  // Lays the ring over the block; sizes of 8 bytes or less leave it
  // uninitialised.  Returns 0, or -1 for a block too small.
  int Initialize(void* block, uint32_t size, InitMode mode = kInitZero);

  // Free bytes (one byte always stays free), used bytes, and emptiness.  An
  // uninitialised ring has no room and is empty.
  int GetRemainSize() const;
  int GetUsedSize() const;
  bool IsEmpty() const;

  // Raw copies at W / R, in at most two pieces across the end, then advance
  // that offset by n.  No checks: the packet operations check.
  int PutItem(const void* bytes, int n);
  int GetItem(void* bytes, int n);

  // Puts the length word and the payload.  Returns len, or -1 when there is
  // no room or the ring is unusable.  The first refusal of a run of them
  // prints "Remain size to small %d need %d"; the next put that goes through
  // prints how many were refused.
  int PutPacket(const void* payload, int len);

  // Copies the next packet out.  Returns its length, 0 when none is there
  // yet, or -1 after a framing error (length 0, above maximum, or a payload
  // that did not complete within 100 ms), which drops everything unread.
  int GetPacket(void* dest, int maximum);

  uint32_t Capacity() const { return m_nCapacity; }

 private:
  int32_t LoadWrite() const;
  int32_t LoadRead() const;
  void StoreWrite(int32_t w);
  void StoreRead(int32_t r);
  bool InRange(int32_t off) const { return off >= 0 && static_cast<uint32_t>(off) < m_nCapacity; }
  void CopyIn(uint32_t at, const void* bytes, uint32_t n);
  void CopyOut(uint32_t at, void* bytes, uint32_t n) const;
  int Used(int32_t w, int32_t r) const;
  int Drop();

  int32_t* m_pHeader;
  uint8_t* m_pData;
  uint32_t m_nCapacity;
  uint8_t m_bInit;
  int m_nRefused;  // puts refused since the last one that went through (the writer's own)
};
