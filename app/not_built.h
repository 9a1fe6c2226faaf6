// Entry points of subsystems that are not in this build yet say so on
// standard output, once per entry point, and return.
#pragma once

// Prints "<entry>: <subsystem> not built yet" the first time it is called
// for that entry point; returns 1 the first time, 0 afterwards.
int NotBuiltYet(const char* entry, const char* subsystem);
