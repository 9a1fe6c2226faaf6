#include "hxlink/shm_buffer.h"

#include <linux/futex.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace {
constexpr int kHeaderSize = 8;
constexpr int kWaitPolls = 100;   // payload completion: 100 polls ...
constexpr int kWaitPollUs = 1000;  // ... 1 ms apart
// Packets a waiting consumer may hold unreleased (read in place).
constexpr int kWakeBacklog = 2;
}  // namespace

CShmBuffer::CShmBuffer()
    : m_pHeader(nullptr),
      m_pData(nullptr),
      m_nCapacity(0),
      m_bInit(0),
      m_nRefused(0),
      m_nPeekEnd(-1),
      m_pWaiter(nullptr) {}

void CShmBuffer::SetWaiterFlag(int32_t* flag, bool clear) {
  m_pWaiter = flag;
  if (flag != nullptr && clear) std::atomic_ref<int32_t>(*flag).store(0, std::memory_order_relaxed);
}

int32_t CShmBuffer::LoadWrite() const {
  return std::atomic_ref<int32_t>(m_pHeader[0]).load(std::memory_order_acquire);
}
int32_t CShmBuffer::LoadRead() const {
  return std::atomic_ref<int32_t>(m_pHeader[1]).load(std::memory_order_acquire);
}
void CShmBuffer::StoreWrite(int32_t w) {
  std::atomic_ref<int32_t>(m_pHeader[0]).store(w, std::memory_order_release);
}

// The write word is the futex: shared (not process-private), since the
// consumer may wait in another process mapping the same block.
void CShmBuffer::WakeConsumer() { syscall(SYS_futex, &m_pHeader[0], FUTEX_WAKE, 1, nullptr, nullptr, 0); }

// Without a waiter flag: a consumer only waits once it has read every
// packet, and holds at most kWakeBacklog of them unreleased, so a put needs to
// wake it only when at most that many packets lay unread before it.  The
// producer stores W and then reads R; the consumer stored R and then reads W
// before it waits: with a full fence between each store and load, either the
// consumer sees the new W and does not wait, or the producer sees the
// consumer's R and wakes it (the wait itself returns at once when W is no
// longer the value it saw).
bool CShmBuffer::FewUnread(int32_t r, int32_t w) const {
  if (!InRange(r)) return true;
  for (int n = 0; n < kWakeBacklog && r != w; ++n) {
    int32_t len = 0;
    CopyOut(static_cast<uint32_t>(r), &len, 4);
    if (len <= 0 || len > static_cast<int64_t>(m_nCapacity) - 5) return true;  // the reader will see the error
    r = static_cast<int32_t>((static_cast<uint32_t>(r) + 4 + static_cast<uint32_t>(len)) % m_nCapacity);
  }
  return r == w;
}

// With a waiter flag the same pairing holds for the flag: the consumer
// raises it and then reads W, the producer stores W and then reads the flag,
// with a full fence between each store and load, so a put either is seen
// before the wait or sees the flag up and wakes.  The flag comes down after
// the wait; a put that still sees it up makes one wake-up call too many,
// never one too few.
void CShmBuffer::WakeIfWaiting(int32_t w) {
  std::atomic_thread_fence(std::memory_order_seq_cst);
  bool waits = m_pWaiter != nullptr ? std::atomic_ref<int32_t>(*m_pWaiter).load(std::memory_order_relaxed) != 0
                                    : FewUnread(LoadRead(), w);
  if (waits) WakeConsumer();
}

void CShmBuffer::WaitPacket(int timeoutMs) {
  if (!m_bInit || timeoutMs <= 0) return;
  if (m_pWaiter != nullptr) std::atomic_ref<int32_t>(*m_pWaiter).store(1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_seq_cst);
  int32_t w = LoadWrite();
  // Packets viewed and still held count as read.
  int32_t r = m_nPeekEnd >= 0 ? m_nPeekEnd : LoadRead();
  if (!InRange(w) || !InRange(r) || w == r) {
    struct timespec ts = {timeoutMs / 1000, static_cast<long>(timeoutMs % 1000) * 1000000L};
    // Returns at once when W moved between the load and the wait.
    syscall(SYS_futex, &m_pHeader[0], FUTEX_WAIT, w, &ts, nullptr, 0);
  }
  if (m_pWaiter != nullptr) std::atomic_ref<int32_t>(*m_pWaiter).store(0, std::memory_order_relaxed);
}
void CShmBuffer::StoreRead(int32_t r) {
  std::atomic_ref<int32_t>(m_pHeader[1]).store(r, std::memory_order_release);
}

