#include "net/sdk_stream_ring.h"

#include <cstdio>
#include <mutex>

#include "hxlink/share_memory.h"

namespace {
// Guards the producer pointer and the puts against the link's teardown.
std::mutex g_sdkRingLock;
CShareMemory* g_pSdkStreamRing = nullptr;

// Called with g_sdkRingLock held.
CShareMemory* CreateLocked(key_t key, uint32_t size) {
  if (g_pSdkStreamRing == nullptr) g_pSdkStreamRing = new CShareMemory(CShareMemory::kProducer, key, size);
  return g_pSdkStreamRing;
}
}  // namespace

CShareMemory* SDKStreamRingCreate(key_t key, uint32_t size) {
  std::lock_guard<std::mutex> lock(g_sdkRingLock);
  return CreateLocked(key, size);
}

CShareMemory* SDKStreamRingGet() {
  std::lock_guard<std::mutex> lock(g_sdkRingLock);
  return g_pSdkStreamRing;
}

int SDKStreamRingPut(const void* data, int length, bool create) {
  std::lock_guard<std::mutex> lock(g_sdkRingLock);
  if (create) CreateLocked(kSdkStreamShmKey, kSdkStreamShmSize);
  if (g_pSdkStreamRing == nullptr || !g_pSdkStreamRing->IsAttached() || data == nullptr || length <= 0) return -1;
  // The ring takes packets of any size that fits; its one producer path is
  // serialised here.
  if (g_pSdkStreamRing->Ring()->PutPacket(data, length) <= 0) {
    printf("PANIC: H26x Stream share Mem Ring Buffer Full\n");
    return -1;
  }
  return length;
}

void SDKStreamRingDestroy() {
  std::lock_guard<std::mutex> lock(g_sdkRingLock);
  delete g_pSdkStreamRing;  // detaches and removes the segment
  g_pSdkStreamRing = nullptr;
}
