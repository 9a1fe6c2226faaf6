/*
 * Emulates system() and popen() for the camera. Each command is logged to commands.log and split
 * into shell-like words. The words are cut into parts at ;, && and ||, and every part is handed to
 * the handler registered for the base name of its first word. The built-in touch, rm and mkdir
 * stay under the root; reboot calls the installed handler or exits. Child programs are forked by
 * one long-lived launcher thread and tracked by name and pid in a map guarded by g_lock.
 * g_startLock and g_closed let PtzCloseRunner stop every program and refuse later starts and
 * commands.
 */
#include "platform/host/ptz_runner.h"

#include <fcntl.h>
#include <sched.h>
#include <glob.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <thread>

#include "platform/host/ptz_root.h"
#include "platform/host/ptz_thread.h"

namespace {
// Guards the handler map, the program map and g_reboot; a plain mutex, so no code may call back
// into the runner while holding it.
std::mutex g_lock;
std::map<std::string, PtzCommandHandler>& Handlers() {
  static std::map<std::string, PtzCommandHandler> handlers;
  return handlers;
}
std::map<std::string, pid_t>& Programs() {
  static std::map<std::string, pid_t> programs;
  return programs;
}
std::function<void()> g_reboot;
// Held while a program is started; closing the runner takes it, so no start
// is half done when the runner closes.
std::mutex g_startLock;
// Set once by PtzCloseRunner and never cleared.
std::atomic<bool> g_closed{false};



// Opens, appends and closes on each call, so each command is one O_APPEND write. Embedded newlines
// become spaces so that one command stays one line, and a null command logs an empty line.
void LogCommand(const char* command) {
  std::string path = PtzSimDir() + "/commands.log";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  std::string line = command ? command : "";
  for (char& c : line) {
    if (c == '\n') c = ' ';
  }
  line += '\n';
  ssize_t ignored = write(fd, line.data(), line.size());
  (void)ignored;
  close(fd);
}

std::string BaseName(const std::string& word) {
  size_t slash = word.rfind('/');
  return slash == std::string::npos ? word : word.substr(slash + 1);
}

// Accepts only absolute paths without a ".." component in the middle or at the end: /var/x passes,
// while /var/../etc, /var/.. and relative paths fail.
bool UnderRoot(const std::string& devicePath) {
  return !devicePath.empty() && devicePath[0] == '/' &&
         devicePath.find("/../") == std::string::npos &&
         devicePath.compare(devicePath.size() >= 3 ? devicePath.size() - 3 : 0, 3, "/..") != 0;
}

// Marker files: touch, rm, mkdir under the root.
int TouchCmd(const std::vector<std::string>& w, std::string*) {
  int rc = 0;
  for (size_t i = 1; i < w.size(); ++i) {
    if (w[i][0] == '-') continue;
    if (!UnderRoot(w[i])) { rc = 1; continue; }
    int fd = open(PtzPath(w[i]).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) rc = 1; else close(fd);
  }
  return rc;
}
int RmCmd(const std::vector<std::string>& w, std::string*) {
  bool force = false;
  int rc = 0;
  for (size_t i = 1; i < w.size(); ++i) {
    // Any option word containing f (-f, -rf) turns force on, but only for the words after it,
    // because options are read in order.
    if (w[i][0] == '-') { force = force || w[i].find('f') != std::string::npos; continue; }
    if (!UnderRoot(w[i])) { rc = 1; continue; }
    if (w[i].find_first_of("*?[") != std::string::npos) {
      // A pattern, as the shell would expand it (no match: nothing to remove).
      glob_t g = {};
      int found = glob(PtzPath(w[i]).c_str(), 0, nullptr, &g);
      if (found == 0) {
        for (size_t k = 0; k < g.gl_pathc; ++k) {
          if (unlink(g.gl_pathv[k]) != 0) rc = 1;
        }
      } else if (!force) {
        rc = 1;
      }
      globfree(&g);
      continue;
    }
    // With force, a file that is already missing is not an error; any other unlink failure still
    // is.
    if (unlink(PtzPath(w[i]).c_str()) != 0 && !(force && errno == ENOENT)) rc = 1;
  }
  return rc;
}
int MkdirCmd(const std::vector<std::string>& w, std::string*) {
  bool parents = false;
  int rc = 0;
  for (size_t i = 1; i < w.size(); ++i) {
    if (w[i][0] == '-') { parents = parents || w[i].find('p') != std::string::npos; continue; }
    if (!UnderRoot(w[i])) { rc = 1; continue; }
    std::string path = PtzPath(w[i]);
    if (parents) {
      // Creates each ancestor below the root in turn and ignores errors. The search starts past
      // the root's own slashes: with root /r and word /a/b/c, mkdir runs on /r/a and then /r/a/b.
      for (size_t p = PtzRootDir().size() + 1; (p = path.find('/', p)) != std::string::npos; ++p) {
        mkdir(path.substr(0, p).c_str(), 0755);
      }
    }
    // With -p, a final folder that already exists is not an error.
    if (mkdir(path.c_str(), 0755) != 0 && !(parents && errno == EEXIST)) rc = 1;
  }
  return rc;
}
int RebootCmd(const std::vector<std::string>&, std::string*) {
  // The handler is copied under the lock and called outside it, so it may call runner functions
  // that take g_lock without deadlocking.
  std::function<void()> handler;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    handler = g_reboot;
  }
  if (handler) {
    handler();
    return 0;
  }
  printf("host platform: reboot requested, ending with status %d\n", kPtzRebootExitStatus);
  fflush(nullptr);
  // Stops and reaps the child programs first, because _exit skips atexit handlers and static
  // destructors.
  PtzCloseRunner();
  _exit(kPtzRebootExitStatus);
}

