/*
 * Implements CShareMemory over System V IPC. The constructor gives only the consumer its copy
 * area, attaches the ring through InitShareMem and then opens the queue for the consumer alone;
 * the destructor detaches and removes both segments. Producers put under m_putLock. The consumer
 * reads either copied (GetH26xBuffer, with a cursor that wraps to the start of the area) or in
 * place (PeekH26xBuffer, with a token that frees the payload). The queue senders zero a MasterMsg
 * and pack the type and value words into its text.
 */
#include "hxlink/share_memory.h"

#include <errno.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdio>

#include "platform/host/ptz_root.h"

// RemoveMasterMsgQueue derives the key the same way, so both name one queue.
int OpenMasterMsgQueue() {
  key_t key = PtzFtok(kMasterMsgPath, kMasterMsgProj);
  if (key == -1) return -1;
  return msgget(key, IPC_CREAT | kShmPermissions);
}

void RemoveMasterMsgQueue() {
  key_t key = PtzFtok(kMasterMsgPath, kMasterMsgProj);
  if (key == -1) return;
  // Flags 0 only look up an existing queue, so removal never creates one.
  int id = msgget(key, 0);
  if (id >= 0) msgctl(id, IPC_RMID, nullptr);
}

CShareMemory::CShareMemory(Role role, key_t key, uint32_t size)
    : m_eRole(role),
      m_nKey(key),
      m_nSize(size),
      m_pCopyArea(nullptr),
      m_nCopyPos(0),
      m_pShmAddr(nullptr),
      m_nShmId(-1),
      m_nMsgId(-1) {
  // Without a copy area a producer's Get and Peek calls return -1.
  if (m_eRole == kConsumer) m_pCopyArea = new uint8_t[kCopyAreaSize];
  InitShareMem();
  if (m_eRole == kConsumer) m_nMsgId = OpenMasterMsgQueue();
}

CShareMemory::~CShareMemory() {
  DestroyShareMem();
  delete[] m_pCopyArea;
}

int CShareMemory::InitShareMem() {
  if (m_pShmAddr != nullptr) return 0;
  int id = shmget(m_nKey, m_nSize, IPC_CREAT | kShmPermissions);
  // A size above that of an existing segment makes shmget fail. Asking with size 0 finds that
  // segment, and with 1 MiB existing and 2 MiB asked, the ring gets 1 MiB.
  if (id < 0) id = shmget(m_nKey, 0, 0);  // an existing segment of another size
  if (id < 0) return -1;
  struct shmid_ds ds;
  if (shmctl(id, IPC_STAT, &ds) != 0) return -1;
  // Never lay the ring past the segment's real end.
  uint32_t ringSize = static_cast<uint32_t>(std::min<size_t>(ds.shm_segsz, m_nSize));
  void* addr = shmat(id, nullptr, 0);
  if (addr == reinterpret_cast<void*>(-1)) return -1;
  // The consumer skips what was queued before it; a producer continues from the offsets it finds.
  CShmBuffer::InitMode mode = m_eRole == kConsumer ? CShmBuffer::kInitDrain : CShmBuffer::kInitKeep;
  if (m_cRing.Initialize(addr, ringSize, mode) != 0) {
    printf("CShareMemory: segment %#x of %zu bytes is too small for a ring\n", static_cast<unsigned>(m_nKey),
           static_cast<size_t>(ds.shm_segsz));
    shmdt(addr);
    return -1;
  }
  m_nShmId = id;
  m_pShmAddr = addr;
  AttachWaiterFlag();
  return 0;
}

void CShareMemory::AttachWaiterFlag() {
  const key_t key = WaiterKey(m_nKey);
  int id = shmget(key, kWaiterSegmentSize, IPC_CREAT | kShmPermissions);
  if (id < 0) id = shmget(key, 0, 0);
  struct shmid_ds ds;
  // The flag word needs at least four bytes of segment.
  if (id < 0 || shmctl(id, IPC_STAT, &ds) != 0 || ds.shm_segsz < sizeof(int32_t)) return;
  void* addr = shmat(id, nullptr, 0);
  if (addr == reinterpret_cast<void*>(-1)) return;
  m_nWaiterId = id;
  m_pWaiterAddr = addr;
  // The one consumer lowers a flag that a consumer before it left up.
  m_cRing.SetWaiterFlag(static_cast<int32_t*>(addr), m_eRole == kConsumer);
}

