// The image-tuning stand-in: per-pipe state keyed by word 0 of the record.
// Setters record pending values that WVD_UpdateParam commits; getters read
// the committed state.  Zoom and focus move towards their targets at a fixed
// rate, so a position read while the lens travels changes with time.  One
// lock serialises every call: callers on several threads do not.
#include <sys/stat.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/host/ptz_root.h"
#include "platform/tune/tune_api.h"
#include "platform/tune/tune_sim.h"

namespace {

using Clock = std::chrono::steady_clock;

// Pipe numbers outside 0..kPipes-1 have no state: pipe() returns null and calls return -1.
constexpr int kPipes = 2;
const char kVersion[] = "V1.0.0";
const char kBuild[] = "B20260101";

// Gains and matrix the one-push white balance "measures".
constexpr int kOnePushGain[3] = {0x1A0, 0x100, 0x1C0};  // red, green, blue
constexpr uint16_t kOnePushCcm[WVD_CCM_SIZE] = {0x1C0, 0xFFA0, 0xFFA0, 0xFFC0, 0x180, 0xFFC0, 0xFFE0, 0xFF80, 0x1A0};

// A lens axis moving from pos towards target since since.
struct Axis {
  // Positions are doubles so travel of less than one unit between readings accumulates; readers
  // see the truncated int.
  double pos = 0;
  double target = 0;
  Clock::time_point since = Clock::now();

  // Advances pos by elapsed seconds times kTuneLensUnitsPerSecond, never past target, then
  // restarts the interval; with pos 10, target 30 and a step of 40 the axis lands on 30, not 50.
  int Now(Clock::time_point now) {
    double step = std::chrono::duration<double>(now - since).count() * kTuneLensUnitsPerSecond;
    if (target > pos) pos = std::min(target, pos + step);
    if (target < pos) pos = std::max(target, pos - step);
    since = now;
    return static_cast<int>(pos);
  }
  // Brings pos up to date first, so travel before this moment counts towards the old target; the
  // new target is clamped to 0..max.
  void MoveTo(double where, double max, Clock::time_point now) {
    Now(now);
    target = std::max(0.0, std::min(max, where));
  }
  void Stop(Clock::time_point now) {
    Now(now);
    target = pos;  // stands where it is, not at the whole unit below
  }
  // Judged after advancing, so an axis that reached its target since the last reading reports that
  // it stands.
  bool Moving(Clock::time_point now) {
    Now(now);
    return pos != target;
  }
};

struct Pipe {
  std::map<std::string, std::vector<int>> pending;  // setter -> its values, in call order
  // pending holds only the last values per setter; this list holds each setter once, at the place
  // of its first call.
  std::vector<std::string> pendingOrder;
  // Filled by WVD_UpdateParam for setters with exactly one value; read by TuneSimCommitted.
  std::map<std::string, int> committed;  // one-value setters
  uint16_t ccm[WVD_CCM_SIZE] = {0x100, 0, 0, 0, 0x100, 0, 0, 0, 0x100};
  // WVD_GetOPCCM returns a pointer into this copy, so the caller's view changes on the next
  // WVD_GetOPCCM or a reset, not on WVD_SetOPCCM.
  uint16_t ccmOut[WVD_CCM_SIZE] = {};  // what WVD_GetOPCCM hands out
  int gain[3] = {0x100, 0x100, 0x100};
  Axis zoom, focus;
  // Set by Morvant_ISP_Module_Init; Morvant_ISP_Module_Run fails until then.
  bool inited = false;
  bool running = false;
};

// An injected result for one call name: a count above zero is the number of calls that fail; zero
// or below fails every call until reset.
struct Failure {
  int code;
  int count;
};

struct State {
  std::mutex lock;
  Pipe pipes[kPipes];
  // The journal of calls, one line each, in the order their Calls ended.
  std::vector<std::string> lines;
  std::map<std::string, Failure> failures;
};

State& S() {
  static State* s = new State;  // used by every thread until the process ends
  return *s;
}

// Opens, appends and closes for each line; a mkdir error such as an existing directory is ignored,
// and a log that cannot open drops the line.
void AppendLog(const std::string& line) {
  std::string dir = PtzSimDir() + "/log";
  mkdir(dir.c_str(), 0755);
  FILE* f = fopen((dir + "/tune.log").c_str(), "a");
  if (f == nullptr) return;
  fprintf(f, "%s\n", line.c_str());
  fclose(f);
}

// One call under the lock: journals it, looks up its pipe and an injected
// failure.  Done() appends the result of getters.
class Call {
 public:
  // guard_ is declared first, so the lock is taken before any other member is built and released
  // only after the destructor body journals the line.
  Call(const char* name, IspModuleAttr* attr, const char* fmt = nullptr, ...) __attribute__((format(printf, 4, 5)))
      : guard_(S().lock), name_(name) {
    // A null attr gives pipe -1, so pipe() is null; the call is still journaled and can still
    // carry an injected failure.
    pipeNo_ = attr ? static_cast<int>(attr->u32Word[0]) : -1;
    line_ = std::string(name) + " " + std::to_string(pipeNo_);
    if (fmt != nullptr) {
      char buf[160];
      va_list ap;
      va_start(ap, fmt);
      vsnprintf(buf, sizeof buf, fmt, ap);
      va_end(ap);
      line_ += " ";
      line_ += buf;
    }
    auto it = S().failures.find(name);
    if (it != S().failures.end()) {
      injected_ = it->second.code;
      // Example: count 2 makes the next two calls fail, then the entry is gone.
      if (it->second.count > 0 && --it->second.count == 0) S().failures.erase(it);
    }
  }
  // Runs while the lock is still held, so the journal order matches the call order.
  ~Call() {
    S().lines.push_back(line_);
    AppendLog(line_);
  }
  Pipe* pipe() { return (pipeNo_ >= 0 && pipeNo_ < kPipes) ? &S().pipes[pipeNo_] : nullptr; }
  int injected() const { return injected_; }
  // Tags the journal line; setters return without it, so their lines show only the arguments.
  int Result(int rc) {
    line_ += " -> " + std::to_string(rc);
    if (injected_ != 0) line_ += " (injected)";
    return rc;
  }

