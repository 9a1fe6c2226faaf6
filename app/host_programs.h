// Host equivalents of the commands with which ptzd manages hxlink, for the
// command runner: "killall <name>" stops only a program that ptzd itself
// started (by its recorded pid), "date >> <file>" appends the date to a file
// under the root, and "hxlink" starts the sender next to ptzd and records it;
// so does the NDI start script "/mnt/app/ndi.sh", which starts the sender on
// the device.
#pragma once
#include <string>

void RegisterHostPrograms();
// Path of the hxlink program that "hxlink" starts.  Default: $PTZ_HXLINK,
// else the hxlink beside ptzd; an empty $PTZ_HXLINK starts no sender (a test
// plays hxlink's end of the queue and the ring itself).
void SetHxlinkProgramPath(const std::string& path);
// Starts hxlink (stopping a running one first); its pid, -1 on failure or
// when no sender is to be started.
int StartHxlinkProgram();
