// Device-side paths on the host: every absolute path of the device's file
// system (/mnt/app, /usr, /var, /ipc, /dev, /sys, /sdcard ...) resolves under
// the folder named by PTZ_ROOT.  Unset, the root is "/" (the device's own
// layout) and paths pass through unchanged.
#pragma once
#include <sys/types.h>
#include <string>

// The root folder, without a trailing '/' ("" when the root is "/").
const std::string& PtzRootDir();
// Re-reads PTZ_ROOT (tests that change it at run time).
void PtzRootReload();
// A device-side path as a host path.  Relative paths are returned as given.
std::string PtzPath(const char* devicePath);
std::string PtzPath(const std::string& devicePath);
// ftok() of a device-side path.
key_t PtzFtok(const char* devicePath, int projId);
// Host path of the simulator's own folder ($PTZ_ROOT/sim), created on demand.
std::string PtzSimDir();
// One camera per root: claims the root for this process until it ends,
// however it ends (a record lock on $PTZ_ROOT/sim/ptzd.lock, which nothing
// else in the process opens).  0 when this process holds the root (or the
// root is the device's own "/", which has one camera anyway, or the lock
// cannot be had, which a line says); otherwise the pid of the live process
// that holds it (-1 when that is out of this process's sight), after a line
// on standard output that names it.
pid_t PtzClaimRoot();
