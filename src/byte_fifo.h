// The receive FIFO of a control interface: bytes from the port wait here
// until the codec cuts a frame from the front.  Owned by the interface's
// transfer thread.
#pragma once
#include <stdint.h>

struct byte_fifo {
  uint16_t count;     // bytes held
  uint16_t capacity;
  uint8_t* data;      // storage, in the same allocation
};

byte_fifo* byte_fifo_new(int capacity);
void byte_fifo_free(byte_fifo* fifo);
void byte_fifo_reset(byte_fifo* fifo);
// -1 when full, else appends the byte.
int byte_fifo_push(byte_fifo* fifo, uint8_t byte);
// -1 when n is 0; else drops the first n bytes (all when fewer are held).
int byte_fifo_consume(byte_fifo* fifo, int n);
int byte_fifo_is_full(const byte_fifo* fifo);
int byte_fifo_is_empty(const byte_fifo* fifo);
