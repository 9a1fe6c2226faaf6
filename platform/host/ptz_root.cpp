#include "platform/host/ptz_root.h"

#include <sys/ipc.h>
#include <sys/stat.h>

#include <cstdlib>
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
  mkdir(dir.c_str(), 0755);
  return dir;
}
