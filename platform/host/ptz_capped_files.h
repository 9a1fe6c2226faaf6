// Capped files of the stand-ins: files that grow for as long as a stand-in
// runs (a call journal with a line per picture, a stream's dump) keep to a
// cap in bytes, so a camera left running cannot fill the disk.  When the
// next piece would take a file past the cap, the file and its companions
// (the files that describe the same stream) move to their ".1" names,
// replacing older ones, and the file starts again from nothing.  A piece
// larger than the cap still goes whole into a file of its own.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The cap that $variable sets (a whole number of bytes, 0 for no cap);
// byDefault when it is unset or not a number.
uint64_t PtzFileCap(const char* variable, uint64_t byDefault);

// Before `len` more bytes are appended to files[0] (host paths): when
// files[0] holds bytes already and `len` more would take it past cap (0: no
// cap), files[0] and the others move to their ".1" names.  The caller
// serialises the appends to its files.
void PtzCappedFilesMakeRoom(const std::vector<std::string>& files, size_t len, uint64_t cap);
