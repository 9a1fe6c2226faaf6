/*
 * Maps device-side absolute paths under the folder named by PTZ_ROOT, which is read once and
 * cached behind a mutex until PtzRootReload reads it again. PtzPath, PtzFtok and PtzSimDir build
 * on that cached root. PtzClaimRoot holds a record lock on a file in the sim folder so that only
 * one camera runs per root.
 */
#include "platform/host/ptz_root.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {
std::mutex g_rootLock;
std::string g_root;
bool g_loaded = false;

std::string ReadRoot() {
  const char* env = std::getenv("PTZ_ROOT");
  std::string root = env ? env : "";
  while (!root.empty() && root.back() == '/') root.pop_back();
  return root;
}
}  // namespace

const std::string& PtzRootDir() {
  std::lock_guard<std::mutex> lock(g_rootLock);
  if (!g_loaded) {
    g_root = ReadRoot();
    g_loaded = true;
  }
  return g_root;
}

void PtzRootReload() {
  std::lock_guard<std::mutex> lock(g_rootLock);
  g_root = ReadRoot();
  g_loaded = true;
}

std::string PtzPath(const char* devicePath) {
  if (devicePath == nullptr) return std::string();
  if (devicePath[0] != '/') return devicePath;
  const std::string& root = PtzRootDir();
  // A path that already starts with the root and a slash is not prefixed twice: with root
  // /tmp/cam, /tmp/cam/usr stays as given while /usr becomes /tmp/cam/usr.
  if (!root.empty() && std::string(devicePath).rfind(root + "/", 0) == 0) {
    return devicePath;  // already rooted
  }
  return root + devicePath;
}

std::string PtzPath(const std::string& devicePath) { return PtzPath(devicePath.c_str()); }

key_t PtzFtok(const char* devicePath, int projId) {
  return ftok(PtzPath(devicePath).c_str(), projId);
}

std::string PtzSimDir() {
  std::string dir = PtzRootDir() + "/sim";
  // The result is ignored, since the folder usually exists already (EEXIST).
  mkdir(dir.c_str(), 0755);
  return dir;
}

pid_t PtzClaimRoot() {
  const std::string root = PtzRootDir();
  if (root.empty()) return 0;
  const std::string path = PtzSimDir() + "/ptzd.lock";
  // Kept open for the life of the process: closing any descriptor of the
  // file would drop the lock.
  static int fd = -1;
  if (fd < 0) fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    printf("%s: cannot claim the root %s: %s\n", program_invocation_short_name, root.c_str(), strerror(errno));
    return 0;
  }
  for (;;) {
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fcntl(fd, F_SETLK, &lock) == 0) return 0;
    if (errno != EACCES && errno != EAGAIN) {
      printf("%s: cannot claim the root %s: %s\n", program_invocation_short_name, root.c_str(), strerror(errno));
      return 0;
    }
    // The lock is held elsewhere; F_GETLK reports the holder's pid, or F_UNLCK when the holder
    // released it between the two calls, in which case the loop tries again.
    if (fcntl(fd, F_GETLK, &lock) != 0) return 0;
    if (lock.l_type == F_UNLCK) continue;  // its holder ended meanwhile
    printf("%s: a camera already runs in %s (pid %d)\n", program_invocation_short_name, root.c_str(),
           static_cast<int>(lock.l_pid));
    return lock.l_pid > 0 ? lock.l_pid : -1;
  }
}
