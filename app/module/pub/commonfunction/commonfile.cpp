// Directory and file helpers: directory creation, checked fread/fwrite and
// the file and folder copies.
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "app/module/pub/commonfunction/commonfunction.h"
#include "app/module/pub/commonfunction/filecopy.h"
#include "platform/host/ptz_durable.h"
#include "platform/host/ptz_root.h"

namespace {
// Folders are made owner-writable only: they hold the camera's settings.
constexpr mode_t kDirMode = 0755;

// mkdir of one device-side folder; an existing folder is fine.
bool MakeOneDirectory(const std::string& devicePath) {
  // PtzPath maps the device-side path to the host one, and both mkdir and the check below use that
  // mapped path.
  std::string host = PtzPath(devicePath);
  if (mkdir(host.c_str(), kDirMode) == 0) return true;
  // EEXIST is tolerated only when the existing entry is a directory, so a regular file with that
  // name makes the call fail.
  if (errno != EEXIST) return false;
  struct stat st;
  return stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
}  // namespace

// Creates every folder along an absolute path, parents first, and returns 1 when all of them exist
// afterwards, 0 otherwise. Relative paths, paths over 255 characters and paths with a doubled
// slash are refused before anything is made.
int MakeDirectory(const char* path) {
  if (path == NULL || path[0] != '/') return 0;
  size_t len = strlen(path);
  if (len > 255 || strstr(path, "//") != NULL) return 0;
  std::string dir(path, len);
  // One trailing slash is dropped so the last folder is made once. "/" by itself is kept as is.
  if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  // Each slash after the first character ends a prefix. For "/a/b" the loop makes "/a" at pos 2,
  // then "/a/b" at the end. A failure stops the loop and leaves the folders already made.
  for (size_t pos = 1; pos <= dir.size(); ++pos) {
    if (pos == dir.size() || dir[pos] == '/') {
      if (!MakeOneDirectory(dir.substr(0, pos))) return 0;
    }
  }
  return 1;
}

// Appends a slash in place when one is missing, so the buffer must hold two more bytes than the
// current text. Empty texts and texts of 250 or more characters are refused with 0. Otherwise it
// returns 1, also when nothing was added.
int AddBiasForDirPath(char* path) {
  if (path == NULL) return 0;
  size_t len = strlen(path);
  if (len == 0 || len >= 250) return 0;
  if (path[len - 1] != '/') {
    path[len] = '/';
    path[len + 1] = '\0';
  }
  return 1;
}

// Bad arguments read or write nothing.
size_t safeFread(void* buf, size_t size, size_t count, FILE* file) {
  if (buf == NULL || size == 0 || count == 0 || file == NULL) return 0;
  size_t done = 0;
  // Reads until count items are in. An interrupted read (EINTR) clears the error and resumes after
  // the items already read. End of file or any other error returns the short count.
  while (done < count) {
    size_t n = fread(static_cast<char*>(buf) + done * size, size, count - done, file);
    done += n;
    if (done == count) break;
    if (ferror(file) && errno == EINTR) {
      clearerr(file);
      continue;
    }
    break;  // end of file or a real error
  }
  return done;
}

// Same loop as safeFread, for writing. The result is the number of whole items written.
size_t safeFwrite(const void* buf, size_t size, size_t count, FILE* file) {
  if (buf == NULL || size == 0 || count == 0 || file == NULL) return 0;
  size_t done = 0;
  while (done < count) {
    size_t n = fwrite(static_cast<const char*>(buf) + done * size, size, count - done, file);
    done += n;
    if (done == count) break;
    if (ferror(file) && errno == EINTR) {
      clearerr(file);
      continue;
    }
    break;
  }
  return done;
}

int is_dir(const char* path) {
  if (path == NULL) return 0;
  struct stat st;
  return (stat(PtzPath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ? 1 : 0;
}

int ends_with(const char* text, char c) {
  if (text == NULL || text[0] == '\0') return 0;
  return text[strlen(text) - 1] == c ? 1 : 0;
}

// Puts exactly one slash between the parts when first does not already end in one. A null first
// gives "/" followed by second.
std::string path_join(const char* first, const char* second) {
  std::string joined = first != NULL ? first : "";
  if (!ends_with(joined.c_str(), '/')) joined += '/';
  if (second != NULL) joined += second;
  return joined;
}

int copy_file(const char* source, const char* target) {
  if (source == NULL || target == NULL) return -1;
  printf("copy file %s to %s\n", source, target);
  FILE* in = fopen(PtzPath(source).c_str(), "rb");
  if (in == NULL) {
    printf("open source file failed\n");
    return -1;
  }
  // The target is written to a temporary file and renamed over the old one,
  // so a failure part-way leaves the previous file whole.
  PtzDurableFile out(PtzPath(target));
  if (!out.Ok()) {
    printf("create file failed\n");
    fclose(in);
    return -1;
  }
  char block[1024];
  bool ok = true;
  size_t n;
  // Copies in 1024-byte blocks. A short write or a read error marks the copy failed, and Commit is
  // then skipped.
  while ((n = fread(block, 1, sizeof block, in)) > 0) {
    if (fwrite(block, 1, n, out.File()) != n) {
      ok = false;
      break;
    }
  }
  if (ferror(in)) ok = false;
  fclose(in);
  if (!ok || out.Commit() != 0) {
    printf("create file failed\n");
    return -1;
  }
  return 0;
}

// Copies a tree recursively. The target folder is made when it cannot be opened, then folders are
// copied by recursion and everything else through copy_file. A failed entry makes the result -1,
// but the walk goes on with the remaining entries.
int copy_folder(const char* source, const char* target) {
  if (source == NULL || target == NULL) return -1;
  DIR* src = opendir(PtzPath(source).c_str());
  if (src == NULL) return -1;
  DIR* dst = opendir(PtzPath(target).c_str());
  if (dst == NULL) {
    if (mkdir(PtzPath(target).c_str(), kDirMode) != 0) {
      printf("create dir failed\n");
      closedir(src);
      return -1;
    }
  } else {
    closedir(dst);
  }
  int result = 0;
  while (struct dirent* entry = readdir(src)) {
    std::string from = path_join(source, entry->d_name);
    std::string to = path_join(target, entry->d_name);
    if (is_dir(from.c_str())) {
      // This check comes after is_dir, so a file whose name ends in a dot is still copied.
      if (ends_with(entry->d_name, '.')) continue;  // ".", ".." and names like them
      if (copy_folder(from.c_str(), to.c_str()) != 0) result = -1;
    } else if (copy_file(from.c_str(), to.c_str()) == 0) {
      printf("cop %s to %s success\n", from.c_str(), to.c_str());
    } else {
      result = -1;
    }
  }
  closedir(src);
  return result;
}
