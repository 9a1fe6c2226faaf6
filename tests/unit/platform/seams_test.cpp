/*
 * Exercises the host layer that lets the camera code run on a development machine: paths rooted
 * under a test folder, a command runner that logs every command and acts on a few, simulated
 * device nodes with journals and injected failures, writes that replace a file through a temporary
 * and a rename, a clock kept as an offset from host time, a claim on the root, started programs,
 * thread CPU placement and host-name recording. RootedTest gives each test its own root, and many
 * checks read the files the layer leaves under /sim there. Tests that need a process to end or
 * crash fork a child and judge its exit status from the parent.
 */
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/host/ptz_clock.h"
#include "platform/host/ptz_devio.h"
#include "platform/host/ptz_durable.h"
#include "platform/host/ptz_hostname.h"
#include "platform/host/ptz_root.h"
#include "platform/host/ptz_runner.h"
#include "platform/host/ptz_thread.h"
#include "test_root.h"

using Seams = RootedTest;

TEST_F(Seams, DevicePathsResolveUnderTheRoot) {
  // Absolute paths get the root prefixed; relative ones pass unchanged.
  EXPECT_EQ(PtzPath("/mnt/app/QneCaParamFile"), root_.Path() + "/mnt/app/QneCaParamFile");
  EXPECT_EQ(PtzPath("relative/file"), "relative/file");
  // A path that is already rooted is not rooted twice.
  EXPECT_EQ(PtzPath(PtzPath("/var/snap.jpg")), root_.Path() + "/var/snap.jpg");
  EXPECT_NE(PtzFtok("/mnt/app", 'a'), -1);
}

// With PTZ_ROOT unset and the root reloaded, paths are left as given.
TEST(SeamsNoRoot, UnsetRootIsTheDeviceLayout) {
  unsetenv("PTZ_ROOT");
  PtzRootReload();
  EXPECT_EQ(PtzPath("/mnt/app/x"), "/mnt/app/x");
}

TEST_F(Seams, CommandsAreLoggedAndOnlySafeOnesTakeEffect) {
  bool rebooted = false;
  // The handler replaces the default reboot, which would end this process.
  PtzSetRebootHandler([&] { rebooted = true; });
  // touch and rm act on files under the root, as the access checks show.
  EXPECT_EQ(PtzSystem("touch /var/marker"), 0);
  EXPECT_EQ(access(root_.File("/var/marker").c_str(), F_OK), 0);
  EXPECT_EQ(PtzSystem("rm -f /var/marker"), 0);
  EXPECT_NE(access(root_.File("/var/marker").c_str(), F_OK), 0);
  EXPECT_EQ(PtzSystem("killall -9 hxlink"), 0);  // unknown: logged, not run
  EXPECT_EQ(PtzSystem("reboot"), 0);
  EXPECT_TRUE(rebooted);
  // Cleared so the handler, which refers to this test's local, is not left registered.
  PtzSetRebootHandler(nullptr);
  // Every command is logged in the order given, whether run or not.
  EXPECT_EQ(root_.Read("/sim/commands.log"),
            "touch /var/marker\nrm -f /var/marker\nkillall -9 hxlink\nreboot\n");
}

TEST_F(Seams, MarkerCommandsStayInsideTheRoot) {
  // A path that climbs out of the root with .. is refused, and nothing appears beside the root.
  EXPECT_NE(PtzSystem("touch /var/../../escape"), 0);
  EXPECT_NE(access((root_.Path() + "/../escape").c_str(), F_OK), 0);
}

TEST_F(Seams, DefaultRebootEndsWithTheRebootStatus) {
  // Forked because the default reboot ends the calling process with kPtzRebootExitStatus; _exit(0)
  // is reached only if PtzSystem returns.
  pid_t pid = fork();
  if (pid == 0) {
    PtzSystem("reboot");
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kPtzRebootExitStatus);
}

TEST_F(Seams, PopenGivesTheHostEquivalentsOutput) {
  // The handler gets the command split into words, here {"uname", "-r"}, and what it puts in out
  // becomes the stream PtzPopen returns.
  PtzRunnerSetHandler("uname", [](const std::vector<std::string>& w, std::string* out) {
    *out = "Linux " + (w.size() > 1 ? w[1] : std::string()) + "\n";
    return 0;
  });
  FILE* f = PtzPopen("uname -r", "r");
  ASSERT_NE(f, nullptr);
  char buf[64] = {};
  ASSERT_NE(fgets(buf, sizeof buf, f), nullptr);
  EXPECT_STREQ(buf, "Linux -r\n");
  PtzPclose(f);
  // Removed so the handler does not stay registered for uname after this test.
  PtzRunnerClearHandler("uname");
}