 private:
  std::lock_guard<std::mutex> guard_;
  std::string name_;
  std::string line_;
  int pipeNo_;
  int injected_ = 0;
};

// A setter called twice before an update keeps its first place in the order with its latest
// values.
void Record(Pipe* p, const char* name, std::vector<int> values) {
  if (!p->pending.count(name)) p->pendingOrder.push_back(name);
  p->pending[name] = std::move(values);
}

// The injected code is checked before the pipe, so it is returned even for a null attr.
int Setter(const char* name, IspModuleAttr* attr, int value) {
  Call c(name, attr, "%d", value);
  if (c.injected()) return c.injected();
  Pipe* p = c.pipe();
  if (p == nullptr) return -1;
  Record(p, name, {value});
  return 0;
}

int Setter2(const char* name, IspModuleAttr* attr, int a, int b) {
  Call c(name, attr, "%d %d", a, b);
  if (c.injected()) return c.injected();
  Pipe* p = c.pipe();
  if (p == nullptr) return -1;
  Record(p, name, {a, b});
  return 0;
}

// The lens and white-balance effects of a committed setter.
void Apply(Pipe* p, const std::string& name, const std::vector<int>& v, Clock::time_point now) {
  // TELE runs to max, WIDE to 0, and any other direction stops the axis where it is; the speed in
  // v[1] is not used.
  auto act = [&](Axis& axis, double max) {
    if (v[0] == WVD_ACT_TELE) {
      axis.MoveTo(max, max, now);
    } else if (v[0] == WVD_ACT_WIDE) {
      axis.MoveTo(0, max, now);
    } else {
      axis.Stop(now);
    }
  };
  if (name == "WVD_SetZoomAct") {
    act(p->zoom, kTuneZoomMax);
  } else if (name == "WVD_SetFocusAct") {
    act(p->focus, kTuneFocusMax);
  } else if (name == "WVD_SetZoomPos") {
    p->zoom.MoveTo(v[0], kTuneZoomMax, now);
  } else if (name == "WVD_SetFocusPos") {
    p->focus.MoveTo(v[0], kTuneFocusMax, now);
  } else if (name == "WVD_SetZoomFocusPos") {
    // Values are zoom, speed, focus, so focus is v[2].
    p->zoom.MoveTo(v[0], kTuneZoomMax, now);
    p->focus.MoveTo(v[2], kTuneFocusMax, now);
  } else if (name == "WVD_SetOPRGain") {
    // Only the low 16 bits are kept: 0x12345 becomes 0x2345.
    p->gain[0] = v[0] & 0xFFFF;
  } else if (name == "WVD_SetOPGGain") {
    p->gain[1] = v[0] & 0xFFFF;
  } else if (name == "WVD_SetOPBGain") {
    p->gain[2] = v[0] & 0xFFFF;
  } else if (name == "WVD_SetOPCCM") {
    for (int i = 0; i < WVD_CCM_SIZE; ++i) p->ccm[i] = static_cast<uint16_t>(v[i]);
  } else if (name == "WVD_SetOnePushAWB" && v[0] != 0) {
    for (int i = 0; i < 3; ++i) p->gain[i] = kOnePushGain[i];
    memcpy(p->ccm, kOnePushCcm, sizeof p->ccm);
  }
  // Two- and three-value setters such as WVD_SetZoomAct are never committed here.
  if (v.size() == 1) p->committed[name] = v[0];
}

// A reading of one lens axis of the call's pipe: where it stands now, or
// 1 while it travels and 0 when it stands.
int ReadLens(Call& c, Axis Pipe::*axis, bool moving) {
  if (c.injected()) return c.Result(c.injected());
  Pipe* p = c.pipe();
  if (p == nullptr) return c.Result(-1);
  // Reading is not passive: Now or Moving advances the axis to the current time.
  Axis& a = p->*axis;
  Clock::time_point now = Clock::now();
  return c.Result(moving ? (a.Moving(now) ? 1 : 0) : a.Now(now));
}

}  // namespace