// A started program gets the dispositions and mask a shell would give it,
// not the ones of this process (ignored SIGPIPE, blocked exit signals), the
// CPUs the host gave this process rather than its pin, and dies with this
// process.
[[noreturn]] void ExecChild(pid_t parent, char* const* args) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(127);  // the parent ended before the signal was armed
  struct sigaction ordinary = {};
  ordinary.sa_handler = SIG_DFL;
  // SIGKILL and SIGSTOP cannot have their dispositions changed, so the loop skips them.
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) sigaction(sig, &ordinary, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  const cpu_set_t hostCpus = PtzHostCpus();
  sched_setaffinity(0, sizeof hostCpus, &hostCpus);
  // The first word is tried as a path, then searched for along PATH; 127 when both fail, as a
  // shell reports a command not found.
  execv(args[0], args);
  execvp(args[0], args);
  _exit(127);
}

// Programs are forked by one thread that lives as long as the process: the
// parent-death signal follows the thread that forked, and a caller's thread
// may end long before the process does.
struct Launcher {
  std::mutex lock;
  std::condition_variable cv;
  // args is non-null exactly while a request is pending; pid carries fork()'s result back, -1 when
  // the fork failed.
  pid_t owner = 0;  // the process whose thread this is (a forked child starts its own)
  char* const* args = nullptr;
  pid_t pid = -1;
};
// Never destroyed: its thread waits on it until the process ends.
Launcher& g_launcher = *new Launcher;

void LauncherBody() {
  std::unique_lock<std::mutex> lock(g_launcher.lock);
  for (;;) {
    // Sleeps until Launch posts a request.
    g_launcher.cv.wait(lock, [] { return g_launcher.args != nullptr; });
    pid_t parent = getpid();
    pid_t pid = fork();
    // The child never returns from ExecChild.
    if (pid == 0) ExecChild(parent, g_launcher.args);
    g_launcher.pid = pid;
    g_launcher.args = nullptr;
    g_launcher.cv.notify_all();
  }
}