int CShmBuffer::Initialize(void* block, uint32_t size, InitMode mode) {
  if (block == nullptr || size <= static_cast<uint32_t>(kHeaderSize) || size > 0x7fffffffu) return -1;
  m_bInit = 0;
  m_nPeekEnd = -1;
  m_pHeader = static_cast<int32_t*>(block);
  m_pData = static_cast<uint8_t*>(block) + kHeaderSize;
  m_nCapacity = size - kHeaderSize;
  switch (mode) {
    case kInitZero:
      StoreWrite(0);
      StoreRead(0);
      break;
    case kInitKeep:
      // Offsets left by an earlier producer are kept when they fit this
      // ring; a write offset that does not fit is pulled back to the read
      // offset (an empty ring).
      if (!InRange(LoadWrite())) StoreWrite(InRange(LoadRead()) ? LoadRead() : 0);
      break;
    case kInitDrain:
      StoreRead(InRange(LoadWrite()) ? LoadWrite() : 0);
      break;
  }
  m_bInit = 1;
  return 0;
}

int CShmBuffer::Used(int32_t w, int32_t r) const {
  return static_cast<int>((static_cast<uint32_t>(w) + m_nCapacity - static_cast<uint32_t>(r)) % m_nCapacity);
}

int CShmBuffer::GetRemainSize() const {
  if (!m_bInit) return 0;
  int32_t w = LoadWrite();
  int32_t r = LoadRead();
  if (!InRange(w) || !InRange(r)) return 0;
  return static_cast<int>(m_nCapacity) - Used(w, r) - 1;
}

int CShmBuffer::GetUsedSize() const {
  if (!m_bInit) return 0;
  int32_t w = LoadWrite();
  int32_t r = LoadRead();
  if (!InRange(w) || !InRange(r)) return 0;
  return Used(w, r);
}

bool CShmBuffer::IsEmpty() const { return GetUsedSize() == 0; }

void CShmBuffer::CopyIn(uint32_t at, const void* bytes, uint32_t n) {
  uint32_t first = m_nCapacity - at;
  if (first >= n) {
    memcpy(m_pData + at, bytes, n);
  } else {
    memcpy(m_pData + at, bytes, first);
    memcpy(m_pData, static_cast<const uint8_t*>(bytes) + first, n - first);
  }
}

void CShmBuffer::CopyOut(uint32_t at, void* bytes, uint32_t n) const {
  uint32_t first = m_nCapacity - at;
  if (first >= n) {
    memcpy(bytes, m_pData + at, n);
  } else {
    memcpy(bytes, m_pData + at, first);
    memcpy(static_cast<uint8_t*>(bytes) + first, m_pData, n - first);
  }
}

int CShmBuffer::PutItem(const void* bytes, int n) {
  if (!m_bInit || n <= 0) return 0;
  int32_t w = LoadWrite();
  if (!InRange(w)) return 0;
  CopyIn(static_cast<uint32_t>(w), bytes, static_cast<uint32_t>(n));
  StoreWrite(static_cast<int32_t>((static_cast<uint32_t>(w) + n) % m_nCapacity));
  // A raw item is no packet to count: without a flag, every put wakes.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (m_pWaiter == nullptr || std::atomic_ref<int32_t>(*m_pWaiter).load(std::memory_order_relaxed) != 0) {
    WakeConsumer();
  }
  return n;
}

int CShmBuffer::GetItem(void* bytes, int n) {
  if (!m_bInit || n <= 0) return 0;
  int32_t r = LoadRead();
  if (!InRange(r)) return 0;
  CopyOut(static_cast<uint32_t>(r), bytes, static_cast<uint32_t>(n));
  StoreRead(static_cast<int32_t>((static_cast<uint32_t>(r) + n) % m_nCapacity));
  return n;
}

