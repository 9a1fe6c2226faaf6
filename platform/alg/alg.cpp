// The tracking-library stand-in: it keeps the camera's callbacks, answers
// start-up with the configured variant and crop windows, journals every call
// (alg_sim.h) and lets a test or a person call the callbacks through a FIFO,
// on a thread of its own as the maker's library does.  It detects nothing.
// The camera's threads call it concurrently: one lock guards its state, and
// no callback is called with that lock held.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/alg/alg_api.h"
#include "platform/alg/alg_sim.h"
#include "platform/host/ptz_capped_files.h"
#include "platform/host/ptz_clock.h"
#include "platform/host/ptz_root.h"

namespace {

constexpr int kStreamLogEvery = 100;
// Length of the frame header that SendPacket builds and AlgSendStream skips: byte 0 is 'Q', byte 1
// the stream, byte 2 the key flag, byte 3 stays zero, and bytes 4 to 11 hold the wall-clock time
// in microseconds, low byte first.
constexpr int kFrameHeaderLen = 12;
// Enabled, at the top-left corner, 448x224 both cut and output; ReadConfig falls back to it for a
// window the settings file does not give in full.
constexpr AlgFrameWindow kDefaultWindow = {1, 0, 0, 448, 224, 448, 224};

// A copy of what the last start-up handed in; meeting selects the Ex forms of the PTZ and OSD
// callbacks, and type is what AlgorithmInit answers when the settings file names no variant.
struct Callbacks {
  bool meeting = false;
  int type = 0;
  AlgPtzControlFn ptz = nullptr;
  AlgPtzControlExFn ptzEx = nullptr;
  AlgOsdRectFn osd = nullptr;
  AlgOsdRectExFn osdEx = nullptr;
  AlgByteSinkFn toMcu = nullptr;
  AlgByteSinkFn toLib = nullptr;
  AlgInfoFn info = nullptr;
  AlgStreamOutFn stream = nullptr;
  AlgMcuRequestFn request = nullptr;
};

// The control thread: reads the FIFO, stops when its wake pipe is written.
struct Driver {
  std::thread thread;
  int wake[2] = {-1, -1};
};

struct State {
  std::mutex lock;  // everything below
  Callbacks cb;
  // Pictures counted per (entry point name, channel), read back by AlgSimWorkCount.
  std::map<std::pair<std::string, int>, long> work;
  // Packets counted per stream byte of their header, read back by AlgSimStreamCount.
  std::map<int, long> streams;
  std::vector<uint32_t> sentSums;  // payload checksums of the latest packets sent out
  std::mutex driverLock;  // start and stop of the control thread
  Driver driver;
};
// The state is reached only through this function, so it exists before its first use, whichever
// thread comes first.
State& S() {
  static State* s = new State;  // never destroyed: library threads may outlive static destruction
  return *s;
}

std::string LogPath() { return PtzSimDir() + "/alg.log"; }

// The journal takes a line per analysed picture (some 23 MB an hour): past
// $PTZ_ALG_LOG_MAX bytes (default 64 MiB, 0 for no cap) the older part moves
// to alg.log.1, so a camera left running cannot fill the disk.
constexpr uint64_t kDefaultLogMax = 64ull << 20;

void Journal(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Lines longer than 511 characters are cut by vsnprintf. fileLock keeps lines from different
// threads whole, and the cap is applied before each append; if the file cannot be opened the line
// is lost and the caller is not told.
void Journal(const char* format, ...) {
  char line[512];
  va_list ap;
  va_start(ap, format);
  vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  const std::string text = std::string(line) + "\n";
  static std::mutex fileLock;
  std::lock_guard<std::mutex> guard(fileLock);
  const std::string path = LogPath();
  PtzCappedFilesMakeRoom({path}, text.size(), PtzFileCap("PTZ_ALG_LOG_MAX", kDefaultLogMax));
  if (FILE* f = fopen(path.c_str(), "a")) {
    fputs(text.c_str(), f);
    fclose(f);
  }
}

// Bytes as upper-case hex pairs with a space between them, e.g. {0x81, 0x01} gives "81 01"; b
// holds a space, two digits and the terminator.
std::string HexOf(const uint8_t* bytes, int length) {
  std::string s;
  char b[4];
  for (int i = 0; i < length; ++i) {
    snprintf(b, sizeof b, i ? " %02X" : "%02X", bytes[i]);
    s += b;
  }
  return s;
}

// The settings file: the variant (0 when not set) and the two windows.
struct Config {
  int variant = 0;
  AlgFrameWindow winA = kDefaultWindow;
  AlgFrameWindow winB = kDefaultWindow;
};

// Takes all seven numbers or none: on a short or bad line the window keeps its earlier value.
bool ReadWindow(std::istringstream& in, AlgFrameWindow* w) {
  AlgFrameWindow v;
  if (!(in >> v.s32Enable >> v.s32X >> v.s32Y >> v.s32Width >> v.s32Height >> v.s32OutWidth >> v.s32OutHeight)) {
    return false;
  }
  *w = v;
  return true;
}

// The file is read again on each call, so edits apply without a restart. A missing file yields the
// defaults, unknown keys are skipped, a later line for the same key wins, and a variant that is
// not a number leaves 0.
Config ReadConfig() {
  Config c;
  std::ifstream in(PtzSimDir() + "/alg.conf");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    if (key == "variant") {
      int v = 0;
      if (words >> v) c.variant = v;
    } else if (key == "winA") {
      ReadWindow(words, &c.winA);
    } else if (key == "winB") {
      ReadWindow(words, &c.winB);
    }
  }
  return c;
}

// One 32-bit FNV-1a step over n bytes; callers start it at the offset basis 2166136261 and may
// chain calls to extend one sum.
uint32_t Fnv(uint32_t h, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
  return h;
}

// One checksum of the picture's pixels: the RGB planes when it has them,
// else the YUV planes row by row; then the small picture.
uint32_t PictureSum(const _ALG_FRAME_YUV_RGB_S_* p) {
  // Negative sizes count as 0, so such a picture hashes only its small picture, if any.
  uint32_t h = 2166136261u;
  const size_t w = p->s32Width > 0 ? static_cast<size_t>(p->s32Width) : 0;
  const size_t ht = p->s32Height > 0 ? static_cast<size_t>(p->s32Height) : 0;
  // Each RGB plane is taken as width*height contiguous bytes, with no stride.
  if (p->pRgb[0] != nullptr) {
    for (void* plane : p->pRgb) {
      if (plane != nullptr) h = Fnv(h, static_cast<const uint8_t*>(plane), w * ht);
    }
  } else if (p->pYuv[0] != nullptr) {
    // Luma row by row with the stride, so padding bytes past the width stay out of the sum;
    // interleaved chroma has half the rows of the same byte width, e.g. 4x2 gives two luma rows
    // and one chroma row of 4 bytes.
    for (size_t y = 0; y < ht; ++y) h = Fnv(h, static_cast<const uint8_t*>(p->pYuv[0]) + y * p->s32Stride[0], w);
    if (p->pYuv[1] != nullptr) {
      for (size_t y = 0; y < ht / 2; ++y) {
        h = Fnv(h, static_cast<const uint8_t*>(p->pYuv[1]) + y * p->s32Stride[1], w);
      }
    }
  }
  if (p->pSmallRgb != nullptr && p->s32SmallWidth > 0 && p->s32SmallHeight > 0) {
    // The small picture is packed RGB, three bytes per pixel.
    h = Fnv(h, static_cast<const uint8_t*>(p->pSmallRgb),
            static_cast<size_t>(p->s32SmallWidth) * static_cast<size_t>(p->s32SmallHeight) * 3);
  }
  return h;
}

// Shared by both picture entry points: a null picture is journalled with -1 and not counted; the
// count is taken under the lock, the journal line written after it is released.
int Work(const char* call, int chn, _ALG_FRAME_YUV_RGB_S_* p) {
  if (p == nullptr) {
    Journal("%s chn=%d picture=null -> -1", call, chn);
    return -1;
  }
  {
    std::lock_guard<std::mutex> lock(S().lock);
    ++S().work[{call, chn}];
  }
  // Stays empty when there is no small picture, so the journal line simply ends before sum.
  char small[96] = "";
  if (p->pSmallRgb != nullptr) {
    snprintf(small, sizeof small, " small=%dx%d stride=%d,%d,%d", p->s32SmallWidth, p->s32SmallHeight,
             p->s32SmallStride[0], p->s32SmallStride[1], p->s32SmallStride[2]);
  }
  Journal("%s chn=%d %dx%d stride=%d,%d,%d stride2=%d,%d,%d src=%dx%d %s%s sum=%08x", call, chn, p->s32Width,
          p->s32Height, p->s32Stride[0], p->s32Stride[1], p->s32Stride[2], p->s32Stride2[0], p->s32Stride2[1],
          p->s32Stride2[2], p->s32SrcWidth, p->s32SrcHeight, p->pRgb[0] != nullptr ? "rgb" : "yuv", small,
          PictureSum(p));
  return 0;
}

// ---- the control thread ----

std::vector<uint8_t> HexBytes(std::istringstream& in) {
  std::vector<uint8_t> v;
  std::string word;
  while (in >> word) v.push_back(static_cast<uint8_t>(strtoul(word.c_str(), nullptr, 16)));
  return v;
}

// A copy taken under the lock, so callers can call the camera's callbacks with the lock released.
Callbacks Current() {
  std::lock_guard<std::mutex> lock(S().lock);
  return S().cb;
}

std::string PtzLine(std::istringstream& in) {
  int kind = 0;
  // Words missing from the line stay 0.
  _ALG_PTZ_CONTROL_SPARAM_S_ r = {};
  in >> kind >> r.s32PresetNum >> r.s32PanPos >> r.s32TiltPos >> r.s32ZoomPos >> r.s32PanSpeed >> r.s32TiltSpeed >>
      r.s32ZoomSpeed;
  Callbacks cb = Current();
  char out[128];
  if (cb.meeting && cb.ptzEx != nullptr) {
    // Words the camera leaves alone show as -1.
    _ALG_PTZ_CONTROL_GPARAM_EX_S_ a = {-1, -1, -1, -1};
    int rc = cb.ptzEx(0, kind, &r, &a);
    snprintf(out, sizeof out, "%d answer %d %d %d %d", rc, a.s32Word0, a.s32PanPos, a.s32TiltPos, a.s32ZoomPos);
  } else if (cb.ptz != nullptr) {
    _ALG_PTZ_CONTROL_GPARAM_S_ a = {-1, -1, -1, -1};
    int rc = cb.ptz(kind, &r, &a);
    snprintf(out, sizeof out, "%d answer %d %d %d %d", rc, a.s32PanPos, a.s32TiltPos, a.s32ZoomPos, a.s32FocusPos);
  } else {
    return "no callback";
  }
  return out;
}

// count goes to the callback as written, whatever number of boxes follow; boxes are read until the
// first incomplete one, and the rest stay zero.
std::string OsdLine(std::istringstream& in) {
  int count = 0;
  in >> count;
  _ALG_OSD_PARAM_S_ arrays = {};
  _ALG_OSD_PARAMEX_S_ records = {};
  // Both layouts are filled with the same boxes, so either callback form sees the same request.
  for (int i = 0; i < kAlgOsdBoxes; ++i) {
    ALG_OSD_BOX_S& b = records.stBox[i];
    if (!(in >> b.s32Class >> b.s32X >> b.s32Y >> b.s32Width >> b.s32Height)) break;
    arrays.s32Class[i] = b.s32Class;
    arrays.s32X[i] = b.s32X;
    arrays.s32Y[i] = b.s32Y;
    arrays.s32Width[i] = b.s32Width;
    arrays.s32Height[i] = b.s32Height;
  }
  Callbacks cb = Current();
  int rc;
  if (cb.meeting && cb.osdEx != nullptr) {
    rc = cb.osdEx(count, &records, 0);
  } else if (cb.osd != nullptr) {
    rc = cb.osd(count, &arrays);
  } else {
    return "no callback";
  }
  return std::to_string(rc);
}

std::string McuLine(std::istringstream& in) {
  std::vector<uint8_t> request = HexBytes(in);
  Callbacks cb = Current();
  if (cb.request == nullptr) return "no callback";
  uint8_t reply[128];
  // Bytes the callback leaves unwritten show as EE, and length stays -1 if it never sets it.
  memset(reply, 0xEE, sizeof reply);
  int length = -1;
  auto t0 = std::chrono::steady_clock::now();
  int rc = cb.request(request.data(), static_cast<int>(request.size()), reply, &length);
  long ms = static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count());
  // Clamps the shown part to 0..128, e.g. a claimed length of 200 shows 128 bytes and a negative
  // one shows none, while the line still reports the length given.
  int shown = length < 0 ? 0 : (length > static_cast<int>(sizeof reply) ? static_cast<int>(sizeof reply) : length);
  return std::to_string(rc) + " reply " + std::to_string(length) + " [" + HexOf(reply, shown) + "] in " +
         std::to_string(ms) + " ms";
}

