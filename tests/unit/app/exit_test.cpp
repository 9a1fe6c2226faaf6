// The exit handling of ptzd, each case in a child process: exit signals and
// "reboot" end the process through the teardown on the exit thread, and the
// programs ptzd starts do not inherit its blocked signals.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "app/startup.h"
#include "platform/host/ptz_runner.h"
#include "test_root.h"

namespace {

struct Child {
  pid_t pid = -1;
  int out = -1;  // the child's standard output
};

// Runs body in a child whose standard output comes back through a pipe.
template <typename F>
Child Spawn(F body) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  Child c;
  fflush(nullptr);  // nothing of the parent's buffered output goes to the child's pipe
  c.pid = fork();
  if (c.pid == 0) {
    close(fds[0]);
    dup2(fds[1], 1);
    body();
    _exit(3);
  }
  close(fds[1]);
  c.out = fds[0];
  return c;
}

std::string ReadLine(int fd) {
  std::string line;
  char ch;
  while (read(fd, &ch, 1) == 1 && ch != '\n') line += ch;
  return line;
}

int Finish(Child& c, std::string* rest) {
  char buf[4096];
  ssize_t n;
  while ((n = read(c.out, buf, sizeof buf)) > 0) rest->append(buf, static_cast<size_t>(n));
  close(c.out);
  int status = 0;
  waitpid(c.pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

using ExitTest = RootedTest;

TEST_F(ExitTest, ExitSignalsAndRebootEndThroughTheTeardown) {
  struct Case {
    const char* name;
    int signal;  // 0: "reboot" from the main thread
    int status;
  };
  const Case cases[] = {
      {"SIGTERM", SIGTERM, 0}, {"SIGINT", SIGINT, 0}, {"SIGQUIT", SIGQUIT, 0},
      {"SIGALRM", SIGALRM, 0}, {"reboot", 0, kPtzRebootExitStatus},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Child child = Spawn([&] {
      CAppContext* ctx = new CAppContext();
      if (InitExitHandling(ctx) != 0) _exit(4);
      printf("ready\n");
      fflush(stdout);
      if (c.signal == 0) PtzSystem("reboot");
      for (int i = 0; i < 500; ++i) usleep(10000);  // the exit thread ends the process
    });
    ASSERT_EQ(ReadLine(child.out), "ready");
    if (c.signal != 0) kill(child.pid, c.signal);
    std::string out;
    EXPECT_EQ(Finish(child, &out), c.status);
    EXPECT_NE(out.find("kvell_now >>>>>>>>>>>>> <Handler>:("), std::string::npos) << out;
    // ExitUi's place in the teardown is checked on the running camera
    // (test_ptzd_startup): here no camera application runs.
  }
}

TEST_F(ExitTest, StartedProgramsGetTheOrdinarySignalMask) {
  Child child = Spawn([] {
    CAppContext* ctx = new CAppContext();
    InitExitHandling(ctx);
    pid_t pid = PtzStartProgram("probe", {"/bin/sleep", "30"});
    std::string blocked;
    for (int i = 0; i < 200; ++i) {
      std::ifstream cmd("/proc/" + std::to_string(pid) + "/cmdline");
      std::string text;
      std::getline(cmd, text);
      if (text.rfind("/bin/sleep", 0) == 0) break;
      usleep(5000);
    }
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("SigBlk:", 0) == 0) blocked = line;
    }
    printf("%s\n", blocked.c_str());
    fflush(stdout);
    PtzStopProgram("probe", 100);
    _exit(0);
  });
  std::string line = ReadLine(child.out);
  std::string rest;
  EXPECT_EQ(Finish(child, &rest), 0);
  EXPECT_EQ(line, "SigBlk:\t0000000000000000");
}

}  // namespace