int CShmBuffer::PutPacket(const void* payload, int len) {
  if (len <= 0 || payload == nullptr) return -1;  // a zero length would read as a framing error
  int remain = 0;
  int32_t w = 0;
  if (m_bInit) {
    w = LoadWrite();
    if (!InRange(w)) {
      // Nothing valid to continue from: start again at the reader's position.
      w = InRange(LoadRead()) ? LoadRead() : 0;
      StoreWrite(w);
    }
    int32_t r = LoadRead();
    if (InRange(r)) remain = static_cast<int>(m_nCapacity) - Used(w, r) - 1;
  }
  if (remain < static_cast<int64_t>(len) + 4) {
    // One line per episode of refusals (a stopped reader would otherwise
    // flood the log with one per packet); its end tells how many there were.
    if (m_nRefused++ == 0) {
      printf("Remain size to small %d need %d\n", remain, len > INT32_MAX - 4 ? INT32_MAX : len + 4);
    }
    return -1;
  }
  if (m_nRefused != 0) {
    printf("Ring takes packets again after %d refused\n", m_nRefused);
    m_nRefused = 0;
  }
  int32_t length = len;
  CopyIn(static_cast<uint32_t>(w), &length, 4);
  CopyIn((static_cast<uint32_t>(w) + 4) % m_nCapacity, payload, static_cast<uint32_t>(len));
  // Publish the whole packet at once.
  StoreWrite(static_cast<int32_t>((static_cast<uint32_t>(w) + 4 + len) % m_nCapacity));
  WakeIfWaiting(w);
  return len;
}

int CShmBuffer::Drop() {
  int32_t w = LoadWrite();
  StoreRead(InRange(w) ? w : 0);
  m_nPeekEnd = -1;
  return -1;
}

int CShmBuffer::NextPacket(int32_t r, int maximum, int32_t* start, int32_t* length) {
  if (!m_bInit) return 0;
  int32_t w = LoadWrite();
  if (!InRange(w)) return 0;  // the producer repairs its own offset
  if (!InRange(r)) return Drop();
  int used = Used(w, r);
  if (used <= 4) return 0;
  int32_t len = 0;
  CopyOut(static_cast<uint32_t>(r), &len, 4);
  // A length that could never fit the ring is a framing error at once.
  if (len <= 0 || len > maximum || len > static_cast<int64_t>(m_nCapacity) - 5) return Drop();
  for (int poll = 0; used - 4 < len; ++poll) {
    if (poll == kWaitPolls) return Drop();
    usleep(kWaitPollUs);
    w = LoadWrite();
    if (!InRange(w)) return Drop();
    used = Used(w, r);
  }
  *start = static_cast<int32_t>((static_cast<uint32_t>(r) + 4) % m_nCapacity);
  *length = len;
  return len;
}

int CShmBuffer::GetPacket(void* dest, int maximum) {
  int32_t start = 0, len = 0;
  int rc = m_bInit ? NextPacket(LoadRead(), maximum, &start, &len) : 0;
  if (rc <= 0) return rc;
  CopyOut(static_cast<uint32_t>(start), dest, static_cast<uint32_t>(len));
  StoreRead(static_cast<int32_t>((static_cast<uint32_t>(start) + len) % m_nCapacity));
  return len;
}

int CShmBuffer::PeekPacket(View* view, int maximum) {
  *view = View{nullptr, 0, nullptr, 0, -1};
  if (!m_bInit) return 0;
  int32_t start = 0, len = 0;
  int rc = NextPacket(m_nPeekEnd >= 0 ? m_nPeekEnd : LoadRead(), maximum, &start, &len);
  if (rc <= 0) return rc;
  uint32_t first = std::min<uint32_t>(m_nCapacity - static_cast<uint32_t>(start), static_cast<uint32_t>(len));
  m_nPeekEnd = static_cast<int32_t>((static_cast<uint32_t>(start) + len) % m_nCapacity);
  *view = View{m_pData + start, first, m_pData, static_cast<uint32_t>(len) - first, m_nPeekEnd};
  return len;
}

void CShmBuffer::ReleasePacket() {
  if (!m_bInit || m_nPeekEnd < 0) return;
  StoreRead(m_nPeekEnd);
  m_nPeekEnd = -1;
}

int CShmBuffer::HeldSize() const {
  if (!m_bInit || m_nPeekEnd < 0) return 0;
  const int32_t r = LoadRead();
  return InRange(r) ? Used(m_nPeekEnd, r) : 0;
}

void CShmBuffer::ReleaseTo(int32_t end) {
  if (!m_bInit || m_nPeekEnd < 0 || !InRange(end)) return;
  // Only an end between the read offset and the last view's end (inclusive)
  // frees anything; any other value would free bytes not yet viewed.
  const int32_t r = LoadRead();
  const int held = Used(m_nPeekEnd, r);
  const int upTo = Used(end, r);
  if (upTo == 0 || upTo > held) return;
  StoreRead(end);
  if (end == m_nPeekEnd) m_nPeekEnd = -1;
}