// An Annex-B H.264 file cut into access units: a unit starts at an access
// unit delimiter, a parameter set or SEI after a slice, or a slice whose
// first macroblock is 0 after a slice.
std::vector<std::pair<std::vector<uint8_t>, bool>> AccessUnits(const std::vector<uint8_t>& data) {
  // A three-byte start code preceded by a zero is recorded from that zero, so a four-byte start
  // code stays with the unit that follows it.
  std::vector<size_t> starts;  // offsets of the start codes
  for (size_t i = 0; i + 3 <= data.size(); ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
      starts.push_back(i > 0 && data[i - 1] == 0 ? i - 1 : i);
      // Skips past the code just found; with the loop's increment the scan resumes right after its
      // 01 byte.
      i += 2;
    }
  }
  std::vector<std::pair<std::vector<uint8_t>, bool>> units;
  bool haveSlice = false, key = false;
  // Bytes before the first start code belong to no unit and are not sent.
  size_t unitStart = starts.empty() ? 0 : starts[0];
  for (size_t n = 0; n < starts.size(); ++n) {
    // The NAL header follows the start code: three bytes on if the recorded start has its 01 at
    // offset 2, else four.
    size_t header = starts[n] + (data[starts[n] + 2] == 1 ? 3 : 4);
    if (header >= data.size()) break;
    int type = data[header] & 0x1F;
    bool slice = type == 1 || type == 5;
    // The first slice byte starts the Exp-Golomb first_mb_in_slice, and a set top bit codes 0, so
    // the slice opens a new picture.
    bool firstMb = slice && header + 1 < data.size() && (data[header + 1] & 0x80) != 0;
    // A boundary counts only once a slice has been seen, so leading delimiter, parameter sets and
    // SEI join the first picture; e.g. AUD SPS PPS IDR AUD P gives two units, the first a key
    // unit.
    bool begins = haveSlice && (type == 9 || type == 7 || type == 8 || type == 6 || (slice && firstMb));
    if (begins) {
      units.emplace_back(std::vector<uint8_t>(data.begin() + static_cast<long>(unitStart),
                                              data.begin() + static_cast<long>(starts[n])),
                         key);
      unitStart = starts[n];
      haveSlice = false;
      key = false;
    }
    if (slice) haveSlice = true;
    // A unit is a key unit when it holds an IDR slice (type 5).
    if (type == 5) key = true;
  }
  // A trailing run without a slice is not sent.
  if (haveSlice) {
    units.emplace_back(std::vector<uint8_t>(data.begin() + static_cast<long>(unitStart), data.end()), key);
  }
  return units;
}

