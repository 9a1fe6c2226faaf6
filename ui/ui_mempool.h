// Fixed-block memory pools.  The memory is an array of slots, each a slot
// word followed by one block: while the block is free its slot word points
// to the next free slot, while it is allocated to the owning pool.  Freed
// blocks are reused first.  Pools take no lock: callers sharing a pool
// between threads serialise their calls.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "ui/ui_kobject.h"

// Blocks are rounded up to whole slot words, so every block stays aligned
// for the pointers it may hold.
#define UI_MEMPOOL_WORD sizeof(void*)

struct ui_mempool {
  ui_kobject hdr;
  uint8_t* start;     // the slots
  size_t size;        // bytes of slot memory
  size_t block_size;  // the requested size rounded up to a multiple of UI_MEMPOOL_WORD
  void* free_list;    // first free slot, NULL when none
  uint32_t total;     // blocks
  uint32_t free;      // free blocks
};

// A listed pool of count blocks of size bytes in one allocation; NULL when
// memory runs out.
ui_mempool* ui_mempool_create(const char* name, uint32_t count, size_t size);
// The same over caller memory (a static pool): the block count is what fits.
// 0.
int ui_mempool_init(ui_mempool* pool, const char* name, void* memory, size_t size, size_t block_size);
// Unlinks a static pool; 0.
int ui_mempool_detach(ui_mempool* pool);
// Frees the memory and the pool made by ui_mempool_create; 0.
int ui_mempool_delete(ui_mempool* pool);
// A block (not cleared), or NULL when all are taken.
void* ui_mempool_alloc(ui_mempool* pool);
// Gives the block back to the pool named in its slot word; returns block.
void* ui_mempool_free(void* block);
