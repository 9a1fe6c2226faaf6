// Inspection and control of the tracking-library stand-in, for tests and for
// a person driving a running camera.
//
// Journal: every call into the library is one line of
// $PTZ_ROOT/sim/alg.log ("<call> <arguments>[ -> <result>]").  Pictures show
// their size, strides and one checksum; stream packets are counted per
// stream (a line at the first packet and every 100th), and a packet that
// the library sent out itself ("stream" below) and gets back is told
// ("... own packet back").  The journal is capped at $PTZ_ALG_LOG_MAX bytes
// (default 64 MiB, 0: no cap): past it the older part moves to alg.log.1.
//
// Settings: $PTZ_ROOT/sim/alg.conf, read by AlgorithmInit and
// AlgSetEtcParam, lines
//   variant <n>                  the device type AlgorithmInit answers
//   winA <enable> <x> <y> <w> <h> <out w> <out h>
//   winB <enable> <x> <y> <w> <h> <out w> <out h>
// Without them the variant is the device type given at start-up and both
// windows are enabled at 448x224 from the top-left corner.
//
// Control: the library's own thread reads lines from the FIFO
// $PTZ_ROOT/sim/alg.ctl (made at start-up) and calls the camera's callbacks
// with them, journalling what they answer ("ctl <line> => <output>"):
//   ptz <kind> <preset> <pan> <tilt> <zoom> <pan speed> <tilt speed> <zoom speed>
//   osd <count> [<class> <x> <y> <w> <h>]...   (up to eight boxes)
//   info <kind> [<hex byte>]...
//   mcu <hex byte>...                          (a request with its reply)
//   tomcu <hex byte>...                        (raw bytes for the control port)
//   stream <stream> <file> [<fps>]             (an Annex-B H.264 file, frame by frame)
//   packet <hex byte>...                       (one stream packet, header included)
#pragma once
#include <string>
#include <vector>

// Runs one control line on the caller's thread; what it answered.
std::string AlgSimExecute(const std::string& line);
// Journal lines of $PTZ_ROOT/sim/alg.log.
std::vector<std::string> AlgSimLines();
// Pictures given to AlgorithWork ("AlgorithWork") or AlgWork ("AlgWork") on
// a channel since the last reset.
long AlgSimWorkCount(const std::string& call, int chn);
// Stream packets given to AlgSendStream, by the stream byte of their header.
long AlgSimStreamCount(int stream);
// Stops the control thread and forgets the callbacks and counters.
void AlgSimReset();