// How many recent payload sums AlgSendStream can recognise as packets sent out by StreamLine.
constexpr size_t kSentSumsKept = 256;

int SendPacket(AlgStreamOutFn out, int stream, const std::vector<uint8_t>& payload, bool key) {
  {
    std::lock_guard<std::mutex> lock(S().lock);
    std::vector<uint32_t>& sums = S().sentSums;
    // Oldest first out, so the list holds the latest 256 sums.
    if (sums.size() >= kSentSumsKept) sums.erase(sums.begin());
    // The sum is kept before the packet is handed on, so a packet that comes back to AlgSendStream
    // during the out call already finds it.
    sums.push_back(Fnv(2166136261u, payload.data(), payload.size()));
  }
  std::vector<uint8_t> packet(kFrameHeaderLen + payload.size());
  packet[0] = 'Q';
  packet[1] = static_cast<uint8_t>(stream);
  packet[2] = key ? 1 : 0;
  uint64_t pts = static_cast<uint64_t>(PtzWallMicros());
  for (int i = 0; i < 8; ++i) packet[4 + i] = static_cast<uint8_t>(pts >> (8 * i));
  memcpy(packet.data() + kFrameHeaderLen, payload.data(), payload.size());
  return out(packet.data(), static_cast<int>(packet.size()), key ? 1 : 0);
}

