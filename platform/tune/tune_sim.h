// Inspection of the image-tuning stand-in, for tests and for a person
// looking at a running camera.  Every call is journalled as one line
// "<call> <pipe> <arguments>" (getters add " -> <result>") in memory and in
// $PTZ_ROOT/sim/log/tune.log.
#pragma once
#include <string>
#include <vector>

// Lens positions run from 0 to these limits, moving at a fixed rate.
constexpr int kTuneZoomMax = 16384;
constexpr int kTuneFocusMax = 4096;
constexpr int kTuneLensUnitsPerSecond = 8192;

// Journal lines since the last TuneSimClear().
std::vector<std::string> TuneSimLines();
void TuneSimClear();
// Makes the named call return code (instead of doing its work); count < 0
// means every call.
void TuneSimInjectFailure(const std::string& call, int code, int count = -1);
// Forgets every pipe's state, injected failure and journal line.
void TuneSimReset();
// The value a setter made take effect on a pipe (-1 when never set).
int TuneSimCommitted(int pipe, const std::string& setter);
// Whether a pipe has setter values waiting for WVD_UpdateParam.
bool TuneSimPending(int pipe);
// A pipe's zoom position now (0..kTuneZoomMax, moving while the lens
// travels), without a journal line: the picture source reads it per frame.
int TuneSimZoom(int pipe);
