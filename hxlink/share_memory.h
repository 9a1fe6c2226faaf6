// CShareMemory: a handle on a System V segment holding a CShmBuffer ring.
//
// Two roles share this one implementation:
//  - the consumer (hxlink): attaches the NDI segment, empties the ring of
//    what was queued before it came, keeps a 2 MiB private copy area for the
//    payloads it hands out, and opens the message queue to ptzd;
//  - the producer (ptzd's NDI ring and SDK stream ring): attaches or creates
//    the segment, continues from the offsets it finds, and serialises the
//    puts of its several threads.
// Both roles also attach (creating it when missing) the ring's waiter
// segment, a second System V segment of one page under the ring's key with
// bit 29 flipped (WaiterKey), whose first word is the consumer's waiter flag:
// the ring's own segment keeps its size and bytes.  Without a waiter segment
// the ring falls back to waking on every put behind few unread packets.
#pragma once
#include <stdint.h>
#include <sys/types.h>

#include <mutex>

#include "hxlink/master_msg.h"
#include "hxlink/shm_buffer.h"

class CShareMemory {
 public:
  enum Role { kConsumer, kProducer };

  // Private copy area of the consumer, and the room kept free at its end.
  static constexpr uint32_t kCopyAreaSize = 0x200000;
  static constexpr uint32_t kCopyAreaReserve = 0x80000;
  // The largest packet the producer puts.
  static constexpr uint32_t kMaxPutSize = 0xC0000;

  // The waiter segment's key and size.
  static constexpr key_t WaiterKey(key_t ringKey) { return ringKey ^ 0x20000000; }
  static constexpr uint32_t kWaiterSegmentSize = 4096;

  explicit CShareMemory(Role role = kConsumer, key_t key = kNdiShmKey, uint32_t size = kNdiShmSize);
  ~CShareMemory();
  CShareMemory(const CShareMemory&) = delete;
  CShareMemory& operator=(const CShareMemory&) = delete;

  // Attaches (creating it 0660 when missing) the segment and lays the ring
  // over it.  An existing segment of another size is used up to its real
  // size; one too small for a ring is refused.  Then the waiter segment, the
  // same way (the ring works without it).  0, or -1 when unattached.
  int InitShareMem();
  bool HasWaiterFlag() const { return m_pWaiterAddr != nullptr; }
  // Detaches, marks both segments for removal and forgets them.
  void DestroyShareMem();
  bool IsAttached() const { return m_pShmAddr != nullptr; }
  CShmBuffer* Ring() { return &m_cRing; }

  // Producer: one packet into the ring, under the producer lock.  Returns the
  // length, -1 when unattached or the ring has no room, -2 above kMaxPutSize.
  int PutH26xBuffer(const void* data, unsigned int len);

  // Consumer: the next payload, copied into the private area.  0 with the
  // copy's address and size; -1 when unattached, empty or after a framing
  // error (size then holds the ring's result).  A copy stays untouched until
  // at least kCopyAreaReserve bytes of later payloads have been handed out.
  int GetH26xBuffer(uint8_t** data, int* size);
  int ReleaseH26xBuffer() { return 0; }
  // Consumer: the next payload read in place in the ring (copied into the
  // private area only when it wraps around the ring's end), returned as
  // GetH26xBuffer does, with the token that frees it.  The payload stays
  // valid until FreeH26xBuffers is given its token or a later one; tokens
  // are freed in the order they were handed out.  While payloads are held,
  // read with this call only.
  int PeekH26xBuffer(uint8_t** data, int* size, int32_t* token);
  void FreeH26xBuffers(int32_t token);
  // Frees every payload handed out by PeekH26xBuffer.
  void FreeAllH26xBuffers();
  // Ring bytes held by payloads not yet freed.
  int HeldH26xBytes() { return m_pShmAddr != nullptr ? m_cRing.HeldSize() : 0; }
  // Consumer: waits at most timeoutMs for a packet to be put.
  void WaitH26xBuffer(int timeoutMs) {
    if (m_pShmAddr != nullptr) m_cRing.WaitPacket(timeoutMs);
  }

  // Queue commands to ptzd.  Each returns 0; a queue that cannot be had or
  // refuses the message loses it.  A queue removed meanwhile is noted
  // (QueueGone).
  bool QueueGone() const { return m_bQueueGone; }
  int SendMsgToMaster(long type, int32_t value);
  int RequestIDR(int stream) { return SendMsgToMaster(MSG_HXLINK_REQUEST_IDR, stream); }
  int StartSndVideo(int stream) { return SendMsgToMaster(MSG_HXLINK_START_VIDEO, stream); }
  int StopSndVideo(int stream) { return SendMsgToMaster(MSG_HXLINK_STOP_VIDEO, stream); }
  int GetDevName() { return SendMsgToMaster(MSG_HXLINK_GET_NAME, 255); }
  int SendHeart() { return SendMsgToMaster(MSG_HXLINK_HEART, 255); }
  int GetEncParam(int stream) { return SendMsgToMaster(MSG_HXLINK_GET_ENC, stream); }
  int SendPtzCtrolCmd(int type, const _EPTZ_CONTROL_SPARAM_S_* param);

 private:
  void AttachWaiterFlag();

  Role m_eRole;
  key_t m_nKey;
  uint32_t m_nSize;
  uint8_t* m_pCopyArea;
  uint32_t m_nCopyPos;
  void* m_pShmAddr;
  int m_nShmId;
  void* m_pWaiterAddr = nullptr;
  int m_nWaiterId = -1;
  int m_nMsgId;
  bool m_bQueueGone = false;
  CShmBuffer m_cRing;
  std::mutex m_putLock;
};