// Called with g_startLock held.
pid_t Launch(char* const* args) {
  std::unique_lock<std::mutex> lock(g_launcher.lock);
  // owner starts at 0, so the first call starts the thread. In a forked child getpid() differs
  // from the recorded owner, so the child starts a thread of its own.
  if (g_launcher.owner != getpid()) {
    g_launcher.owner = getpid();
    std::thread(LauncherBody).detach();
  }
  g_launcher.args = args;
  g_launcher.cv.notify_all();
  // args points into the caller's vector, which must stay alive until the thread has forked and
  // cleared it; g_startLock keeps requests to one at a time.
  g_launcher.cv.wait(lock, [] { return g_launcher.args == nullptr; });
  return g_launcher.pid;
}

PtzCommandHandler FindHandler(const std::string& program) {
  std::lock_guard<std::mutex> lock(g_lock);
  auto& handlers = Handlers();
  // The built-ins are installed lazily, whenever the map is found empty.
  if (handlers.empty()) {
    handlers["touch"] = TouchCmd;
    handlers["rm"] = RmCmd;
    handlers["mkdir"] = MkdirCmd;
    handlers["reboot"] = RebootCmd;
  }
  auto it = handlers.find(program);
  return it == handlers.end() ? PtzCommandHandler() : it->second;
}

int RunCommand(const char* command, std::string* output) {
  if (g_closed.load()) return 127;  // the process is ending: nothing runs any more
  LogCommand(command);
  // system(NULL) reports that a shell exists by returning non-zero.
  if (command == nullptr) return 1;  // system(NULL): a shell exists
  bool background = false;
  std::vector<std::string> words = PtzSplitCommand(command, &background);
  // An empty or blank command succeeds with status 0.
  if (words.empty()) return 0;
  // A shell list ("a; b", "a && b") is run one command at a time.
  std::vector<std::vector<std::string>> commands(1);
  for (auto& w : words) {
    if (w == ";" || w == "&&" || w == "||") {
      commands.emplace_back();
    } else {
      commands.back().push_back(w);
    }
  }
  int status = 0;
  for (auto& c : commands) {
    if (c.empty()) continue;
    PtzCommandHandler handler = FindHandler(BaseName(c[0]));
    // A part with no handler is skipped and leaves status unchanged, so "touch /a; foo" returns
    // touch's status. Every part runs whatever the earlier ones returned.
    if (handler) status = handler(c, output);
  }
  return status;
}
}  // namespace

std::vector<std::string> PtzSplitCommand(const std::string& command, bool* background) {
  std::vector<std::string> words;
  std::string cur;
  bool inWord = false;
  char quote = 0;
  for (size_t i = 0; i < command.size(); ++i) {
    char c = command[i];
    if (quote) {
      if (c == quote) quote = 0;
      else if (c == '\\' && quote == '"' && i + 1 < command.size()) cur += command[++i];
      else cur += c;
      continue;
    }
    if (c == '\'' || c == '"') { quote = c; inWord = true; continue; }
    if (c == '\\' && i + 1 < command.size()) { cur += command[++i]; inWord = true; continue; }
    if (c == ' ' || c == '\t' || c == '\n') {
      if (inWord) { words.push_back(cur); cur.clear(); inWord = false; }
      continue;
    }
    if (c == ';') {
      if (inWord) { words.push_back(cur); cur.clear(); inWord = false; }
      words.push_back(";");
      continue;
    }
    cur += c;
    inWord = true;
  }
  if (inWord) words.push_back(cur);
  bool bg = false;
  // A lone trailing & or one attached to the last word (cmd&) sets background and is removed; a
  // trailing && is kept.
  if (!words.empty() && words.back() == "&") { words.pop_back(); bg = true; }
  else if (!words.empty() && words.back().size() > 1 && words.back().back() == '&' &&
           words.back()[words.back().size() - 2] != '&') {
    words.back().pop_back();
    bg = true;
  }
  if (background) *background = bg;
  return words;
}

