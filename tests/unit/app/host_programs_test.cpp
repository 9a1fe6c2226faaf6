// Host equivalents of the hxlink restart command.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

#include "app/host_programs.h"
#include "app/main_thread.h"
#include "app/ndi_link.h"
#include "platform/host/ptz_runner.h"
#include "test_root.h"

namespace {

// The fixture registers the host handlers for the restart and start commands and writes an
// executable shell script that lives 30 s as the sender. TearDown stops every started program and
// drops the handlers, so nothing carries into the next test.
class HostProgramsTest : public RootedTest {
 protected:
  void SetUp() override {
    RegisterHostPrograms();
    // A stand-in sender that lives until it is stopped.
    script_ = root_.File("/fake_hxlink");
    std::ofstream(script_) << "#!/bin/sh\nexec sleep 30\n";
    // The runner executes the script directly, so it needs the execute bits.
    chmod(script_.c_str(), 0755);
    SetHxlinkProgramPath(script_);
  }
  void TearDown() override {
    PtzStopAllPrograms();
    for (const char* p : {"killall", "date", "hxlink", "ndi.sh"}) PtzRunnerClearHandler(p);
    // A PTZ_HXLINK value left from one test would otherwise choose the sender for the next.
    unsetenv("PTZ_HXLINK");
  }
  // kill with signal 0 only tests whether the process exists. The pid > 0 guard comes first
  // because kill(0, 0) and kill(-1, 0) address groups of processes, not one process.
  static bool Alive(pid_t pid) { return pid > 0 && kill(pid, 0) == 0; }
  std::string script_;
};

TEST_F(HostProgramsTest, RestartCommandReplacesTheSenderByPid) {
  // The decoy runs sleep with argv[0] set to "hxlink", so a kill by name would hit it. _exit(127)
  // ends the child if the exec fails.
  pid_t other = fork();  // a process of the same name that ptzd did not start
  if (other == 0) {
    execl("/bin/sleep", "hxlink", "30", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(StartHxlinkProgram(), 0);
  pid_t first = PtzProgramPid("hxlink");
  ASSERT_TRUE(Alive(first));

  EXPECT_EQ(PtzSystem(kHxlinkRestartCommand), 0);
  pid_t second = PtzProgramPid("hxlink");
  EXPECT_GT(second, 0);
  EXPECT_NE(second, first);
  EXPECT_FALSE(Alive(first)) << "the old sender was stopped and reaped";
  EXPECT_TRUE(Alive(second));
  EXPECT_TRUE(Alive(other)) << "nothing is killed by name";

  std::string times = root_.Read("/var/reset_ndi_time");
  // The count of newlines checks that a single restart appended exactly one timestamp line.
  EXPECT_EQ(std::count(times.begin(), times.end(), '\n'), 1) << times;
  // The restart command is the only line in the command log.
  EXPECT_EQ(root_.Read("/sim/commands.log"), std::string(kHxlinkRestartCommand) + "\n");

  kill(other, SIGKILL);
  waitpid(other, nullptr, 0);
}

TEST_F(HostProgramsTest, NdiStartScriptStartsTheSenderNamedByTheEnvironment) {
  const struct {
    const char* name;
    std::string env;  // PTZ_HXLINK
    bool started;
  } cases[] = {
      {"a program named", script_, true},
      {"empty: a test plays the sender", "", false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    PtzStopAllPrograms();
    // Clearing the path makes the start command consult PTZ_HXLINK again on each case.
    SetHxlinkProgramPath("");  // chosen again from the environment
    setenv("PTZ_HXLINK", c.env.c_str(), 1);
    PtzSystem(kNdiStartCommand);
    pid_t pid = PtzProgramPid("hxlink");
    // With an empty PTZ_HXLINK no sender starts, and the restart that follows also leaves none
    // running.
    EXPECT_EQ(Alive(pid), c.started);
    // The watchdog's restart replaces that same sender.
    PtzSystem(kHxlinkRestartCommand);
    EXPECT_EQ(Alive(PtzProgramPid("hxlink")), c.started);
    if (c.started) {
      EXPECT_NE(PtzProgramPid("hxlink"), pid);
      EXPECT_FALSE(Alive(pid));
    }
  }
}

TEST_F(HostProgramsTest, CommandsStayInsideTheRootAndTheirOwnPrograms) {
  // killall of a name ptzd did not start exits 1. Redirects that climb out of the root with ".."
  // or use a relative path exit 1, and an absolute path under the root succeeds.
  const struct {
    const char* command;
    int status;  // exit status as system() reports it
  } cases[] = {
      {"killall sshd", 1},
      {"killall -9", 0},
      {"date >> /var/../../escape", 1},
      {"date >> relative.txt", 1},
      {"date >> /var/log_ok", 0},
  };
  for (auto& c : cases) {
    // PtzSystem returns a wait status like system(), so WEXITSTATUS extracts the exit code.
    EXPECT_EQ(WEXITSTATUS(PtzSystem(c.command)), c.status) << c.command;
  }
  // The target one level above the root must not have been created by the refused redirect.
  EXPECT_NE(access((root_.Path() + "/../escape").c_str(), F_OK), 0);
  EXPECT_EQ(access(root_.File("/var/log_ok").c_str(), F_OK), 0);
}

}  // namespace
