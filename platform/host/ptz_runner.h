// The one runner for shell commands.  Everything the camera would hand to
// system() or popen() comes here.  On the host each command's exact text is
// appended as one line to $PTZ_ROOT/sim/commands.log; only commands with a
// registered safe host equivalent have any effect, the rest are logged and
// reported as done.  The runner never reboots the host, kills by name, loads
// modules, changes the host name or sets the host clock.
#pragma once
#include <sys/types.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// Exit status of ptzd after a "reboot": tools/run restarts the camera on it.
constexpr int kPtzRebootExitStatus = 100;

// A host equivalent: gets the command text split into words; returns the
// command's exit status and may fill what the command prints.
using PtzCommandHandler =
    std::function<int(const std::vector<std::string>& words, std::string* output)>;

// system(): returns a wait status like system() does (exit status << 8).
int PtzSystem(const char* command);
// popen()/pclose(): reading gives the host equivalent's output (empty for an
// unknown command).  Writing mode returns a sink that discards the data.
FILE* PtzPopen(const char* command, const char* mode);
int PtzPclose(FILE* stream);

// Registers the host equivalent of a program, keyed by its name (the last
// component of the command's first word, so "/mnt/app/hxlink" and "hxlink"
// are one).  A later registration replaces an earlier one.
void PtzRunnerSetHandler(const std::string& program, PtzCommandHandler handler);
void PtzRunnerClearHandler(const std::string& program);

// What "reboot" does: by default ptzd flushes its output and exits with
// kPtzRebootExitStatus.  The application may install an orderly shutdown.
void PtzSetRebootHandler(std::function<void()> handler);

// Splits a command text into words (single and double quotes, backslash),
// and strips a trailing '&'.
std::vector<std::string> PtzSplitCommand(const std::string& command, bool* background);

// Child programs that the camera itself starts (hxlink, tunnels ...): started
// and stopped by the pid recorded here, never by name.  A started program has
// the ordinary signal dispositions and an empty signal mask, and gets SIGKILL
// when the process that started it ends, however it ends.  -1 when the
// program cannot be started or the runner is closed.
pid_t PtzStartProgram(const std::string& name, const std::vector<std::string>& argv);
// Sends SIGTERM (then SIGKILL after graceMs) to the recorded pid and reaps it.
int PtzStopProgram(const std::string& name, int graceMs = 1000);
pid_t PtzProgramPid(const std::string& name);
// Stops every program started through the runner.
void PtzStopAllPrograms();
// Process exit: stops every program started through the runner and closes
// it; after that no command is run or logged and no program is started.
void PtzCloseRunner();
