// Streams: one way for the image engines and the bitmap writers to read
// and write bytes, in a file or in a memory block.  Each stream carries its
// own six operations.
#pragma once
#include <stddef.h>
#include <stdint.h>

struct filerw {
  int (*seek)(filerw* stream, int offset, int whence);  // whence 0 start, 1 current, 2 end
  int (*read)(filerw* stream, void* buffer, int size, int count);
  int (*write)(filerw* stream, const void* buffer, int size, int count);
  int (*tell)(filerw* stream);
  int (*eof)(filerw* stream);
  int (*close)(filerw* stream);
};

// A file stream: read returns bytes (not items); the end flag, once set by
// a read of no bytes, makes every later read -1.
struct filerw_file {
  filerw ops;
  int fd;
  int end;
};

// A read-only stream over caller memory: read returns whole items and never
// reads past the block.
struct filerw_mem {
  filerw ops;
  const uint8_t* base;
  const uint8_t* pos;
  const uint8_t* end;
};

// open(2) flags of an fopen-style mode: 'r' 0, 'w' 0x241, 'a' 0x441, '+'
// read-write; the last of 'r', 'w', 'a' wins, other letters are ignored.
int filerw_mode_flags(const char* mode);
// NULL when the open or the allocation fails.  Created files get 0644.
filerw* filerw_create_file(const char* path, const char* mode);
filerw* filerw_create_mem(const void* base, int size);
int filerw_delete_file(const char* path);
int filerw_seek(filerw* stream, int offset, int whence);
int filerw_read(filerw* stream, void* buffer, int size, int count);
int filerw_write(filerw* stream, const void* buffer, int size, int count);
int filerw_tell(filerw* stream);
int filerw_eof(filerw* stream);
// 0, or -1; the record is gone either way.
int filerw_close(filerw* stream);
// The base of a memory stream, NULL for a file stream.
const void* filerw_mem_base(filerw* stream);