int PtzSystem(const char* command) {
  std::string ignored;
  int rc = RunCommand(command, &ignored);
  // Puts the status in bits 8-15 like a wait status: handler status 1 gives 256, and the 127 after
  // close gives 32512.
  return (rc & 0xff) << 8;
}

FILE* PtzPopen(const char* command, const char* mode) {
  if (mode == nullptr) return nullptr;
  std::string output;
  // The command runs before the stream exists. The output goes to an anonymous temporary file,
  // which is rewound for reading; in write mode the file is returned empty.
  RunCommand(command, &output);
  FILE* f = tmpfile();
  if (f == nullptr) return nullptr;
  if (mode[0] == 'r') {
    fwrite(output.data(), 1, output.size(), f);
    rewind(f);
  }
  return f;
}

// Closing the temporary file is all pclose does: 0, or -1 for a null stream, with no exit status.
int PtzPclose(FILE* stream) { return stream ? (fclose(stream), 0) : -1; }

void PtzRunnerSetHandler(const std::string& program, PtzCommandHandler handler) {
  // Without this, a map that is non-empty only because of this registration would never get the
  // built-ins, since FindHandler adds them only to an empty map.
  FindHandler(program);  // installs the built-ins first
  std::lock_guard<std::mutex> lock(g_lock);
  Handlers()[program] = std::move(handler);
}

void PtzRunnerClearHandler(const std::string& program) {
  std::lock_guard<std::mutex> lock(g_lock);
  // Erasing the last entry empties the map, so the next lookup reinstalls the built-ins.
  Handlers().erase(program);
}

void PtzSetRebootHandler(std::function<void()> handler) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_reboot = std::move(handler);
}

pid_t PtzStartProgram(const std::string& name, const std::vector<std::string>& argv) {
  if (argv.empty()) return -1;
  // Holding g_startLock through stop, launch and record means PtzCloseRunner either sees this
  // start recorded before it stops programs, or sets g_closed first and makes it return -1.
  std::lock_guard<std::mutex> start(g_startLock);
  if (g_closed.load()) return -1;
  // A program already running under this name is stopped first, so a name maps to at most one pid.
  PtzStopProgram(name, 1000);
  std::vector<char*> args;
  // The pointers refer into argv, which outlives the Launch call.
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = Launch(args.data());
  // A failed fork (-1) is not recorded.
  if (pid > 0) {
    std::lock_guard<std::mutex> lock(g_lock);
    Programs()[name] = pid;
  }
  return pid;
}

pid_t PtzProgramPid(const std::string& name) {
  std::lock_guard<std::mutex> lock(g_lock);
  auto it = Programs().find(name);
  return it == Programs().end() ? -1 : it->second;
}

int PtzStopProgram(const std::string& name, int graceMs) {
  pid_t pid;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    auto it = Programs().find(name);
    if (it == Programs().end()) return -1;
    pid = it->second;
    // The entry is removed before the signal, so a concurrent stop of the same name returns -1
    // instead of signalling twice.
    Programs().erase(it);
  }
  kill(pid, SIGTERM);
  // Polls every 10 ms: a graceMs of 1000 allows about 100 checks before SIGKILL. The final waitpid
  // reaps the child so it does not linger as a zombie.
  for (int waited = 0; waited < graceMs; waited += 10) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return 0;
    struct timespec ts = {0, 10 * 1000 * 1000};
    nanosleep(&ts, nullptr);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return 0;
}

void PtzStopAllPrograms() {
  std::vector<std::string> names;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    // Names are copied first because PtzStopProgram takes g_lock itself.
    for (auto& p : Programs()) names.push_back(p.first);
  }
  for (auto& n : names) PtzStopProgram(n, 500);
}

void PtzCloseRunner() {
  {
    std::lock_guard<std::mutex> start(g_startLock);
    g_closed.store(true);
  }
  PtzStopAllPrograms();
}