// Runs on the calling thread, which stays busy for units/fps seconds; when run from the FIFO no
// other line is read meanwhile, and StopDriver's join waits until it ends.
std::string StreamLine(std::istringstream& in) {
  int stream = 0, fps = 30;
  std::string file;
  in >> stream >> file;
  in >> fps;
  // A missing or non-positive rate becomes 30 frames a second.
  if (fps <= 0) fps = 30;
  std::ifstream f(file, std::ios::binary);
  if (!f) return "cannot open " + file;
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  Callbacks cb = Current();
  if (cb.stream == nullptr) return "no callback";
  auto units = AccessUnits(data);
  auto next = std::chrono::steady_clock::now();
  for (auto& u : units) {
    SendPacket(cb.stream, stream, u.first, u.second);
    // The step is whole microseconds, e.g. 33333 at 30 fps; deadlines advance from a fixed start,
    // so time spent sending does not pile up as drift.
    next += std::chrono::microseconds(1000000 / fps);
    std::this_thread::sleep_until(next);
  }
  return "sent " + std::to_string(units.size()) + " packets";
}

// Chooses the handler by the first word; a known command whose callback was not given answers "no
// callback".
std::string Execute(const std::string& line) {
  std::istringstream in(line);
  std::string word;
  in >> word;
  Callbacks cb = Current();
  if (word == "ptz") return PtzLine(in);
  if (word == "osd") return OsdLine(in);
  if (word == "mcu") return McuLine(in);
  if (word == "info" || word == "tomcu" || word == "packet") {
    int kind = 0;
    if (word == "info") in >> kind;
    std::vector<uint8_t> bytes = HexBytes(in);
    int n = static_cast<int>(bytes.size());
    if (word == "info" && cb.info != nullptr) return std::to_string(cb.info(kind, bytes.data(), n));
    if (word == "tomcu" && cb.toMcu != nullptr) return std::to_string(cb.toMcu(bytes.data(), n));
    if (word == "packet" && cb.stream != nullptr) {
      // The key flag is taken from byte 2 of the given header, 0 when fewer than three bytes are
      // given.
      return std::to_string(cb.stream(bytes.data(), n, n > 2 ? bytes[2] : 0));
    }
    return "no callback";
  }
  if (word == "stream") return StreamLine(in);
  return "unknown command";
}