// A copy taken under the lock, so callers may read it while calls continue.
std::vector<std::string> TuneSimLines() {
  std::lock_guard<std::mutex> g(S().lock);
  return S().lines;
}

// Clears the journal only; pending values, lens state and injected failures remain.
void TuneSimClear() {
  std::lock_guard<std::mutex> g(S().lock);
  S().lines.clear();
}

void TuneSimInjectFailure(const std::string& call, int code, int count) {
  std::lock_guard<std::mutex> g(S().lock);
  // Replaces any earlier failure for the same call name.
  S().failures[call] = {code, count};
}

void TuneSimReset() {
  std::lock_guard<std::mutex> g(S().lock);
  // Fresh pipes: pending and committed values, gains, matrices and lens positions return to their
  // start values, and each axis's interval restarts now.
  for (Pipe& p : S().pipes) p = Pipe();
  S().lines.clear();
  S().failures.clear();
}

int TuneSimCommitted(int pipe, const std::string& setter) {
  std::lock_guard<std::mutex> g(S().lock);
  if (pipe < 0 || pipe >= kPipes) return -1;
  auto it = S().pipes[pipe].committed.find(setter);
  // -1 for a pipe out of range or a setter never committed on it.
  return it == S().pipes[pipe].committed.end() ? -1 : it->second;
}

bool TuneSimPending(int pipe) {
  std::lock_guard<std::mutex> g(S().lock);
  // True while setters on that pipe wait for WVD_UpdateParam.
  return pipe >= 0 && pipe < kPipes && !S().pipes[pipe].pending.empty();
}

