// Streams over files (a descriptor and an end flag) and over memory blocks
// (base, position, end; read-only).  Device-side paths resolve under the
// host root.
#include "ui/ui_filerw.h"

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "platform/host/ptz_root.h"

namespace {

// --- File streams -------------------------------------------------------------

filerw_file* F(filerw* s) { return reinterpret_cast<filerw_file*>(s); }

int FileSeek(filerw* s, int offset, int whence) {
  if (whence < 0 || whence > 2) return -1;
  const off_t at = lseek(F(s)->fd, offset, whence);
  return at < 0 || at > INT32_MAX ? -1 : static_cast<int>(at);
}

int FileRead(filerw* s, void* buffer, int size, int count) {
  if (F(s)->end) return -1;
  if (size < 0 || count < 0 || (size != 0 && count > INT32_MAX / size)) return -1;
  const size_t want = static_cast<size_t>(size) * static_cast<size_t>(count);
  size_t got = 0;
  while (got < want) {
    const ssize_t n = read(F(s)->fd, static_cast<uint8_t*>(buffer) + got, want - got);
    if (n < 0) return got > 0 ? static_cast<int>(got) : -1;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (got == 0) F(s)->end = 1;
  return static_cast<int>(got);
}

int FileWrite(filerw* s, const void* buffer, int size, int count) {
  if (size < 0 || count < 0 || (size != 0 && count > INT32_MAX / size)) return -1;
  const size_t want = static_cast<size_t>(size) * static_cast<size_t>(count);
  size_t put = 0;
  while (put < want) {
    const ssize_t n = write(F(s)->fd, static_cast<const uint8_t*>(buffer) + put, want - put);
    if (n <= 0) return put > 0 ? static_cast<int>(put) : -1;
    put += static_cast<size_t>(n);
  }
  return static_cast<int>(put);
}

int FileTell(filerw* s) { return FileSeek(s, 0, SEEK_CUR); }
int FileEof(filerw* s) { return F(s)->end ? 1 : -1; }

int FileClose(filerw* s) {
  if (s == nullptr) return -1;
  close(F(s)->fd);
  free(s);
  return 0;
}

// --- Memory streams ---------------------------------------------------------------

filerw_mem* M(filerw* s) { return reinterpret_cast<filerw_mem*>(s); }

// Positions are computed as offsets from the base and clamped to the block,
// so no pointer ever leaves it.
int MemSeek(filerw* s, int offset, int whence) {
  filerw_mem* m = M(s);
  const long long size = m->end - m->base;
  long long ref;
  switch (whence) {
    case 0: ref = 0; break;
    case 1: ref = m->pos - m->base; break;
    case 2: ref = size; break;
    default: return -1;
  }
  long long at = ref + offset;
  if (at < 0) at = 0;
  if (at > size) at = size;
  m->pos = m->base + at;
  return static_cast<int>(at);
}

int MemRead(filerw* s, void* buffer, int size, int count) {
  filerw_mem* m = M(s);
  if (size <= 0 || count <= 0) return -1;
  const uint64_t want = static_cast<uint64_t>(size) * static_cast<uint64_t>(count);
  if (want > UINT32_MAX) return -1;
  const uint64_t left = static_cast<uint64_t>(m->end - m->pos);
  const size_t n = static_cast<size_t>(want < left ? want : left);
  if (n > 0) memcpy(buffer, m->pos, n);
  m->pos += n;
  return static_cast<int>(n / static_cast<size_t>(size));
}

int MemWrite(filerw*, const void*, int, int) { return 0; }
int MemTell(filerw* s) { return static_cast<int>(M(s)->pos - M(s)->base); }
int MemEof(filerw* s) { return M(s)->pos >= M(s)->end ? 1 : 0; }

int MemClose(filerw* s) {
  if (s == nullptr) return -1;
  free(s);
  return 0;
}

}  // namespace

int filerw_mode_flags(const char* mode) {
  int flags = O_RDONLY;
  for (const char* c = mode; c != nullptr && *c != '\0'; ++c) {
    switch (*c) {
      case 'r': flags = O_RDONLY; break;
      case 'w': flags = O_WRONLY | O_CREAT | O_TRUNC; break;
      case 'a': flags = O_WRONLY | O_CREAT | O_APPEND; break;
      case '+': flags = (flags & ~O_ACCMODE) | O_RDWR; break;
      default: break;
    }
  }
  return flags;
}

filerw* filerw_create_file(const char* path, const char* mode) {
  if (path == nullptr) return nullptr;
  // Created files are readable by everyone (0644, less the umask).
  const int fd = open(PtzPath(path).c_str(), filerw_mode_flags(mode) | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  filerw_file* s = static_cast<filerw_file*>(calloc(1, sizeof(filerw_file)));
  if (s == nullptr) {
    close(fd);
    return nullptr;
  }
  s->ops = {FileSeek, FileRead, FileWrite, FileTell, FileEof, FileClose};
  s->fd = fd;
  s->end = 0;
  return &s->ops;
}

filerw* filerw_create_mem(const void* base, int size) {
  if (size < 0 || (base == nullptr && size > 0)) return nullptr;
  filerw_mem* s = static_cast<filerw_mem*>(calloc(1, sizeof(filerw_mem)));
  if (s == nullptr) return nullptr;
  s->ops = {MemSeek, MemRead, MemWrite, MemTell, MemEof, MemClose};
  s->base = s->pos = static_cast<const uint8_t*>(base);
  s->end = s->base + size;
  return &s->ops;
}

int filerw_delete_file(const char* path) { return path != nullptr && unlink(PtzPath(path).c_str()) == 0 ? 0 : -1; }

int filerw_seek(filerw* s, int offset, int whence) { return s != nullptr ? s->seek(s, offset, whence) : -1; }
int filerw_read(filerw* s, void* buffer, int size, int count) { return s != nullptr ? s->read(s, buffer, size, count) : -1; }
int filerw_write(filerw* s, const void* buffer, int size, int count) {
  return s != nullptr ? s->write(s, buffer, size, count) : -1;
}
int filerw_tell(filerw* s) { return s != nullptr ? s->tell(s) : -1; }
int filerw_eof(filerw* s) { return s != nullptr ? s->eof(s) : -1; }
int filerw_close(filerw* s) { return s != nullptr && s->close(s) == 0 ? 0 : -1; }

const void* filerw_mem_base(filerw* s) { return s != nullptr && s->read == MemRead ? M(s)->base : nullptr; }