// fd is nonblocking and opened read-write by StartDriver, so a writer closing its end does not end
// the loop; only a byte on the wake pipe does.
void DriverBody(int fd, int wake) {
  std::string pending;
  for (;;) {
    struct pollfd p[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    // A failed poll, such as one cut short by a signal, is retried.
    if (poll(p, 2, -1) < 0) continue;
    if (p[1].revents != 0) break;
    char buf[1024];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) continue;
    // pending keeps a partial line across reads until its newline arrives; empty lines are
    // skipped.
    pending.append(buf, static_cast<size_t>(n));
    size_t eol;
    while ((eol = pending.find('\n')) != std::string::npos) {
      std::string line = pending.substr(0, eol);
      pending.erase(0, eol + 1);
      if (line.empty()) continue;
      std::string out = Execute(line);
      Journal("ctl %s => %s", line.c_str(), out.c_str());
    }
  }
  close(fd);
}

// Serialised with StartDriver by driverLock; the wake byte ends the thread's poll, and the join
// must finish before the pipe is closed. Resetting Driver makes a second stop return at once.
void StopDriver() {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.driverLock);
  if (!s.driver.thread.joinable()) return;
  (void)!write(s.driver.wake[1], "x", 1);
  s.driver.thread.join();
  close(s.driver.wake[0]);
  close(s.driver.wake[1]);
  s.driver = Driver{};
}