void CShareMemory::DestroyShareMem() {
  if (m_nShmId < 0) return;
  // The put lock makes a producer's put finish before the ring is reset; later puts see a null
  // address and return -1.
  std::lock_guard<std::mutex> lock(m_putLock);
  m_cRing = CShmBuffer();
  shmdt(m_pShmAddr);
  // IPC_RMID only marks the segment; it lives until the last process detaches.
  shmctl(m_nShmId, IPC_RMID, nullptr);
  m_pShmAddr = nullptr;
  m_nShmId = -1;
  if (m_nWaiterId >= 0) {
    shmdt(m_pWaiterAddr);
    shmctl(m_nWaiterId, IPC_RMID, nullptr);
    m_pWaiterAddr = nullptr;
    m_nWaiterId = -1;
  }
}

int CShareMemory::PutH26xBuffer(const void* data, unsigned int len) {
  std::lock_guard<std::mutex> lock(m_putLock);
  if (m_pShmAddr == nullptr) return -1;
  if (len > kMaxPutSize) return -2;
  int rc = m_cRing.PutPacket(data, static_cast<int>(len));
  // The ring returns len on success, and anything else is reported as no room.
  return rc > 0 ? static_cast<int>(len) : -1;
}

int CShareMemory::GetH26xBuffer(uint8_t** data, int* size) {
  if (m_pShmAddr == nullptr || m_pCopyArea == nullptr) return -1;
  // Once fewer than 0x80000 bytes remain, for example with the cursor at 0x190000, copying
  // restarts at offset 0.
  if (kCopyAreaSize - m_nCopyPos < kCopyAreaReserve) m_nCopyPos = 0;
  int rc = m_cRing.GetPacket(m_pCopyArea + m_nCopyPos, static_cast<int>(kCopyAreaSize - m_nCopyPos));
  if (size != nullptr) *size = rc;
  if (rc <= 0) return -1;
  if (data != nullptr) *data = m_pCopyArea + m_nCopyPos;
  m_nCopyPos += static_cast<uint32_t>(rc);
  return 0;
}

int CShareMemory::PeekH26xBuffer(uint8_t** data, int* size, int32_t* token) {
  if (m_pShmAddr == nullptr || m_pCopyArea == nullptr) return -1;
  CShmBuffer::View view;
  // The whole area is allowed, so any wrapped payload fits once the cursor is reset.
  int rc = m_cRing.PeekPacket(&view, static_cast<int>(kCopyAreaSize));
  if (size != nullptr) *size = rc;
  if (rc <= 0) return -1;
  uint8_t* at = const_cast<uint8_t*>(view.first);
  if (view.secondSize != 0) {
    // Wrapped: the one payload that is not contiguous in the ring is copied
    // (once per pass over the ring).
    if (kCopyAreaSize - m_nCopyPos < std::max<uint32_t>(kCopyAreaReserve, static_cast<uint32_t>(rc))) m_nCopyPos = 0;
    at = m_pCopyArea + m_nCopyPos;
    memcpy(at, view.first, view.firstSize);
    memcpy(at + view.firstSize, view.second, view.secondSize);
    m_nCopyPos += static_cast<uint32_t>(rc);
  }
  if (data != nullptr) *data = at;
  // The token is the ring offset just past this payload, so freeing it also frees every earlier
  // payload.
  if (token != nullptr) *token = view.end;
  return 0;
}

void CShareMemory::FreeH26xBuffers(int32_t token) {
  if (m_pShmAddr != nullptr) m_cRing.ReleaseTo(token);
}

void CShareMemory::FreeAllH26xBuffers() {
  if (m_pShmAddr != nullptr) m_cRing.ReleasePacket();
}

int CShareMemory::SendMsgToMaster(long type, int32_t value) {
  if (m_nMsgId < 0) return 0;
  MasterMsg msg;
  memset(&msg, 0, sizeof(msg));
  msg.type = type;
  memcpy(msg.text, &value, sizeof(value));
  // EIDRM or EINVAL is taken as a removed queue; other failures just lose the message. With flags
  // 0, msgsnd waits while the queue is full.
  if (msgsnd(m_nMsgId, &msg, sizeof(msg.text), 0) != 0 && (errno == EIDRM || errno == EINVAL)) m_bQueueGone = true;
  return 0;
}

int CShareMemory::SendPtzCtrolCmd(int type, const _EPTZ_CONTROL_SPARAM_S_* param) {
  if (m_nMsgId < 0 || param == nullptr) return 0;
  MasterMsg msg;
  memset(&msg, 0, sizeof(msg));
  msg.type = MSG_HXLINK_PTZ_CMD;
  int32_t word = type;
  memcpy(msg.text, &word, sizeof(word));
  // The 32-byte record fills text bytes 4..35, and bytes 36..39 stay zero from the memset.
  memcpy(msg.text + 4, param, sizeof(*param));
  msgsnd(m_nMsgId, &msg, sizeof(msg.text), 0);
  return 0;
}
