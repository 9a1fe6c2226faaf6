// Host equivalents of the commands with which ptzd manages hxlink, for the
// command runner: "killall <name>" stops only a program that ptzd itself
// started (by its recorded pid), "date >> <file>" appends the date to a file
// under the root, and "hxlink" starts the sender next to ptzd and records it.
#pragma once
#include <string>

void RegisterHostPrograms();
// Path of the hxlink program that "hxlink" starts (default: beside ptzd).
void SetHxlinkProgramPath(const std::string& path);
// Starts hxlink (stopping a running one first); its pid, -1 on failure.
int StartHxlinkProgram();