void StartDriver() {
  // Called before taking driverLock, which StopDriver takes itself; std::mutex cannot be locked
  // twice by one thread.
  StopDriver();
  State& s = S();
  std::lock_guard<std::mutex> guard(s.driverLock);
  std::string path = PtzSimDir() + "/alg.ctl";
  // A file left at the path from an earlier run would make mkfifo fail.
  unlink(path.c_str());
  // Opened here, so the FIFO has its reader once start-up returns.
  int fd = mkfifo(path.c_str(), 0600) == 0 ? open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC) : -1;
  // If mkfifo or open fails pipe2 is not tried; on any failure the start-up still succeeds but
  // there is no control thread.
  if (fd < 0 || pipe2(s.driver.wake, O_CLOEXEC) != 0) {
    if (fd >= 0) close(fd);
    Journal("control FIFO %s cannot be made", path.c_str());
    return;
  }
  s.driver.thread = std::thread(DriverBody, fd, s.driver.wake[0]);
}

// The callbacks both start-up forms share.
Callbacks Common(int type, AlgByteSinkFn toMcu, AlgByteSinkFn toLib, AlgInfoFn info, AlgStreamOutFn stream,
                 AlgMcuRequestFn request) {
  Callbacks cb;
  cb.type = type;
  cb.toMcu = toMcu;
  cb.toLib = toLib;
  cb.info = info;
  cb.stream = stream;
  cb.request = request;
  return cb;
}

// Each start-up replaces all callbacks and restarts the control thread with a fresh FIFO.
void Keep(const Callbacks& cb) {
  {
    std::lock_guard<std::mutex> lock(S().lock);
    S().cb = cb;
  }
  StartDriver();
}

}  // namespace

