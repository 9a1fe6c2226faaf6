// Configuration service of the gadget application.  Created by main_uvc
// before any worker thread starts, read by the cache creation and the UVC
// device open, released when main_uvc ends.
#include "uvc/uvc_config.h"

#include <iniparser.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

constexpr size_t kPathBuffer = 255;  // at most 254 characters and the terminator

struct config_svc {
  char* path;
  int is_multi_payload;
};

std::mutex g_lock;
config_svc* g_svc = nullptr;

void FreeLocked() {
  if (g_svc == nullptr) return;
  free(g_svc->path);
  free(g_svc);
  g_svc = nullptr;
}

}  // namespace

int create_config_svc(const char* path) {
  if (path == nullptr) return -1;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    FreeLocked();
    config_svc* svc = static_cast<config_svc*>(calloc(1, sizeof(config_svc)));
    if (svc == nullptr) {
      fprintf(stderr, "create config svc failure\n");
      return -1;
    }
    svc->path = static_cast<char*>(calloc(1, kPathBuffer));
    if (svc->path == nullptr) {
      fprintf(stderr, "malloc config file memory failure\n");
      free(svc);
      return -1;
    }
    if (strlen(path) >= kPathBuffer) {
      fprintf(stderr, "config path is too length\n");
      free(svc->path);
      free(svc);
      return -1;
    }
    memcpy(svc->path, path, strlen(path) + 1);
    g_svc = svc;
  }
  int multi = get_config_value("stream:is_multi_payload", 0);
  std::lock_guard<std::mutex> lock(g_lock);
  if (g_svc != nullptr) g_svc->is_multi_payload = multi;
  return 0;
}

int get_config_value(const char* key, int defaultValue) {
  char path[kPathBuffer];
  {
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_svc == nullptr || key == nullptr) return defaultValue;
    memcpy(path, g_svc->path, kPathBuffer);
  }
  // A file that cannot be opened is reported here, once, in the gadget's own
  // words (the library would add a line of its own).
  dictionary* ini = access(path, R_OK) == 0 ? iniparser_load(path) : nullptr;
  if (ini == nullptr) {
    fprintf(stderr, "open config file failuer[%s], returen default value:%d\n", path, defaultValue);
    return defaultValue;
  }
  int value = iniparser_getint(ini, key, defaultValue);
  iniparser_freedict(ini);
  return value;
}

void config_svc_release() {
  std::lock_guard<std::mutex> lock(g_lock);
  FreeLocked();
}

int config_svc_is_multi_payload() {
  std::lock_guard<std::mutex> lock(g_lock);
  return g_svc ? g_svc->is_multi_payload : 0;
}
