// The inside of the media platform stand-in, for its own modules (VI, VPSS,
// VO, regions, the encoder, the ISP library) and for tests: the call trace
// and failure injection, frame buffers, and the bind graph along which
// frames travel.
//
// A frame is produced by a source (VI channel, VPSS channel), wrapped in an
// MppFrame that keeps its buffer alive, and sent along every binding of the
// source with MppSendFrame().  Each destination module registers one
// MppModule; its OnFrame() gets the frame on the producer's thread and must
// not block: take a reference (the shared pointer) and return.  The buffer
// goes back to its pool when the last reference is dropped.
#pragma once
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/mpp/mpp_sys.h"
#include "platform/mpp/mpp_types.h"

// ---- call trace and failure injection -------------------------------------

// One traced platform call.  The constructor checks for an injected failure;
// Done() writes the trace line "<call> <arguments> -> <result>" and returns
// the result.  A null format makes the call quiet: it can fail by injection
// but writes no line (per-frame calls).
class MppCallTrace {
 public:
  MppCallTrace(const char* call, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
  // The injected error code for this call, 0 when none.
  int32_t Injected() const { return injected_; }
  int32_t Done(int32_t rc);
  // Appends to the arguments after construction (values known later).
  void Add(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

 private:
  const char* call_;
  bool quiet_;
  int32_t injected_;
  std::string args_;
};

// Free-form trace line (events of the stand-in that are not calls).
void MppTraceEvent(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Lines written since the last MppTraceClear(), without their time prefix.
std::vector<std::string> MppTraceLines();
void MppTraceClear();
// Makes the named call fail with the code; count < 0 means every call.
void MppInjectFailure(const std::string& call, int32_t code, int count = -1);
void MppClearFailures();
// How many calls of call have failed so far by MppInjectFailure (a test
// waits for it to know a producer has reached its failure).
uint64_t MppInjectedFailures(const std::string& call);
// The file $PTZ_ROOT/sim/inject/mpp is looked at again at most every 100 ms;
// this makes the next call read it at once (a test that just wrote it).
void MppInjectFileChanged();

// ---- timed waits ------------------------------------------------------------

// Waits on cv until pred holds or the steady-clock deadline passes; returns
// pred().  Each wait is a short one on a system-clock time point (a plain
// timed wait, which every threading tool understands), recomputed from the
// steady clock, so a jump of the wall clock cannot stretch the sleep.
template <typename Pred>
bool MppWaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                  std::chrono::steady_clock::time_point deadline, Pred pred) {
  while (!pred()) {
    auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return pred();
    auto slice = std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(50));
    cv.wait_until(lock, std::chrono::system_clock::now() +
                            std::chrono::duration_cast<std::chrono::system_clock::duration>(slice));
  }
  return true;
}
template <typename Rep, typename Period, typename Pred>
bool MppWaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                std::chrono::duration<Rep, Period> timeout, Pred pred) {
  return MppWaitUntil(cv, lock, std::chrono::steady_clock::now() + timeout, pred);
}

// ---- physical memory -------------------------------------------------------

// A block of media memory with a simulated physical address.
class MppBuffer {
 public:
  virtual ~MppBuffer() = default;
  virtual uint32_t PhyAddr() const = 0;
  virtual uint8_t* Data() const = 0;
  virtual uint32_t Size() const = 0;
  virtual uint32_t PoolId() const = 0;
};
using MppBufferRef = std::shared_ptr<MppBuffer>;

// The bytes at a simulated physical address (media memory, pool blocks,
// register pages), size bytes of them inside one region; null otherwise.
uint8_t* MppResolvePhys(uint32_t phyAddr, uint32_t size);

// A buffer from the common video-buffer pools (the smallest pool whose
// blocks hold size bytes); null when the pools are not initialised or every
// fitting block is in use.
MppBufferRef MppTakeCommonBuffer(uint32_t size);

// ---- frames ------------------------------------------------------------------

struct MppFrame {
  MppVideoFrameInfo info;  // the public record; its addresses point into buffer
  MppBufferRef buffer;     // keeps the pixels alive
};
using MppFramePtr = std::shared_ptr<MppFrame>;

// Line alignment of new frames (HI_MPI_SYS_SetConf, default 16).
uint32_t MppAlignWidth();
// A new frame of width x height in format 23 (NV21) or 22 from the common
// pools, its planes laid out one after the other; null when no block is free.
MppFramePtr MppNewFrame(uint32_t width, uint32_t height, int32_t pixelFormat = MPP_PIXEL_YUV_SP420);
// Copies the rectangle crop of src into dst, scaling to dst's size (the
// mean of each source box at a whole ratio, bilinear otherwise:
// ptzcodec::ScalePlaneArea).  Both format 23.
void MppScaleFrame(const MppVideoFrame& src, const MppRect& crop, MppVideoFrame* dst);
// A new frame of width x height (made even) from the common pools holding
// the rectangle of `in` scaled, with in's time stamps, private data and
// module; null when no block is free.
MppFramePtr MppScaledFrame(const MppFramePtr& in, const MppRect& rect, uint32_t width, uint32_t height);
// Microsecond time stamp on the platform's base.
uint64_t MppNowPts();

// ---- modules and the bind graph ---------------------------------------------

class MppModule {
 public:
  virtual ~MppModule() = default;
  // A frame bound to dst (a channel of this module).  Must not block.
  virtual void OnFrame(const MppChn& /*dst*/, const MppFramePtr& /*frame*/) {}
  // HI_MPI_SYS_Exit: stop threads and forget every object of the module.
  virtual void OnSystemExit() {}
  // The picture size dst takes from the next frame sent to it, so that the
  // sender makes each size once for every destination that takes it (an
  // encoder channel: its picture size).  False: dst takes frames as they
  // come, or drops the next one.  Must not block.
  virtual bool PictureSize(const MppChn& /*dst*/, MppSize* /*size*/) { return false; }
};

// Registers the module that receives frames bound to destinations of modId
// and that HI_MPI_SYS_Exit resets.  The module must outlive the process's
// use of the platform (a static object).
void MppRegisterModule(int32_t modId, MppModule* module);
// Sends a frame along every binding whose source is src.  A destination
// that asks for another picture size (MppModule::PictureSize, even sizes,
// format 23) gets the frame scaled to it; each size is made once per call
// and shared by the destinations that ask for it.  When no block is free
// the destination gets the frame as it is.
void MppSendFrame(const MppChn& src, const MppFramePtr& frame);
// The bindings whose source is src.
std::vector<MppChn> MppBoundDestinations(const MppChn& src);
// Whether HI_MPI_SYS_Init has run (and no exit since).
bool MppSystemReady();

// ---- links to the other stand-ins -----------------------------------------

// Set by the ISP library: whether the ISP of a pipe is running, and its
// frame rate (public attributes).
using MppIspQuery = bool (*)(int pipe, float* frameRate);
void MppSetIspQuery(MppIspQuery query);
bool MppIspRunning(int pipe, float* frameRate);

// Defined by the /dev/hi_mipi stand-in: the input interface word of the
// attributes last set on a receiver device (1 sub-LVDS, 0 MIPI ...), -1 when
// the receiver has none.
extern "C" int PtzMipiReceiverInterface(int device);
// The whole 118-word attribute block last set on a receiver device: 0, or -1
// when none was set.
extern "C" int PtzMipiReceiverBlock(int device, uint32_t* words);