extern "C" {

// Always answers 0; the PTZ and OSD callbacks are kept in their plain forms.
int AlgorithmInitWithPtz(_ALG_TYPE_E_ type, AlgPtzControlFn ptz, AlgOsdRectFn osd, AlgByteSinkFn toMcu,
                         AlgByteSinkFn toLib, AlgInfoFn info, AlgStreamOutFn stream, AlgMcuRequestFn request) {
  Journal("AlgorithmInitWithPtz type=%d", type);
  Callbacks cb = Common(type, toMcu, toLib, info, stream, request);
  cb.ptz = ptz;
  cb.osd = osd;
  Keep(cb);
  return 0;
}

int AlgorithmInitMeeting(_ALG_TYPE_E_ type, int word, AlgPtzControlExFn ptz, AlgOsdRectExFn osd,
                         AlgByteSinkFn toMcu, AlgByteSinkFn toLib, AlgInfoFn info, AlgStreamOutFn stream,
                         AlgMcuRequestFn request) {
  // word is only journalled.
  Journal("AlgorithmInitMeeting type=%d word=%d", type, word);
  Callbacks cb = Common(type, toMcu, toLib, info, stream, request);
  cb.meeting = true;
  cb.ptzEx = ptz;
  cb.osdEx = osd;
  Keep(cb);
  return 0;
}

int AlgorithmInit(AlgByteSinkFn) {
  Config c = ReadConfig();
  // A variant in the settings file overrides the device type given at start-up, which is 0 before
  // any start-up; the sink argument is not used.
  int variant = c.variant != 0 ? c.variant : Current().type;
  Journal("AlgorithmInit -> %d", variant);
  return variant;
}

// Journals a checksum of the first kAlgEtcParamSize bytes of the block, then hands back the
// windows from the settings file.
int AlgSetEtcParam(void* etcParam, _ALG_FRAME_RES_S_* res) {
  if (etcParam == nullptr || res == nullptr) {
    Journal("AlgSetEtcParam null -> -1");
    return -1;
  }
  Config c = ReadConfig();
  res->stWinA = c.winA;
  res->stWinB = c.winB;
  const AlgFrameWindow& a = c.winA;
  const AlgFrameWindow& b = c.winB;
  Journal("AlgSetEtcParam sum=%08x -> 0 winA=%d,%d,%d,%d,%d,%d,%d winB=%d,%d,%d,%d,%d,%d,%d",
          Fnv(2166136261u, static_cast<const uint8_t*>(etcParam), kAlgEtcParamSize), a.s32Enable, a.s32X, a.s32Y,
          a.s32Width, a.s32Height, a.s32OutWidth, a.s32OutHeight, b.s32Enable, b.s32X, b.s32Y, b.s32Width,
          b.s32Height, b.s32OutWidth, b.s32OutHeight);
  return 0;
}

int AlgSetEtcTmpParam(int key, int value) {
  Journal("AlgSetEtcTmpParam key=%d value=%d", key, value);
  return 0;
}

int AlgSendRspFromSer(int source, const void* data, int length) {
  // At most 64 bytes are shown, none for a null pointer or a negative length; the length itself is
  // journalled as given.
  int shown = data == nullptr || length < 0 ? 0 : (length > 64 ? 64 : length);
  Journal("AlgSendRspFromSer source=%d length=%d [%s]", source, length,
          HexOf(static_cast<const uint8_t*>(data), shown).c_str());
  return 0;
}

// The two entry points are counted apart, by the name passed to Work.
int AlgorithWork(int chn, _ALG_FRAME_YUV_RGB_S_* picture) { return Work("AlgorithWork", chn, picture); }
int AlgWork(int chn, _ALG_FRAME_YUV_RGB_S_* picture) { return Work("AlgWork", chn, picture); }

// A packet shorter than its header is refused with -1 and not counted. The sum covers the payload
// only, since the header carries a fresh time stamp on every send.
int AlgSendStream(void* packet, int length, int flag) {
  if (packet == nullptr || length < kFrameHeaderLen) return -1;
  const uint8_t* bytes = static_cast<const uint8_t*>(packet);
  int stream = bytes[1];
  const uint32_t sum = Fnv(2166136261u, bytes + kFrameHeaderLen, static_cast<size_t>(length - kFrameHeaderLen));
  long count;
  bool own = false;
  {
    std::lock_guard<std::mutex> lock(S().lock);
    count = ++S().streams[stream];
    for (uint32_t s : S().sentSums) own |= s == sum;
  }
  // A packet of the library's own stream that the camera published.
  if (own) Journal("AlgSendStream stream=%d length=%d own packet back", stream, length);
  // Packet 1, 100, 200 and so on of each stream are journalled.
  if (count == 1 || count % kStreamLogEvery == 0) {
    Journal("AlgSendStream stream=%d packets=%ld length=%d flag=%d", stream, count, length, flag);
  }
  return 0;
}

int AlgSetEtcParamFromA7(const uint8_t* bytes, int length) {
  int shown = bytes == nullptr || length < 0 ? 0 : (length > 64 ? 64 : length);
  Journal("AlgSetEtcParamFromA7 length=%d [%s]", length, HexOf(bytes, shown).c_str());
  return 0;
}

int AlgSetEtcParamFromA17(const uint8_t* bytes, int length) {
  int shown = bytes == nullptr || length < 0 ? 0 : (length > 64 ? 64 : length);
  Journal("AlgSetEtcParamFromA17 length=%d [%s]", length, HexOf(bytes, shown).c_str());
  return 0;
}

}  // extern "C"

// The same work as a FIFO line, on the caller's thread, journalled in the same form.
std::string AlgSimExecute(const std::string& line) {
  std::string out = Execute(line);
  Journal("ctl %s => %s", line.c_str(), out.c_str());
  return out;
}

// Reads alg.log only, so lines the cap has moved to alg.log.1 are not returned.
std::vector<std::string> AlgSimLines() {
  std::vector<std::string> lines;
  std::ifstream in(LogPath());
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// 0 for a pair never seen since the last reset.
long AlgSimWorkCount(const std::string& call, int chn) {
  std::lock_guard<std::mutex> lock(S().lock);
  auto it = S().work.find({call, chn});
  return it == S().work.end() ? 0 : it->second;
}

long AlgSimStreamCount(int stream) {
  std::lock_guard<std::mutex> lock(S().lock);
  auto it = S().streams.find(stream);
  return it == S().streams.end() ? 0 : it->second;
}

void AlgSimReset() {
  // The control thread is stopped before the state lock is taken, as its commands take that lock
  // through Current and the join would otherwise wait on it; the journal file is left as it is.
  StopDriver();
  std::lock_guard<std::mutex> lock(S().lock);
  S().cb = Callbacks{};
  S().work.clear();
  S().streams.clear();
  S().sentSums.clear();
}
