/*
 * Writes a host file so that it is either wholly replaced or left as it was. Data goes to a
 * mkostemp temporary beside the target, which is flushed, fsynced and then renamed over the
 * target, and the folder is fsynced after that. Each new write of a path first sweeps the
 * temporaries that earlier interrupted writes of it left, except those still open in this process.
 * Test hooks can fail a step, run code just before the rename, or switch fsync off.
 */
#include "platform/host/ptz_durable.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <set>

namespace {
std::mutex g_hookLock;
std::function<void(const std::string&)> g_beforeRename;
std::function<int(const std::string&, PtzDurableStep)> g_fail;

// The errno the fail hook injects at this step, 0 for none.
int Injected(const std::string& path, PtzDurableStep step) {
  std::lock_guard<std::mutex> lock(g_hookLock);
  return g_fail ? g_fail(path, step) : 0;
}

// Temporaries of this process's writes still under way, which a sweep
// leaves alone.
std::mutex g_tmpLock;
std::set<std::string> g_tmpInFlight;
// This is the mkostemp template suffix. For a target "cfg", temporaries are named "cfg.tmp" plus
// six characters, 10 characters longer than the base name; the sweep matches exactly that length
// and prefix.
constexpr char kTmpInfix[] = ".tmpXXXXXX";

// For example, "a" splits into "." and "a", "/a" into "/" and "a", and "/x/y" into "/x" and "y".
void SplitPath(const std::string& path, std::string* dir, std::string* base) {
  size_t slash = path.rfind('/');
  *dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  *base = slash == std::string::npos ? path : path.substr(slash + 1);
}

// Removes the temporaries that earlier writes of path left when the power
// failed before their rename: "<name>.tmp" and six characters, in its folder.
// Called with g_tmpLock held.
void SweepTemporaries(const std::string& path) {
  std::string dir, base;
  SplitPath(path, &dir, &base);
  const std::string prefix = base + ".tmp";
  const size_t length = base.size() + sizeof kTmpInfix - 1;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  while (struct dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name.size() != length || name.compare(0, prefix.size(), prefix) != 0) continue;
    // This avoids producing "//name" when the folder is the root.
    std::string full = (dir == "/" ? "" : dir) + "/" + name;
    if (g_tmpInFlight.count(full) == 0) unlink(full.c_str());
  }
  closedir(d);
}

void Forget(const std::string& tmp) {
  std::lock_guard<std::mutex> lock(g_tmpLock);
  g_tmpInFlight.erase(tmp);
}

std::atomic<bool> g_sync{true};
std::atomic<long> g_syncs{0};

// fsync, unless the fuzz hook turned it off.
int Sync(int fd) {
  if (!g_sync.load()) return 0;
  // Only fsyncs that actually run are counted.
  g_syncs.fetch_add(1);
  return fsync(fd);
}

void SyncFolder(const std::string& path) {
  std::string dir, base;
  SplitPath(path, &dir, &base);
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    Sync(fd);
    close(fd);
  }
}
}  // namespace

void PtzDurableSetSync(bool on) { g_sync.store(on); }

long PtzDurableSyncs() { return g_syncs.load(); }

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
  tmp_ = path_ + kTmpInfix;
  int fd;
  {
    std::lock_guard<std::mutex> lock(g_tmpLock);
    // The sweep, mkostemp and the in-flight registration share one lock, so a concurrent write of
    // the same path cannot sweep a temporary that was just created.
    SweepTemporaries(path_);
    fd = mkostemp(tmp_.data(), O_CLOEXEC);
    if (fd >= 0) g_tmpInFlight.insert(tmp_);
  }
  if (fd < 0) {
    tmp_.clear();
    return;
  }
  // mkostemp creates the file with mode 0600, so the requested mode is set before the file is
  // renamed into place.
  fchmod(fd, static_cast<mode_t>(mode));
  file_ = fdopen(fd, "wb");
  if (file_ == nullptr) {
    close(fd);
    unlink(tmp_.c_str());
    Forget(tmp_);
    tmp_.clear();
  }
}

// A file that was never committed is closed and its temporary removed, which leaves the target
// untouched.
PtzDurableFile::~PtzDurableFile() {
  if (file_ != nullptr) {
    fclose(file_);
    unlink(tmp_.c_str());
  }
  if (!tmp_.empty()) Forget(tmp_);
}

// Commit works once only: file_ is cleared at the start, so a second call returns -1.
int PtzDurableFile::Commit() {
  if (file_ == nullptr) return -1;
  FILE* f = file_;
  file_ = nullptr;
  int injected = Injected(path_, PtzDurableStep::kWrite);
  // The checks short-circuit, so fsync runs only after a successful flush with no stream error.
  // errno is captured before fclose can change it.
  bool ok = injected == 0 && fflush(f) == 0 && !ferror(f) && Sync(fileno(f)) == 0;
  int err = injected != 0 ? injected : errno;
  ok = (fclose(f) == 0) && ok;
  if (!ok) {
    unlink(tmp_.c_str());
    errno = err;
    return -1;
  }
  {
    std::lock_guard<std::mutex> lock(g_hookLock);
    // The hook runs with the hook lock held, once the data is durable and before the target
    // changes.
    if (g_beforeRename) g_beforeRename(path_);
  }
  err = Injected(path_, PtzDurableStep::kRename);
  if (err != 0 || rename(tmp_.c_str(), path_.c_str()) != 0) {
    if (err == 0) err = errno;
    unlink(tmp_.c_str());
    errno = err;
    return -1;
  }
  // The folder fsync makes the rename itself durable; its result does not affect the return value.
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
  // A zero-length write skips fwrite and commits an empty file.
  if (len != 0 && fwrite(data, 1, len, file.File()) != len) return -1;
  return file.Commit();
}

int PtzDurableWrite(const std::string& hostPath, const std::string& data, int mode) {
  return PtzDurableWrite(hostPath.c_str(), data.data(), data.size(), mode);
}
