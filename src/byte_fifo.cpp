// The receive FIFO of a control interface (see byte_fifo.h).
#include "src/byte_fifo.h"

#include <stdlib.h>
#include <string.h>

// Allocates the header and its storage in one block, with data pointing just past the struct, so
// byte_fifo_free's single free releases both. Capacity is capped at 0xFFFF because count and
// capacity are uint16_t.
byte_fifo* byte_fifo_new(int capacity) {
  if (capacity <= 0 || capacity > 0xFFFF) return nullptr;
  auto* fifo = static_cast<byte_fifo*>(malloc(sizeof(byte_fifo) + static_cast<size_t>(capacity)));
  if (fifo == nullptr) return nullptr;
  fifo->count = 0;
  fifo->capacity = static_cast<uint16_t>(capacity);
  fifo->data = reinterpret_cast<uint8_t*>(fifo + 1);
  return fifo;
}

void byte_fifo_free(byte_fifo* fifo) { free(fifo); }

void byte_fifo_reset(byte_fifo* fifo) {
  if (fifo != nullptr) fifo->count = 0;
}

int byte_fifo_push(byte_fifo* fifo, uint8_t byte) {
  if (fifo == nullptr || fifo->count >= fifo->capacity) return -1;
  fifo->data[fifo->count++] = byte;
  return 0;
}

int byte_fifo_consume(byte_fifo* fifo, int n) {
  if (fifo == nullptr || n <= 0) return -1;
  if (n >= fifo->count) {
    fifo->count = 0;
    return 0;
  }
  // Keeps the held bytes at the front: for count 10 and n 4, the 6 remaining bytes shift down and
  // the old fifth byte becomes data[0].
  memmove(fifo->data, fifo->data + n, static_cast<size_t>(fifo->count - n));
  fifo->count = static_cast<uint16_t>(fifo->count - n);
  return 0;
}

// A null FIFO reads as empty but never as full.
int byte_fifo_is_full(const byte_fifo* fifo) { return fifo != nullptr && fifo->count >= fifo->capacity; }
int byte_fifo_is_empty(const byte_fifo* fifo) { return fifo == nullptr || fifo->count == 0; }
