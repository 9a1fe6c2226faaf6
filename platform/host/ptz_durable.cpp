#include "platform/host/ptz_durable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

namespace {
std::mutex g_hookLock;
std::function<void(const std::string&)> g_beforeRename;
std::function<int(const std::string&, PtzDurableStep)> g_fail;

// The errno the fail hook injects at this step, 0 for none.
int Injected(const std::string& path, PtzDurableStep step) {
  std::lock_guard<std::mutex> lock(g_hookLock);
  return g_fail ? g_fail(path, step) : 0;
}

void SyncFolder(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}
}  // namespace

void PtzDurableSetBeforeRenameHook(std::function<void(const std::string&)> hook) {
  std::lock_guard<std::mutex> lock(g_hookLock);
  g_beforeRename = std::move(hook);
}

void PtzDurableSetFailHook(std::function<int(const std::string&, PtzDurableStep)> hook) {
  std::lock_guard<std::mutex> lock(g_hookLock);
  g_fail = std::move(hook);
}

PtzDurableFile::PtzDurableFile(std::string hostPath, int mode) : path_(std::move(hostPath)) {
  if (int err = Injected(path_, PtzDurableStep::kCreate)) {
    errno = err;
    return;
  }
  tmp_ = path_ + ".tmpXXXXXX";
  int fd = mkostemp(tmp_.data(), O_CLOEXEC);
  if (fd < 0) {
    tmp_.clear();
    return;
  }
  fchmod(fd, static_cast<mode_t>(mode));
  file_ = fdopen(fd, "wb");
  if (file_ == nullptr) {
    close(fd);
    unlink(tmp_.c_str());
    tmp_.clear();
  }
}

PtzDurableFile::~PtzDurableFile() {
  if (file_ != nullptr) {
    fclose(file_);
    unlink(tmp_.c_str());
  }
}

int PtzDurableFile::Commit() {
  if (file_ == nullptr) return -1;
  FILE* f = file_;
  file_ = nullptr;
  int injected = Injected(path_, PtzDurableStep::kWrite);
  bool ok = injected == 0 && fflush(f) == 0 && !ferror(f) && fsync(fileno(f)) == 0;
  int err = injected != 0 ? injected : errno;
  ok = (fclose(f) == 0) && ok;
  if (!ok) {
    unlink(tmp_.c_str());
    errno = err;
    return -1;
  }
  {
    std::lock_guard<std::mutex> lock(g_hookLock);
    if (g_beforeRename) g_beforeRename(path_);
  }
  err = Injected(path_, PtzDurableStep::kRename);
  if (err != 0 || rename(tmp_.c_str(), path_.c_str()) != 0) {
    if (err == 0) err = errno;
    unlink(tmp_.c_str());
    errno = err;
    return -1;
  }
  SyncFolder(path_);
  return 0;
}

int PtzDurableWrite(const char* hostPath, const void* data, size_t len, int mode) {
  if (hostPath == nullptr || (data == nullptr && len != 0)) {
    errno = EINVAL;
    return -1;
  }
  PtzDurableFile file(hostPath, mode);
  if (!file.Ok()) return -1;
  if (len != 0 && fwrite(data, 1, len, file.File()) != len) return -1;
  return file.Commit();
}

int PtzDurableWrite(const std::string& hostPath, const std::string& data, int mode) {
  return PtzDurableWrite(hostPath.c_str(), data.data(), data.size(), mode);
}
