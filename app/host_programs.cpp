#include "app/host_programs.h"

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <vector>

#include "platform/host/ptz_clock.h"
#include "platform/host/ptz_root.h"
#include "platform/host/ptz_runner.h"

namespace {
std::mutex g_pathLock;
std::string g_hxlinkPath;

std::string DefaultHxlinkPath() {
  char self[PATH_MAX] = {};
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "hxlink";
  std::string dir(self, static_cast<size_t>(n));
  size_t slash = dir.rfind('/');
  return (slash == std::string::npos ? std::string(".") : dir.substr(0, slash)) + "/hxlink";
}

bool InsideRoot(const std::string& devicePath) {
  return !devicePath.empty() && devicePath[0] == '/' && devicePath.find("/..") == std::string::npos;
}

int KillallCmd(const std::vector<std::string>& words, std::string*) {
  int rc = 0;
  for (size_t i = 1; i < words.size(); ++i) {
    if (words[i].empty() || words[i][0] == '-') continue;
    if (PtzStopProgram(words[i]) != 0) rc = 1;  // not one of ours: "no process found"
  }
  return rc;
}

int DateCmd(const std::vector<std::string>& words, std::string* output) {
  time_t now = PtzTime();
  struct tm tm = {};
  localtime_r(&now, &tm);
  char text[64];
  size_t len = strftime(text, sizeof text, "%a %b %e %H:%M:%S %Z %Y\n", &tm);
  std::string line(text, len);
  if (words.size() >= 3 && words[1] == ">>") {
    if (!InsideRoot(words[2])) return 1;
    int fd = open(PtzPath(words[2]).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return 1;
    bool ok = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    close(fd);
    return ok ? 0 : 1;
  }
  if (output) *output += line;
  return 0;
}

int HxlinkCmd(const std::vector<std::string>&, std::string*) { return StartHxlinkProgram() > 0 ? 0 : 1; }

// The TLS tunnel program ("/ipc/stunnel <config>"): the host's stunnel4 runs
// in the foreground as our own child, so it is stopped by its pid.  Its
// configuration is the camera's with the device paths it names (CAfile,
// output) moved under the root; a CA file the root lacks (the system's CA
// bundle) is the host's own.
int StunnelCmd(const std::vector<std::string>& words, std::string*) {
  if (words.size() < 2 || !InsideRoot(words[1])) return 1;
  FILE* in = fopen(PtzPath(words[1]).c_str(), "r");
  if (in == nullptr) return 1;
  std::string conf = "foreground = yes\npid =\n";
  char line[1024];
  while (fgets(line, sizeof line, in) != nullptr) {
    std::string text(line);
    for (const std::string key : {"CAfile = ", "output = "}) {
      if (text.rfind(key, 0) != 0) continue;
      std::string path = text.substr(key.size());
      while (!path.empty() && (path.back() == '\n' || path.back() == ' ')) path.pop_back();
      std::string rooted = InsideRoot(path) ? PtzPath(path) : path;
      if (key == "CAfile = " && access(rooted.c_str(), F_OK) != 0) rooted = path;
      text = key + rooted + "\n";
    }
    conf += text;
  }
  fclose(in);
  std::string hostConf = PtzSimDir() + "/stunnel.conf";
  FILE* out = fopen(hostConf.c_str(), "w");
  if (out == nullptr) return 1;
  fputs(conf.c_str(), out);
  fclose(out);
  const char* program = getenv("PTZ_STUNNEL");
  return PtzStartProgram("stunnel", {program != nullptr ? program : "stunnel4", hostConf}) > 0 ? 0 : 1;
}
}  // namespace

void SetHxlinkProgramPath(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_pathLock);
  g_hxlinkPath = path;
}

int StartHxlinkProgram() {
  std::string path;
  {
    std::lock_guard<std::mutex> lock(g_pathLock);
    if (g_hxlinkPath.empty()) {
      const char* chosen = getenv("PTZ_HXLINK");
      if (chosen != nullptr && chosen[0] == '\0') return -1;  // the sender is played by someone else
      g_hxlinkPath = chosen != nullptr ? chosen : DefaultHxlinkPath();
    }
    path = g_hxlinkPath;
  }
  return PtzStartProgram("hxlink", {path});
}

void RegisterHostPrograms() {
  PtzRunnerSetHandler("killall", KillallCmd);
  PtzRunnerSetHandler("date", DateCmd);
  PtzRunnerSetHandler("hxlink", HxlinkCmd);
  // The NDI start script starts the sender on the device.
  PtzRunnerSetHandler("ndi.sh", HxlinkCmd);
  PtzRunnerSetHandler("stunnel", StunnelCmd);
}