TEST(SplitCommand, QuotesAndBackground) {
  bool bg = false;
  // Single quotes keep the space, a backslash keeps the inner double quote, and the trailing & is
  // no word but sets bg: three words.
  auto w = PtzSplitCommand("/ipc/stunnel '/var/a b.conf' \"x\\\"y\" &", &bg);
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(w[1], "/var/a b.conf");
  EXPECT_EQ(w[2], "x\"y");
  EXPECT_TRUE(bg);
  // An & joined to the last word is split off too.
  w = PtzSplitCommand("/ipc/qelt&", &bg);
  EXPECT_EQ(w[0], "/ipc/qelt");
  EXPECT_TRUE(bg);
}

class JournalDevice : public SimDevice {
 public:
  JournalDevice() : SimDevice("testdev") {}
  // Answers every ioctl with 42 in arg and writes the five bytes of "ready", without its
  // terminator, to h.peer, the device's end of the descriptor pair, which makes the application's
  // descriptor readable.
  int OnIoctl(SimHandle& h, unsigned long request, void* arg) override {
    Journal("ioctl %#lx", request);
    *static_cast<int*>(arg) = 42;
    const char msg[] = "ready";
    return write(h.peer, msg, sizeof msg - 1) > 0 ? 0 : -1;
  }
};

