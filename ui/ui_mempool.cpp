/*
 * Carves one memory area into fixed-size slots, each a slot word followed by a block, and hands
 * out blocks from a singly linked free list threaded through the slot words. ui_mempool_create
 * takes the area from malloc and ui_mempool_init uses the caller's memory; both end in Format,
 * which sets every field and links all slots. ui_mempool_alloc pops the list head and writes the
 * owning pool into its slot word; ui_mempool_free reads that word back to find the pool and pushes
 * the slot, so the block freed last is handed out next.
 */
#include "ui/ui_mempool.h"

#include <stdlib.h>

namespace {
// Rounds up to a whole number of words; with 8-byte words, 13 gives (13 + 7) / 8 * 8 = 16, and 0
// stays 0.
size_t RoundUp(size_t n) { return (n + UI_MEMPOOL_WORD - 1) / UI_MEMPOOL_WORD * UI_MEMPOOL_WORD; }

// Links the slots into the free list in address order.
void Format(ui_mempool* pool, uint8_t* memory, size_t size, size_t block_size, uint32_t count) {
  pool->start = memory;
  pool->size = size;
  pool->block_size = block_size;
  pool->total = pool->free = count;
  // With 8-byte words and 16-byte blocks the stride is 24: slot i starts at i * 24 and its block
  // at i * 24 + 8.
  size_t stride = UI_MEMPOOL_WORD + block_size;
  // With no slots the list starts empty, so every alloc returns NULL.
  pool->free_list = count > 0 ? memory : nullptr;
  for (uint32_t i = 0; i < count; i++) {
    void** slot = reinterpret_cast<void**>(memory + i * stride);
    *slot = i + 1 < count ? memory + (i + 1) * stride : nullptr;
  }
}
}  // namespace

ui_mempool* ui_mempool_create(const char* name, uint32_t count, size_t size) {
  ui_mempool* pool = reinterpret_cast<ui_mempool*>(ui_kobject_new(UI_KOBJECT_MEMPOOL, name));
  if (pool == nullptr) return nullptr;
  size_t block = RoundUp(size);
  size_t bytes = static_cast<size_t>(count) * (block + UI_MEMPOOL_WORD);
  // bytes is 0 only when count is 0; asking for 1 byte then keeps NULL meaning failure, not a
  // zero-sized request.
  uint8_t* memory = static_cast<uint8_t*>(malloc(bytes ? bytes : 1));
  if (memory == nullptr) {
    ui_kobject_delete(&pool->hdr);
    return nullptr;
  }
  Format(pool, memory, bytes, block, count);
  return pool;
}

int ui_mempool_init(ui_mempool* pool, const char* name, void* memory, size_t size, size_t block_size) {
  ui_kobject_init(&pool->hdr, UI_KOBJECT_MEMPOOL, name);
  // Trims the size to whole words; 100 bytes with 8-byte words and 16-byte blocks gives 96 bytes
  // and 96 / 24 = 4 blocks.
  size_t total = size / UI_MEMPOOL_WORD * UI_MEMPOOL_WORD;
  size_t block = RoundUp(block_size);
  Format(pool, static_cast<uint8_t*>(memory), total, block,
         static_cast<uint32_t>(total / (block + UI_MEMPOOL_WORD)));
  return 0;
}

int ui_mempool_detach(ui_mempool* pool) {
  ui_kobject_detach(&pool->hdr);
  return 0;
}

int ui_mempool_delete(ui_mempool* pool) {
  if (pool == nullptr) return 0;
  free(pool->start);
  ui_kobject_delete(&pool->hdr);
  return 0;
}

void* ui_mempool_alloc(ui_mempool* pool) {
  if (pool == nullptr || pool->free_list == nullptr) return nullptr;
  void** slot = static_cast<void**>(pool->free_list);
  pool->free_list = *slot;
  *slot = pool;
  pool->free--;
  return slot + 1;
}

void* ui_mempool_free(void* block) {
  if (block == nullptr) return nullptr;
  // Steps back over the block to the slot word that alloc filled with the pool.
  void** slot = static_cast<void**>(block) - 1;
  ui_mempool* pool = static_cast<ui_mempool*>(*slot);
  *slot = pool->free_list;
  pool->free_list = slot;
  pool->free++;
  return block;
}
