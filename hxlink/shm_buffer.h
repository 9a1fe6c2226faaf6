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
// consumer reads W with acquire, copies the packet out (or reads it in place)
// and then publishes R.  A consumer waits on the write word (a futex shared
// between processes) once it has read everything.  With a waiter flag (a word
// outside the block that both sides map, SetWaiterFlag) the consumer raises
// the flag before it looks at W and waits, and a put makes the wake-up system
// call only while the flag is up.  Without one, a put behind at most two
// unread packets wakes the consumer: one that reads in place may still hold
// the packets it read (one per sender of hxlink).  The block's bytes are the
// same either way.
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
  // Uses the word at `flag` as the consumer's waiter flag (nullptr: none);
  // `clear` (the consumer attaching) lowers a flag left up by a consumer
  // that ended while it waited.
  void SetWaiterFlag(int32_t* flag, bool clear);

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

  // Reads the next packet in place: the payload is handed out as at most two
  // pieces (the second non-empty only when the payload wraps around the end
  // of the data area), valid until it is released.  Returns the length, 0 and
  // -1 as GetPacket does.  Several views may be held: each PeekPacket reads
  // the packet after the last one viewed, and the producer never writes over
  // a view before it is released.  While views are held, packets are read
  // with PeekPacket only.
  struct View {
    const uint8_t* first;
    uint32_t firstSize;
    const uint8_t* second;
    uint32_t secondSize;
    int32_t end;  // read offset behind the packet: its ReleaseTo token
  };
  int PeekPacket(View* view, int maximum);
  // Bytes of the packets viewed and not yet released.
  int HeldSize() const;
  // Frees every packet viewed so far.
  void ReleasePacket();
  // Frees the viewed packets up to and including the one whose View::end is
  // given (views are freed in ring order).
  void ReleaseTo(int32_t end);

  // Blocks until the write offset differs from the one seen last (a packet
  // was put) or timeoutMs passed.  Returns at once when a packet is there.
  // One thread of one process waits on a ring.
  void WaitPacket(int timeoutMs);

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
  // Checks the packet at read offset r; its length with its payload's start
  // and length, or GetPacket's 0/-1.
  int NextPacket(int32_t r, int maximum, int32_t* start, int32_t* length);
  void WakeConsumer();
  // After a put that began at write offset w: wakes the consumer when it may
  // wait.
  void WakeIfWaiting(int32_t w);
  // True when at most kWakeBacklog packets lie between r and w.
  bool FewUnread(int32_t r, int32_t w) const;

  int32_t* m_pHeader;
  uint8_t* m_pData;
  uint32_t m_nCapacity;
  uint8_t m_bInit;
  int m_nRefused;  // puts refused since the last one that went through (the writer's own)
  int32_t m_nPeekEnd;  // read offset after the last viewed packet, -1 with no view held
  int32_t* m_pWaiter;  // the consumer's waiter flag (1 while it waits), or nullptr
};