TEST_F(Seams, SimulatedDeviceJournalsAndFailsOnRequest) {
  auto dev = std::make_shared<JournalDevice>();
  PtzSimRegister("/dev/testdev", dev);
  int fd = PtzDevOpen("/dev/testdev", O_RDWR);
  ASSERT_GE(fd, 0);
  int value = 0;
  EXPECT_EQ(PtzDevIoctl(fd, 0x1234, &value), 0);
  EXPECT_EQ(value, 42);
  // The device made its descriptor readable: poll works on it unchanged.
  struct pollfd p = {fd, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 1000), 1);
  char buf[8] = {};
  EXPECT_EQ(PtzDevRead(fd, buf, sizeof buf), 5);

  // The injected EIO hits the next matching ioctl only, as the count is 1.
  dev->InjectFailure("ioctl:0x1234", EIO, 1);
  EXPECT_EQ(PtzDevIoctl(fd, 0x1234, &value), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(PtzDevIoctl(fd, 0x1234, &value), 0);  // count used up

  root_.Write("/sim/inject/testdev", "read 5\n");  // EIO from outside the process
  // The file under /sim/inject makes the next read fail with EIO.
  EXPECT_EQ(PtzDevRead(fd, buf, sizeof buf), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(PtzDevClose(fd), 0);
  PtzSimUnregister("/dev/testdev");

  // The device journal at /sim/<name>.log records the open, the close and the injected failure.
  std::string log = root_.Read("/sim/testdev.log");
  EXPECT_NE(log.find("open /dev/testdev"), std::string::npos);
  EXPECT_NE(log.find("ioctl:0x1234 -> failed errno=5 (injected)"), std::string::npos);
  EXPECT_NE(log.find("close fd"), std::string::npos);
}

TEST_F(Seams, AbsentDeviceFailsLikeAMissingNode) {
  EXPECT_EQ(PtzDevOpen("/dev/nonexistent", O_RDWR), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(Seams, RegisterDeviceRoundTrip) {
  // A value written with one request reads back with the other when the first word is the same.
  int fd = PtzDevOpen("/dev/hi_reg", O_RDWR);
  ASSERT_GE(fd, 0);
  uint32_t req[4] = {0x12040000, 4, 0xdeadbeef, 0};
  ASSERT_EQ(PtzDevIoctl(fd, 0x40105202, req), 0);
  uint32_t rd[4] = {0x12040000, 4, 0, 0};
  ASSERT_EQ(PtzDevIoctl(fd, 0x40105201, rd), 0);
  EXPECT_EQ(rd[2], 0xdeadbeefu);
  PtzDevClose(fd);
}

TEST_F(Seams, RtcKeepsItsDateInTheRoot) {
  int fd = PtzDevOpen("/dev/hi_rtc", O_RDWR);
  ASSERT_GE(fd, 0);
  int32_t set[7] = {2031, 5, 17, 10, 20, 30, 0};
  // A date set is read back field by field; a second field of 13 is refused with -1.
  ASSERT_EQ(PtzDevIoctl(fd, 0x401c700a, set), 0);
  int32_t got[7] = {};
  ASSERT_EQ(PtzDevIoctl(fd, 0x801c7009, got), 0);
  EXPECT_EQ(got[0], 2031);
  EXPECT_EQ(got[1], 5);
  EXPECT_EQ(got[2], 17);
  EXPECT_EQ(got[3], 10);
  int32_t bad[7] = {2031, 13, 1, 0, 0, 0, 0};
  EXPECT_EQ(PtzDevIoctl(fd, 0x401c700a, bad), -1);
  PtzDevClose(fd);
}

// The IR device hands out whole 12-byte records: a write that holds no
// whole record is dropped whole, the cut-off tail of a longer one too, and
// the records after them are read in step.
TEST_F(Seams, IrDeviceHandsOutWholeRecords) {
  // The application's end is opened first; the test then feeds bytes through the FIFO at the
  // root's /dev/Hi_IR, with a nonblocking write end.
  int fd = PtzDevOpen("/dev/Hi_IR", O_RDONLY);
  ASSERT_GE(fd, 0);
  auto write_fifo = [&](const std::vector<uint8_t>& bytes) {
    int w = open(root_.File("/dev/Hi_IR").c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(w, 0);
    ASSERT_EQ(write(w, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(w);
  };
  auto wait_journal = [&](const std::string& text) {
    // Polls the journal every 10 ms for up to 20 seconds.
    for (int i = 0; i < 2000 && root_.Read("/sim/hi_ir.log").find(text) == std::string::npos; ++i) usleep(10000);
    return root_.Read("/sim/hi_ir.log").find(text) != std::string::npos;
  };
  // Five bytes hold no record and are dropped whole.
  write_fifo({1, 2, 3, 4, 5});
  ASSERT_TRUE(wait_journal("dropped 5 bytes"));
  // 31 bytes: two 12-byte records and a 7-byte tail; the reader gets the 24 bytes unchanged and
  // the 7 are dropped.
  std::vector<uint8_t> records(2 * 12 + 7);
  for (size_t i = 0; i < records.size(); ++i) records[i] = static_cast<uint8_t>(0x10 + i);
  write_fifo(records);
  pollfd p = {fd, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 20000), 1);
  uint8_t got[64];
  ASSERT_EQ(PtzDevRead(fd, got, sizeof got), 24);
  EXPECT_EQ(std::vector<uint8_t>(got, got + 24), std::vector<uint8_t>(records.begin(), records.begin() + 24));
  EXPECT_TRUE(wait_journal("dropped 7 bytes"));
  EXPECT_EQ(PtzDevClose(fd), 0);
}

// A reader that does not read loses records, never parts of them: the
// device's end of the descriptor gets a small send buffer, so that sends
// fall short, and a backlog goes at once.  What the reader then finds is
// whole records in their order, and the journal counts every record as
// passed on or dropped, as it really went.
TEST_F(Seams, IrDeviceJournalsWhatAReaderThatDoesNotReadLost) {
  // The test opens the device itself with its own socket pair, so it can shrink the send buffer of
  // the device's end before OnOpen.
  std::shared_ptr<SimDevice> dev = PtzSimFind("/dev/Hi_IR");
  ASSERT_TRUE(dev);
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  const int small = 3000;
  ASSERT_EQ(setsockopt(sv[1], SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
  SimHandle h;
  h.fd = sv[0];
  h.peer = sv[1];
  ASSERT_EQ(dev->OnOpen(h), 0);
  // 1000 records of three words {1, sequence, 0}: 12,000 bytes, far more than the 3000 bytes asked
  // for as send buffer.
  constexpr uint32_t kWritten = 1000;
  std::vector<uint32_t> words;
  for (uint32_t i = 0; i < kWritten; ++i) words.insert(words.end(), {1, i, 0});
  int w = open(root_.File("/dev/Hi_IR").c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(w, 0);
  const ssize_t bytes = static_cast<ssize_t>(words.size() * sizeof(uint32_t));
  ASSERT_EQ(write(w, words.data(), static_cast<size_t>(bytes)), bytes);
  close(w);
  // The journal's count of records passed on and dropped reaches the backlog.
  // ("<stamp> records <n>", "<stamp> dropped <n> records: ...").
  auto counted = [&](const std::string& what) {
    std::istringstream lines(root_.Read("/sim/hi_ir.log"));
    long total = 0;
    for (std::string line; std::getline(lines, line);) {
      // unit defaults to "records", so a line "<stamp> records <n>" without a third word still
      // counts; a dropped line counts only if its unit starts with "records".
      char word[16] = "", unit[16] = "records";
      long n = 0;
      if (sscanf(line.c_str(), "%*s %15s %ld %15s", word, &n, unit) >= 2 && word == what &&
          std::string(unit).rfind("records", 0) == 0) {
        total += n;
      }
    }
    return total;
  };
  // Waits up to 60 seconds for the journal to account for every record written.
  for (int i = 0; i < 6000 && counted("records") + counted("dropped") < kWritten; ++i) usleep(10000);
  ASSERT_EQ(counted("records") + counted("dropped"), kWritten) << root_.Read("/sim/hi_ir.log");
  EXPECT_GT(counted("dropped"), 0) << "the small buffer held the whole backlog";
  std::vector<uint32_t> got(words.size());
  // Whatever arrived is read without blocking; it must be whole records, as many as the journal
  // says were passed on.
  const ssize_t n = recv(h.fd, got.data(), got.size() * sizeof(uint32_t), MSG_DONTWAIT);
  ASSERT_GT(n, 0);
  ASSERT_EQ(n % 12, 0);
  EXPECT_EQ(n / 12, counted("records"));
  for (ssize_t r = 0; r < n / 12; ++r) {
    EXPECT_EQ(got[3 * r], 1u) << r;
    EXPECT_EQ(got[3 * r + 2], 0u) << r;
    if (r > 0) {
      // got[3 * r - 2] is the previous record's sequence word: order is kept, while gaps from
      // drops are allowed.
      EXPECT_GT(got[3 * r + 1], got[3 * r - 2]) << r;
    }
  }
  dev->OnClose(h);
  close(sv[0]);
  close(sv[1]);
}

// One camera per root: while a process holds the root, a claim names it;
// once it has ended (here killed, as a crashed camera ends) the root is free.
TEST_F(Seams, RootIsClaimedByOneLiveProcessAtATime) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t holder = fork();
  if (holder == 0) {
    // The holder claims the root, reports through the pipe, then waits in pause until it is
    // killed.
    const char held = PtzClaimRoot() == 0 ? 'y' : 'n';
    (void)!write(ready[1], &held, 1);
    pause();
    _exit(0);
  }
  // The write end is closed in the parent so read sees end of file, rather than blocking, if the
  // child dies without writing.
  close(ready[1]);
  char held = 0;
  ASSERT_EQ(read(ready[0], &held, 1), 1);
  close(ready[0]);
  EXPECT_EQ(held, 'y');
  testing::internal::CaptureStdout();
  // A second claim returns the holder's pid and prints who holds the root.
  const pid_t found = PtzClaimRoot();
  const std::string said = testing::internal::GetCapturedStdout();
  EXPECT_EQ(found, holder);
  EXPECT_NE(said.find("a camera already runs in " + root_.Path() + " (pid " + std::to_string(holder) + ")"),
            std::string::npos)
      << said;
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  // Once the holder is killed and reaped, the claim succeeds.
  EXPECT_EQ(PtzClaimRoot(), 0);
}

TEST(Clock, SettingTheTimeMovesOnlyTheOffset) {
  time_t hostBefore = time(nullptr);
  // A year ahead of host time.
  struct timeval tv = {hostBefore + 86400 * 365, 0};
  ASSERT_EQ(PtzSetTimeOfDay(&tv), 0);
  EXPECT_NEAR(static_cast<double>(PtzTime()), static_cast<double>(tv.tv_sec), 2.0);
  // Only PtzTime moves; the host clock stays within 2 seconds of where it was.
  EXPECT_NEAR(static_cast<double>(time(nullptr)), static_cast<double>(hostBefore), 2.0);
  struct timeval back = {time(nullptr), 0};
  PtzSetTimeOfDay(&back);
  // Setting the time back to host time brings the offset under 2 seconds, that is 2,000,000
  // microseconds.
  EXPECT_LT(std::llabs(PtzWallOffsetMicros()), 2000000);
}

TEST_F(Seams, DurableWriteSurvivesACrashBeforeRename) {
  std::string path = root_.File("/mnt/app/settings");
  ASSERT_EQ(PtzDurableWrite(path, "old contents"), 0);
  pid_t pid = fork();
  if (pid == 0) {
    // The child dies with status 9 inside the hook, before the rename.
    PtzDurableSetBeforeRenameHook([](const std::string&) { _exit(9); });
    PtzDurableWrite(path, "new contents that never land");
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 9);
  // The target still holds the old contents, and the next write replaces it.
  EXPECT_EQ(root_.Read("/mnt/app/settings"), "old contents");
  ASSERT_EQ(PtzDurableWrite(path, "new contents"), 0);
  EXPECT_EQ(root_.Read("/mnt/app/settings"), "new contents");
}

TEST_F(Seams, DurableWriteSweepsTheTemporariesOfInterruptedWrites) {
  std::string path = root_.File("/mnt/app/settings");
  pid_t pid = fork();
  if (pid == 0) {
    PtzDurableSetBeforeRenameHook([](const std::string&) { _exit(9); });
    PtzDurableWrite(path, "lost at power failure");
    _exit(0);
  }
  waitpid(pid, nullptr, 0);
  // Of these names only a temporary of this file with six characters after .tmp is swept; a bare
  // .tmp, one with seven characters, another file's temporary and unrelated files stay.
  const struct {
    const char* name;
    bool stays;
  } files[] = {
      {"settings.tmpA1b2C3", false},  // an earlier interrupted write of the file
      {"settings.tmp", true},         // not one of the helper's temporaries
      {"settings.tmpA1b2C3x", true},
      {"settings2.tmpA1b2C3", true},  // another file's
      {"presets", true},
  };
  for (auto& f : files) root_.Write(std::string("/mnt/app/") + f.name, "x");
  // A write of the same file still under way keeps its temporary.
  PtzDurableFile running(path);
  // running was opened before the write below, so its temporary belongs to a write still under way
  // when the sweep runs.
  ASSERT_TRUE(running.Ok());
  fputs("running", running.File());

  ASSERT_EQ(PtzDurableWrite(path, "new contents"), 0);
  std::set<std::string> left;
  for (auto& e : std::filesystem::directory_iterator(root_.File("/mnt/app"))) left.insert(e.path().filename());
  std::set<std::string> want = {"settings"};
  for (auto& f : files) {
    if (f.stays) want.insert(f.name);
  }
  // Besides the target and the kept names only one temporary remains, so the interrupted child's
  // temporary was swept as well.
  EXPECT_EQ(left.size(), want.size() + 1) << "the running write's temporary";
  for (auto& name : want) EXPECT_EQ(left.count(name), 1u) << name;
  // The running write commits after the other one, and its contents win.
  EXPECT_EQ(running.Commit(), 0);
  EXPECT_EQ(root_.Read("/mnt/app/settings"), "running");
}

// A death test's child builds its fixture's root again and ends without
// removing it: that root is made inside the parent's, which takes it along.
TEST_F(Seams, TestRootOfADeathTestChildIsMadeInsideTheParents) {
  // The child's TestRoot path, printed to stderr, must start with the parent's root followed by
  // /ptzunit-.
  EXPECT_EXIT(
      {
        TestRoot child;
        fprintf(stderr, "%s\n", child.Path().c_str());
        _exit(0);
      },
      ::testing::ExitedWithCode(0), root_.Path() + "/ptzunit-");
  std::vector<std::string> inside;
  for (auto& e : std::filesystem::directory_iterator(root_.Path())) {
    if (e.path().filename().string().rfind("ptzunit-", 0) == 0) inside.push_back(e.path().filename());
  }
  // The child's folder is left inside the parent root, to be removed along with it.
  EXPECT_EQ(1u, inside.size());
}

// The fuzz targets' hook: the write lands whole, without any fsync.
TEST_F(Seams, DurableWriteWithoutSyncStillReplacesTheFile) {
  const std::string path = root_.File("/mnt/app/settings");
  // Syncs are counted for the whole process, so the test compares counts before and after each
  // write.
  long syncs = PtzDurableSyncs();
  ASSERT_EQ(PtzDurableWrite(path, "synced"), 0);
  EXPECT_GE(PtzDurableSyncs(), syncs + 2);  // the data and the folder
  PtzDurableSetSync(false);
  syncs = PtzDurableSyncs();
  int rc = PtzDurableWrite(path, "not synced");
  // Sync is switched back on before the ASSERT, so a failing write cannot leave it off for later
  // tests.
  PtzDurableSetSync(true);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(syncs, PtzDurableSyncs());
  EXPECT_EQ(root_.Read("/mnt/app/settings"), "not synced");
}

// Dead or a zombie waiting for its reaper.
bool Ended(pid_t pid) {
  // No readable stat line means the process is gone; the state letter sits two characters after
  // the last ')', searched from the end since the name in parentheses may itself contain one.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return true;
  size_t paren = text.rfind(')');
  return paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] == 'Z';
}

TEST_F(Seams, StartedProgramsDieWithTheProcessNotWithTheThreadThatStartedThem) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t starter = fork();
  if (starter == 0) {
    pid_t pid = -1;
    // The thread that starts the program is joined at once, so it has ended before the 200 ms
    // check.
    std::thread([&pid] { pid = PtzStartProgram("probe", {"/bin/sleep", "30"}); }).join();
    usleep(200 * 1000);
    // The pid and whether the program was still alive go back to the parent through the pipe.
    int32_t report[2] = {pid, Ended(pid) ? 0 : 1};
    ssize_t n = write(fds[1], report, sizeof report);
    _exit(n == sizeof report ? 0 : 1);  // ends without stopping its programs
  }
  close(fds[1]);
  int32_t report[2] = {-1, 0};
  ASSERT_EQ(read(fds[0], report, sizeof report), static_cast<ssize_t>(sizeof report));
  close(fds[0]);
  waitpid(starter, nullptr, 0);
  ASSERT_GT(report[0], 0);
  EXPECT_EQ(report[1], 1) << "alive after the starting thread ended";
  bool ended = false;
  // Waits up to 5 seconds for the program to end after its starter exited; if it did not, it is
  // killed so no sleep is left running.
  for (int i = 0; i < 500 && !ended; ++i) {
    ended = Ended(report[0]);
    if (!ended) usleep(10 * 1000);
  }
  EXPECT_TRUE(ended) << "outlived the process that started it";
  if (!ended) kill(report[0], SIGKILL);
}

TEST_F(Seams, ClosedRunnerRunsAndStartsNothing) {
  pid_t child = fork();
  if (child == 0) {
    // With the runner closed, PtzSystem neither runs nor logs the command and PtzStartProgram
    // returns -1; the exit code carries that result to the parent.
    PtzCloseRunner();
    PtzSystem("touch /mnt/app/after");
    _exit(PtzStartProgram("probe", {"/bin/sleep", "30"}) == -1 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a program was started";
  EXPECT_FALSE(std::filesystem::exists(root_.File("/mnt/app/after")));
  EXPECT_EQ(root_.Read("/sim/commands.log"), "");
}

TEST_F(Seams, DurableWriteFailsWithoutTouchingTheTarget) {
  EXPECT_EQ(PtzDurableWrite(root_.File("/no/such/folder/file"), "x"), -1);
  // A null path fails too.
  EXPECT_EQ(PtzDurableWrite(static_cast<const char*>(nullptr), "x", size_t{1}), -1);
}

// Marks that the thread body ran.
static void* SetFlag(void* arg) {
  *static_cast<int*>(arg) = 1;
  return nullptr;
}

TEST(Threads, RealTimePriorityFallsBackWhenRefused) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // Explicit SCHED_FIFO at priority 97; where that is refused, PtzCreateThread still has to start
  // the thread, which the flag proves.
  pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
  pthread_attr_setschedpolicy(&attr, SCHED_FIFO);
  struct sched_param sp = {};
  sp.sched_priority = 97;
  pthread_attr_setschedparam(&attr, &sp);
  int flag = 0;
  pthread_t t;
  ASSERT_EQ(PtzCreateThread(&t, &attr, SetFlag, &flag), 0);
  pthread_join(t, nullptr);
  EXPECT_EQ(flag, 1);
  pthread_attr_destroy(&attr);
}

// The stand-in's codec threads: created off the creator's pin, on the
// host's other CPUs, and put back there when they move themselves.
TEST(Threads, CodecThreadsRunOffThePinnedCpu) {
  const cpu_set_t host = PtzHostCpus();
  if (CPU_COUNT(&host) < 2) GTEST_SKIP() << "one CPU: nothing to move the threads to";
  // The pin is the lowest-numbered host CPU.
  int pin = 0;
  while (!CPU_ISSET(pin, &host)) ++pin;
  auto cpusOf = [](pid_t tid) {
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(tid, sizeof set, &set);
    return set;
  };
  std::thread creator([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(pin, &one);
    // The creator pins itself to one CPU before any thread is made.
    ASSERT_EQ(0, pthread_setaffinity_np(pthread_self(), sizeof one, &one));
    std::atomic<pid_t> tid{0};
    std::atomic<bool> wander{false}, done{false}, release{false};
    std::thread codec;
    PtzThreadCpus made;
    {
      PtzOffPinThreads offPin;
      // Cpus counts the host CPUs left for new threads: all but the pinned one.
      EXPECT_EQ(CPU_COUNT(&host) - 1, offPin.Cpus());
      codec = std::thread([&] {
        // The codec thread reports its tid, then waits for wander before moving itself.
        tid = static_cast<pid_t>(syscall(SYS_gettid));
        while (!wander.load()) usleep(100);
        // As x265's threads do: every CPU, and a lower priority.
        sched_setaffinity(0, sizeof host, &host);
        EXPECT_EQ(0, setpriority(PRIO_PROCESS, 0, getpriority(PRIO_PROCESS, 0) + 1));
        done = true;
        while (!release.load()) usleep(100);  // alive until it has been looked at
      });
      while (tid.load() == 0) usleep(100);
      // Taken inside the scope while the codec thread exists, so it lists the one thread made
      // there.
      made = offPin.NewThreads();
    }
    EXPECT_EQ(std::vector<pid_t>{tid.load()}, made.threads);
    cpu_set_t others;
    // host XOR one is every host CPU except pin, since pin is one of them.
    CPU_XOR(&others, &host, &one);
    const cpu_set_t inherited = cpusOf(tid);
    EXPECT_TRUE(CPU_EQUAL(&others, &inherited));
    const cpu_set_t mine = cpusOf(0);
    EXPECT_TRUE(CPU_EQUAL(&one, &mine)) << "the creator keeps its pin";
    wander = true;
    while (!done.load()) usleep(100);
    // Keep puts the recorded thread back on the other CPUs after it moved itself onto all of them.
    made.Keep();
    const cpu_set_t kept = cpusOf(tid);
    EXPECT_TRUE(CPU_EQUAL(&others, &kept));
    // The codec thread stays alive until its CPUs were read, so the tid still names it.
    release = true;
    codec.join();
  });
  creator.join();
}

TEST_F(Seams, HostNameIsRecordedUpToTheSystemLimit) {
  // 64 characters are accepted and 65 refused with EINVAL, leaving the last recorded name; shell
  // characters are recorded as given.
  const std::string longest(64, 'h');
  struct {
    std::string name;
    int result;
    std::string recorded;
  } cases[] = {
      {"camera-7", 0, "camera-7\n"},
      {longest.substr(0, 63), 0, longest.substr(0, 63) + "\n"},
      {longest, 0, longest + "\n"},
      {longest + "x", -1, longest + "\n"},  // refused: the last name stays
      {"it's me; reboot", 0, "it's me; reboot\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    errno = 0;
    EXPECT_EQ(PtzSetHostName(c.name.c_str(), c.name.size()), c.result);
    if (c.result != 0) {
      EXPECT_EQ(errno, EINVAL);
    }
    // Each accepted name is recorded in /sim/hostname followed by a newline.
    EXPECT_EQ(root_.Read("/sim/hostname"), c.recorded);
  }
  EXPECT_TRUE(root_.Read("/sim/commands.log").empty());  // no shell involved
}