extern "C" {

int WVD_SetRemoveCur(IspModuleAttr* attr, int value) { return Setter("WVD_SetRemoveCur", attr, value); }

int Morvant_ISP_Module_Init(IspModuleAttr* attr) {
  // Journals words 1 to 4 and 74 of the record, or zeros when attr is null.
  Call c("Morvant_ISP_Module_Init", attr, "%u %u %u %u %u", attr ? attr->u32Word[1] : 0, attr ? attr->u32Word[2] : 0,
         attr ? attr->u32Word[3] : 0, attr ? attr->u32Word[4] : 0, attr ? attr->u32Word[74] : 0);
  if (c.injected()) return c.Result(c.injected());
  Pipe* p = c.pipe();
  if (p == nullptr) return c.Result(-1);
  p->inited = true;
  return c.Result(0);
}

int Morvant_ISP_Module_Run(IspModuleAttr* attr) {
  Call c("Morvant_ISP_Module_Run", attr);
  if (c.injected()) return c.Result(c.injected());
  Pipe* p = c.pipe();
  // Run before Init fails with -1 and leaves the pipe not running.
  if (p == nullptr || !p->inited) return c.Result(-1);
  p->running = true;
  return c.Result(0);
}

int WVD_SetBWImgFlag(IspModuleAttr* attr, int value) { return Setter("WVD_SetBWImgFlag", attr, value); }
int WVD_SetKernelIn(IspModuleAttr* attr, int value) { return Setter("WVD_SetKernelIn", attr, value); }

int WVD_GetISPVersion(IspModuleAttr* attr, void* record) {
  Call c("WVD_GetISPVersion", attr);
  if (c.injected()) return c.Result(c.injected());
  if (c.pipe() == nullptr || record == nullptr) return c.Result(-1);
  auto* out = static_cast<char*>(record);
  // The record must hold WVD_ISP_VERSION_SIZE bytes: the version at its start, cut to fit before
  // WVD_ISP_BUILD_OFFSET, the build at that offset, the rest zero.
  memset(out, 0, WVD_ISP_VERSION_SIZE);
  snprintf(out, WVD_ISP_BUILD_OFFSET, "%s", kVersion);
  snprintf(out + WVD_ISP_BUILD_OFFSET, WVD_ISP_VERSION_SIZE - WVD_ISP_BUILD_OFFSET, "%s", kBuild);
  return c.Result(0);
}

// #name makes the journal line and the pending key the function's own name, which Apply compares
// against.
#define TUNE_SETTER(name) \
  int name(IspModuleAttr* attr, int value) { return Setter(#name, attr, value); }
TUNE_SETTER(WVD_SetSharpness)
TUNE_SETTER(WVD_SetBrightness)
TUNE_SETTER(WVD_SetContrast)
TUNE_SETTER(WVD_SetSaturation)
TUNE_SETTER(WVD_SetHue)
TUNE_SETTER(WVD_Set2DNR)
TUNE_SETTER(WVD_Set3DNR)
TUNE_SETTER(WVD_SetDrc)
TUNE_SETTER(WVD_SetAeMode)
TUNE_SETTER(WVD_SetGain)
TUNE_SETTER(WVD_SetShutter)
TUNE_SETTER(WVD_SetIris)
TUNE_SETTER(WVD_SetBrightPri)
TUNE_SETTER(WVD_SetExpCompSwi)
TUNE_SETTER(WVD_SetExpComp)
TUNE_SETTER(WVD_SetBackLight)
TUNE_SETTER(WVD_SetAntiFlicker)
TUNE_SETTER(WVD_SetWbMode)
TUNE_SETTER(WVD_SetManualRGain)
TUNE_SETTER(WVD_SetManualBGain)
TUNE_SETTER(WVD_SetOnePushAWB)
TUNE_SETTER(WVD_SetOPRGain)
TUNE_SETTER(WVD_SetOPGGain)
TUNE_SETTER(WVD_SetOPBGain)
TUNE_SETTER(WVD_SetRGain)
TUNE_SETTER(WVD_SetGGain)
TUNE_SETTER(WVD_SetBGain)
TUNE_SETTER(WVD_SetFocusMode)
TUNE_SETTER(WVD_SetAFRange)
TUNE_SETTER(WVD_SetDigitalZoomMode)
TUNE_SETTER(WVD_SetDigitalZoomTimes)
TUNE_SETTER(WVD_SetGamma)
TUNE_SETTER(WVD_SetAFExpMin)
TUNE_SETTER(WVD_SetCradleState)
TUNE_SETTER(WVD_SetFocusPos)
TUNE_SETTER(WVD_SetOPTFocus)
#undef TUNE_SETTER

int WVD_SetOPCCM(IspModuleAttr* attr, const uint16_t* ccm) {
  // Copied before the Call so the journal shows the matrix; a null ccm journals nine zeros and
  // returns -1 unless a failure is injected.
  std::vector<int> v(WVD_CCM_SIZE, 0);
  for (int i = 0; ccm != nullptr && i < WVD_CCM_SIZE; ++i) v[i] = ccm[i];
  Call c("WVD_SetOPCCM", attr, "%d %d %d %d %d %d %d %d %d", v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
  if (c.injected()) return c.injected();
  Pipe* p = c.pipe();
  if (p == nullptr || ccm == nullptr) return -1;
  Record(p, "WVD_SetOPCCM", v);
  return 0;
}

int WVD_SetZoomAct(IspModuleAttr* attr, int dir, int speed) { return Setter2("WVD_SetZoomAct", attr, dir, speed); }
int WVD_SetFocusAct(IspModuleAttr* attr, int dir, int speed) { return Setter2("WVD_SetFocusAct", attr, dir, speed); }
int WVD_SetCorrectionState(IspModuleAttr* attr, int kind, int on) {
  return Setter2("WVD_SetCorrectionState", attr, kind, on);
}
int WVD_SetZoomPos(IspModuleAttr* attr, int position, int speed) {
  return Setter2("WVD_SetZoomPos", attr, position, speed);
}

int WVD_SetZoomFocusPos(IspModuleAttr* attr, int zoom, int speed, int focus) {
  Call c("WVD_SetZoomFocusPos", attr, "%d %d %d", zoom, speed, focus);
  if (c.injected()) return c.injected();
  Pipe* p = c.pipe();
  if (p == nullptr) return -1;
  Record(p, "WVD_SetZoomFocusPos", {zoom, speed, focus});
  return 0;
}

int WVD_UpdateParam(IspModuleAttr* attr) {
  Call c("WVD_UpdateParam", attr);
  if (c.injected()) return c.injected();
  Pipe* p = c.pipe();
  if (p == nullptr) return -1;
  // One instant for every effect of this update, so lens moves committed together start from the
  // same time.
  Clock::time_point now = Clock::now();
  // Applied in first-call order, so later entries override earlier ones that touch the same state.
  for (const std::string& name : p->pendingOrder) Apply(p, name, p->pending[name], now);
  p->pending.clear();
  p->pendingOrder.clear();
  return 0;
}

int WVD_GetOPRGain(IspModuleAttr* attr) {
  Call c("WVD_GetOPRGain", attr);
  if (c.injected()) return c.Result(c.injected());
  // Gains change only when WVD_UpdateParam commits a setter, not when the setter is called.
  return c.Result(c.pipe() ? c.pipe()->gain[0] : -1);
}

int WVD_GetOPGGain(IspModuleAttr* attr) {
  Call c("WVD_GetOPGGain", attr);
  if (c.injected()) return c.Result(c.injected());
  return c.Result(c.pipe() ? c.pipe()->gain[1] : -1);
}

int WVD_GetOPBGain(IspModuleAttr* attr) {
  Call c("WVD_GetOPBGain", attr);
  if (c.injected()) return c.Result(c.injected());
  return c.Result(c.pipe() ? c.pipe()->gain[2] : -1);
}

int WVD_GetZoomPos(IspModuleAttr* attr, int scale) {
  // scale is only journaled; the result is the raw position.
  Call c("WVD_GetZoomPos", attr, "%d", scale);
  return ReadLens(c, &Pipe::zoom, false);
}

int WVD_GetFocusPos(IspModuleAttr* attr) {
  Call c("WVD_GetFocusPos", attr);
  return ReadLens(c, &Pipe::focus, false);
}

int WVD_GetZoomMoving(IspModuleAttr* attr) {
  Call c("WVD_GetZoomMoving", attr);
  return ReadLens(c, &Pipe::zoom, true);
}

int WVD_GetFocusMoving(IspModuleAttr* attr) {
  Call c("WVD_GetFocusMoving", attr);
  return ReadLens(c, &Pipe::focus, true);
}

const uint16_t* WVD_GetOPCCM(IspModuleAttr* attr) {
  Call c("WVD_GetOPCCM", attr);
  Pipe* p = c.pipe();
  // An injected failure shows only as null: the code is not returned and the journal line carries
  // no result.
  if (c.injected() || p == nullptr) return nullptr;
  memcpy(p->ccmOut, p->ccm, sizeof p->ccmOut);
  return p->ccmOut;
}

}  // extern "C"

int TuneSimZoom(int pipe) {
  // A bad pipe reads as 0, checked before the lock; the reading advances the zoom axis as the
  // getters do.
  if (pipe < 0 || pipe >= kPipes) return 0;
  std::lock_guard<std::mutex> lock(S().lock);
  return S().pipes[pipe].zoom.Now(Clock::now());
}
