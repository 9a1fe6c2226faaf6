// gadget-host: acts as the USB host of the simulated gadget through a node's
// host socket ($PTZ_ROOT/dev/<node>.host, records of gadget_wire.h).
//
//   gadget-host [--root DIR] [--node video0] <command> ...
//     status
//     setup <bmRequestType> <bRequest> <wValue> <wIndex> <wLength> [hex OUT data]
//     negotiate <format> <frame> <interval>   probe set/get/min/max, commit
//     event <type> [hex payload]
//     take <count> <file prefix> [timeout ms]  buffers to <prefix>NNNN.bin
//     frames <count> <file prefix> [seconds]   the next count frames with data
//                               (empty buffers passed over) to <prefix>NNNN.bin;
//                               1 when they have not come within the seconds (60)
//     stream <seconds>          takes frames for that long and prints how
//                               many came, empty ones, sizes and the longest
//                               gap between frames with data
//     fault <which> <errno> [count]
//     autoconsume <fps>
//     grant <buffers>
//   The UAC node's host (node video1 unless --node says otherwise):
//     connect | disconnect | streamon | streamoff    the driver's private events
//     rate <hz>                                      the host sets the sample rate
//     wav <file> <seconds> [rate]                    PCM taken to a 16-bit mono WAV file
//                                                    at the rate set (or given)
// Numbers take C notation (0x21), never a sign.  Exit status 0, 1 on a stall
// or an error of the node, 2 on wrong arguments (checked before connecting).
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <ctype.h>
#include <errno.h>
#include <linux/videodev2.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/gadget/gadget_wire.h"

namespace {

int g_fd = -1;

[[noreturn]] void Die(const std::string& why) {
  fprintf(stderr, "gadget-host: %s\n", why.c_str());
  exit(1);
}

unsigned long Num(const char* s) {
  char* end = nullptr;
  unsigned long v = strtoul(s, &end, 0);
  if (end == s || *end != '\0') Die(std::string("not a number: ") + s);
  return v;
}

std::vector<uint8_t> Hex(const char* s) {
  std::vector<uint8_t> out;
  std::string digits;
  for (const char* p = s; *p; ++p) {
    if (*p == ' ' || *p == ':') continue;
    digits += *p;
  }
  if (digits.size() % 2) Die("odd number of hex digits");
  for (size_t i = 0; i < digits.size(); i += 2) out.push_back(static_cast<uint8_t>(Num(("0x" + digits.substr(i, 2)).c_str())));
  return out;
}

std::string HexText(const std::vector<uint8_t>& b) {
  std::string s;
  char buf[4];
  for (size_t i = 0; i < b.size(); ++i) {
    snprintf(buf, sizeof buf, i ? " %02x" : "%02x", b[i]);
    s += buf;
  }
  return s;
}

GadgetWireRecord Receive() {
  std::vector<uint8_t> buf(kGadgetWireHeader + kGadgetWireMaxPayload);
  ssize_t n = recv(g_fd, buf.data(), buf.size(), 0);
  if (n <= 0) Die("connection closed");
  GadgetWireRecord rec;
  if (!GadgetWireDecode(buf.data(), static_cast<size_t>(n), &rec)) Die("malformed reply");
  if (rec.op == GADGET_REPLY_ERROR) Die(std::string(rec.body.begin(), rec.body.end()));
  return rec;
}

GadgetWireRecord Request(uint32_t op, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> rec = GadgetWireEncode(op, body.data(), body.size());
  if (send(g_fd, rec.data(), rec.size(), MSG_NOSIGNAL) < 0) Die("send failed");
  return Receive();
}

std::vector<uint8_t> Word(uint32_t v) {
  std::vector<uint8_t> b;
  GadgetWirePut32(&b, v);
  return b;
}

// One control transfer; false on a stall.
bool Setup(uint8_t type, uint8_t request, uint16_t value, uint16_t index, uint16_t length,
           const std::vector<uint8_t>& out, std::vector<uint8_t>* in) {
  std::vector<uint8_t> body = {type, request, static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                               static_cast<uint8_t>(index), static_cast<uint8_t>(index >> 8),
                               static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)};
  body.insert(body.end(), out.begin(), out.end());
  GadgetWireRecord r = Request(GADGET_OP_SETUP, body);
  if (r.op == GADGET_REPLY_STALL) return false;
  if (in) *in = r.body;
  return true;
}

// The host's side of probe and commit on the streaming interface (1).
int Negotiate(unsigned format, unsigned frame, uint32_t interval) {
  std::vector<uint8_t> probe(34, 0);
  probe[0] = 1;
  probe[2] = static_cast<uint8_t>(format);
  probe[3] = static_cast<uint8_t>(frame);
  for (int i = 0; i < 4; ++i) probe[4 + i] = static_cast<uint8_t>(interval >> (8 * i));
  std::vector<uint8_t> cur, min, max;
  bool ok = Setup(0x21, 0x01, 0x0100, 0x0001, 34, probe, nullptr) &&
            Setup(0xA1, 0x81, 0x0100, 0x0001, 34, {}, &cur) && Setup(0xA1, 0x82, 0x0100, 0x0001, 34, {}, &min) &&
            Setup(0xA1, 0x83, 0x0100, 0x0001, 34, {}, &max);
  if (!ok) {
    printf("probe STALL\n");
    return 1;
  }
  printf("probe %s\nmin %s\nmax %s\n", HexText(cur).c_str(), HexText(min).c_str(), HexText(max).c_str());
  // A device answers a probe it cannot serve with values it can; the
  // commit below takes them, so say when they are not what was asked.
  if (cur.size() >= 8) {
    const uint32_t got = GadgetWireGet32(cur.data() + 4);
    if (cur[2] != format || cur[3] != frame || got != interval) {
      fprintf(stderr, "gadget-host: the device answered format %u frame %u interval %u (asked format %u frame %u "
              "interval %u)\n", cur[2], cur[3], got, format, frame, interval);
    }
  }
  if (!Setup(0x21, 0x01, 0x0200, 0x0001, 34, cur, nullptr)) {
    printf("commit STALL\n");
    return 1;
  }
  // The device starts its stream on the commit and may take a while to
  // answer again (it waits up to 61 x 5 ms per buffer for a frame): ask up to
  // 10 times, a second each.
  std::vector<uint8_t> commit;
  bool answered = false;
  for (int i = 0; i < 10 && !answered; ++i) answered = Setup(0xA1, 0x81, 0x0200, 0x0001, 34, {}, &commit);
  if (!answered) {
    printf("commit STALL\n");
    return 1;
  }
  printf("commit %s\n", HexText(commit).c_str());
  return 0;
}

// Takes one buffer (its index and bytes); false when none came in time.
bool TakeOne(uint32_t timeoutMs, uint32_t* index, std::vector<uint8_t>* data) {
  GadgetWireRecord r = Request(GADGET_OP_TAKE, Word(timeoutMs));
  if (r.op == GADGET_REPLY_NONE || r.body.size() < 8) return false;
  *index = GadgetWireGet32(r.body.data());
  uint32_t bytes = GadgetWireGet32(r.body.data() + 4);
  data->clear();
  while (data->size() < bytes) {
    GadgetWireRecord d = Receive();
    if (d.op != GADGET_REPLY_DATA) Die("expected frame data");
    data->insert(data->end(), d.body.begin(), d.body.end());
  }
  return true;
}

double Now() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

int Stream(double seconds) {
  const double start = Now();
  double last = start, gapMax = 0;
  unsigned long frames = 0, empty = 0, minBytes = ~0ul, maxBytes = 0;
  unsigned long long total = 0;
  uint32_t index = 0;
  std::vector<uint8_t> data;
  while (Now() - start < seconds) {
    if (!TakeOne(2000, &index, &data)) {
      printf("none after %lu frames\n", frames);
      break;
    }
    if (data.empty()) {
      ++empty;
      continue;
    }
    const double t = Now();
    if (frames > 0 && t - last > gapMax) gapMax = t - last;
    last = t;
    ++frames;
    total += data.size();
    if (data.size() < minBytes) minBytes = data.size();
    if (data.size() > maxBytes) maxBytes = data.size();
  }
  const double took = Now() - start;
  printf("seconds %.2f frames %lu empty %lu fps %.2f bytes_min %lu bytes_max %lu mbytes %.1f gap_max_ms %.1f\n", took,
         frames, empty, frames / took, frames ? minBytes : 0, maxBytes, total / 1e6, gapMax * 1000);
  return 0;
}

int Take(unsigned long count, const std::string& prefix, uint32_t timeoutMs) {
  for (unsigned long i = 0; i < count; ++i) {
    uint32_t index = 0;
    std::vector<uint8_t> data;
    if (!TakeOne(timeoutMs, &index, &data)) {
      printf("none after %lu frames\n", i);
      return 1;
    }
    char name[32];
    snprintf(name, sizeof name, "%04lu.bin", i);
    std::string path = prefix + name;
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr) Die("cannot write " + path);
    if (!data.empty()) fwrite(data.data(), 1, data.size(), f);
    fclose(f);
    printf("frame %lu buffer %u bytes %zu %s\n", i, index, data.size(), path.c_str());
  }
  return 0;
}

// Takes buffers until count frames with data have come, each written as
// <prefix>NNNN.bin; 1 when seconds pass first.
int Frames(unsigned long count, const std::string& prefix, double seconds) {
  const double end = Now() + seconds;
  unsigned long got = 0, empty = 0;
  while (got < count) {
    const double left = end - Now();
    if (left <= 0) {
      printf("none after %lu frames (%lu empty buffers)\n", got, empty);
      return 1;
    }
    uint32_t index = 0;
    std::vector<uint8_t> data;
    if (!TakeOne(static_cast<uint32_t>(std::min(left, 2.0) * 1000) + 1, &index, &data)) continue;
    if (data.empty()) {
      ++empty;
      continue;
    }
    char name[32];
    snprintf(name, sizeof name, "%04lu.bin", got);
    std::string path = prefix + name;
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr) Die("cannot write " + path);
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
    printf("frame %lu buffer %u bytes %zu %s\n", got, index, data.size(), path.c_str());
    ++got;
  }
  return 0;
}

// One event of the node (type and 64 payload bytes); the files it reached.
uint32_t Event(uint32_t type, std::vector<uint8_t> payload) {
  std::vector<uint8_t> body = Word(type);
  payload.resize(64);
  body.insert(body.end(), payload.begin(), payload.end());
  GadgetWireRecord r = Request(GADGET_OP_EVENT, body);
  if (r.op == GADGET_REPLY_STALL) Die("refused by the device (status says what it offers)");
  return r.body.size() >= 4 ? GadgetWireGet32(r.body.data()) : 0;
}

// Private events of the UAC driver.
constexpr uint32_t kUacEvent = V4L2_EVENT_PRIVATE_START;
constexpr uint32_t kUacRate = kUacEvent + 5;

// The rate the host set on the node ("rate N" of its status), 0 for none.
uint32_t NodeRate() {
  GadgetWireRecord r = Request(GADGET_OP_STATUS, {});
  std::string text(r.body.begin(), r.body.end());
  size_t at = text.find("\nrate ");
  return at == std::string::npos ? 0 : static_cast<uint32_t>(strtoul(text.c_str() + at + 6, nullptr, 10));
}

void PutLe(std::vector<uint8_t>* out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Takes the node's buffers as an isochronous host does, keeping the PCM of
// the filled ones, until seconds of audio at rate have come (or three times
// as long has passed), and writes them as a 16-bit mono WAV file.
int Wav(const std::string& path, double seconds, uint32_t rate) {
  if (rate == 0 || rate > 384000) Die("no sample rate: set one with 'rate' or give it");
  const size_t want = static_cast<size_t>(seconds * rate) * 2;
  std::vector<uint8_t> pcm;
  unsigned long buffers = 0, empty = 0;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 3000) + 5000);
  while (pcm.size() < want && std::chrono::steady_clock::now() < end) {
    GadgetWireRecord r = Request(GADGET_OP_TAKE, Word(200));
    if (r.op == GADGET_REPLY_NONE || r.body.size() < 8) continue;  // not streaming (yet)
    uint32_t bytes = GadgetWireGet32(r.body.data() + 4);
    size_t got = 0;
    while (got < bytes) {
      GadgetWireRecord d = Receive();
      if (d.op != GADGET_REPLY_DATA) Die("expected buffer data");
      pcm.insert(pcm.end(), d.body.begin(), d.body.end());
      got += d.body.size();
    }
    ++buffers;
    if (bytes == 0) {
      ++empty;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the next poll interval
    }
  }
  pcm.resize(std::min(pcm.size(), want));  // whole buffers: keep what was asked for
  std::vector<uint8_t> head = {'R', 'I', 'F', 'F'};
  PutLe(&head, static_cast<uint32_t>(36 + pcm.size()), 4);
  for (char c : std::string("WAVEfmt ")) head.push_back(static_cast<uint8_t>(c));
  PutLe(&head, 16, 4);
  PutLe(&head, 1, 2);         // PCM
  PutLe(&head, 1, 2);         // mono
  PutLe(&head, rate, 4);
  PutLe(&head, rate * 2, 4);  // bytes per second
  PutLe(&head, 2, 2);         // block
  PutLe(&head, 16, 2);        // bits
  for (char c : std::string("data")) head.push_back(static_cast<uint8_t>(c));
  PutLe(&head, static_cast<uint32_t>(pcm.size()), 4);
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) Die("cannot write " + path);
  fwrite(head.data(), 1, head.size(), f);
  if (!pcm.empty()) fwrite(pcm.data(), 1, pcm.size(), f);
  fclose(f);
  printf("wav %s rate %u bytes %zu buffers %lu empty %lu\n", path.c_str(), rate, pcm.size(), buffers, empty);
  return pcm.size() >= want ? 0 : 1;
}

// The command line.  Every argument is checked before the node's socket is
// opened, so a wrong command says so (exit 2) whether a camera runs or not.
// Kinds of argument: b byte, w 16-bit word, u 32-bit number (C notation, no
// sign), s seconds (a decimal number above 0), h hex bytes, t any text.
struct Command {
  const char* name;
  const char* args;   // usage text of its arguments
  const char* kinds;  // one kind letter per argument
  int least;          // arguments it needs; the rest are optional
  bool uac;           // talks to the UAC node (video1) by default
};

constexpr Command kCommands[] = {
    {"status", "", "", 0, false},
    {"setup", "<bmRequestType> <bRequest> <wValue> <wIndex> <wLength> [hex OUT data]", "bbwwwh", 5, false},
    {"negotiate", "<format> <frame> <interval>", "bbu", 3, false},
    {"event", "<type> [hex payload]", "uh", 1, false},
    {"take", "<count> <file prefix> [timeout ms]", "utu", 2, false},
    {"frames", "<count> <file prefix> [seconds]", "uts", 2, false},
    {"stream", "<seconds>", "s", 1, false},
    {"fault", "<which> <errno> [count]", "tuu", 2, false},
    {"autoconsume", "<fps>", "u", 1, false},
    {"grant", "<buffers>", "u", 1, false},
    {"connect", "", "", 0, true},
    {"disconnect", "", "", 0, true},
    {"streamon", "", "", 0, true},
    {"streamoff", "", "", 0, true},
    {"rate", "<hz>", "u", 1, true},
    {"wav", "<file> <seconds> [rate]", "tsu", 2, true},
};

const char kOptions[] = "gadget-host [--root DIR] [--node videoN]";

void PrintUsage(FILE* to) {
  fprintf(to,
          "usage: %s <command> [arguments]\n"
          "The USB host of the simulated gadget, through DIR/dev/<node>.host (DIR: --root, else $PTZ_ROOT;\n"
          "node video0, or video1 for connect, disconnect, streamon, streamoff, rate and wav).\n"
          "Numbers take C notation (0x21).  Commands:\n",
          kOptions);
  for (const Command& c : kCommands) fprintf(to, "  %s %s\n", c.name, c.args);
  fprintf(to,
          "Exit status: 0 done, 1 a stall, a time-out or an error of the node, 2 wrong arguments.\n"
          "platform/gadget/README.md says what each command does.\n");
}

[[noreturn]] void WrongArguments(const Command* c, const std::string& why) {
  fprintf(stderr, "gadget-host: %s\n", why.c_str());
  if (c != nullptr) {
    fprintf(stderr, "usage: %s %s %s\n", kOptions, c->name, c->args);
  } else {
    PrintUsage(stderr);
  }
  exit(2);
}

// Unsigned numbers only: strtoul would take "-1" as its largest value.
bool ParseNumber(const char* s, unsigned long max, unsigned long* out) {
  if (!isdigit(static_cast<unsigned char>(s[0]))) return false;
  char* end = nullptr;
  errno = 0;
  unsigned long v = strtoul(s, &end, 0);
  if (errno != 0 || *end != '\0' || v > max) return false;
  *out = v;
  return true;
}

bool IsHexBytes(const char* s) {
  size_t digits = 0;
  for (const char* p = s; *p; ++p) {
    if (*p == ' ' || *p == ':') continue;
    if (!isxdigit(static_cast<unsigned char>(*p))) return false;
    ++digits;
  }
  return digits % 2 == 0;
}

void CheckArguments(const Command& c, int count, char** arg) {
  const std::string name = c.name;
  if (count < c.least) WrongArguments(&c, name + ": missing arguments");
  if (count > static_cast<int>(strlen(c.kinds))) WrongArguments(&c, name + ": too many arguments");
  for (int i = 0; i < count; ++i) {
    const char* s = arg[i];
    unsigned long n = 0;
    bool ok = true;
    const char* want = "";
    switch (c.kinds[i]) {
      case 'b':
        ok = ParseNumber(s, 0xFF, &n);
        want = "a number 0 to 255";
        break;
      case 'w':
        ok = ParseNumber(s, 0xFFFF, &n);
        want = "a number 0 to 65535";
        break;
      case 'u':
        ok = ParseNumber(s, 0xFFFFFFFF, &n);
        want = "a number 0 to 4294967295";
        break;
      case 'h':
        ok = IsHexBytes(s);
        want = "hex bytes (an even number of hex digits)";
        break;
      case 's': {
        char* end = nullptr;
        double v = strtod(s, &end);
        ok = end != s && *end == '\0' && v > 0 && v <= 86400;
        want = "seconds above 0 (at most 86400)";
        break;
      }
      default:
        break;
    }
    if (!ok) WrongArguments(&c, name + ": '" + s + "' is not " + want);
  }
  unsigned long hz = 0;
  if (name == "rate" && (!ParseNumber(arg[0], 0xFFFFFF, &hz) || hz == 0)) {
    WrongArguments(&c, "rate: 1 to 16777215 Hz");
  }
  if (name == "wav") {
    if (strtod(arg[1], nullptr) > 600) WrongArguments(&c, "wav: at most 600 seconds");
    if (count >= 3 && (!ParseNumber(arg[2], 384000, &hz) || hz == 0)) WrongArguments(&c, "wav: rate 1 to 384000 Hz");
  }
}

const Command* FindCommand(const std::string& name) {
  for (const Command& c : kCommands) {
    if (name == c.name) return &c;
  }
  return nullptr;
}

void Connect(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) Die("socket path too long: " + path);
  memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  g_fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (g_fd < 0 || connect(g_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    Die("cannot connect to " + path + " (" + strerror(errno) +
        "): is a camera running on that root, with its USB gadget started?");
  }
  int big = 4 << 20;
  setsockopt(g_fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
}

// Runs a command whose arguments CheckArguments took.
int Run(const std::string& cmd, int left, char** arg) {
  if (cmd == "status") {
    GadgetWireRecord r = Request(GADGET_OP_STATUS, {});
    fwrite(r.body.data(), 1, r.body.size(), stdout);
    return 0;
  }
  if (cmd == "setup") {
    std::vector<uint8_t> in;
    std::vector<uint8_t> out = left >= 6 ? Hex(arg[5]) : std::vector<uint8_t>();
    if (!Setup(static_cast<uint8_t>(Num(arg[0])), static_cast<uint8_t>(Num(arg[1])), static_cast<uint16_t>(Num(arg[2])),
               static_cast<uint16_t>(Num(arg[3])), static_cast<uint16_t>(Num(arg[4])), out, &in)) {
      printf("STALL\n");
      return 1;
    }
    printf("%s\n", HexText(in).c_str());
    return 0;
  }
  if (cmd == "negotiate") {
    return Negotiate(static_cast<unsigned>(Num(arg[0])), static_cast<unsigned>(Num(arg[1])),
                     static_cast<uint32_t>(Num(arg[2])));
  }
  if (cmd == "event") {
    printf("reached %u\n", Event(static_cast<uint32_t>(Num(arg[0])), left >= 2 ? Hex(arg[1]) : std::vector<uint8_t>()));
    return 0;
  }
  const char* const uacEvents[] = {"connect", "disconnect", "streamon", "streamoff"};
  for (uint32_t i = 0; i < 4; ++i) {
    if (cmd == uacEvents[i]) {
      printf("reached %u\n", Event(kUacEvent + i, {}));
      return 0;
    }
  }
  if (cmd == "rate") {
    std::vector<uint8_t> payload;
    PutLe(&payload, 3, 4);  // data length, then the rate in 3 bytes
    PutLe(&payload, static_cast<uint32_t>(Num(arg[0])), 3);
    printf("reached %u\n", Event(kUacRate, payload));
    return 0;
  }
  if (cmd == "wav") {
    return Wav(arg[0], strtod(arg[1], nullptr), left >= 3 ? static_cast<uint32_t>(Num(arg[2])) : NodeRate());
  }
  if (cmd == "take") return Take(Num(arg[0]), arg[1], left >= 3 ? static_cast<uint32_t>(Num(arg[2])) : 2000);
  if (cmd == "frames") return Frames(Num(arg[0]), arg[1], left >= 3 ? strtod(arg[2], nullptr) : 60);
  if (cmd == "stream") return Stream(strtod(arg[0], nullptr));
  if (cmd == "fault") {
    std::string text = std::string(arg[0]) + " " + arg[1] + " " + (left >= 3 ? arg[2] : "-1");
    Request(GADGET_OP_FAULT, std::vector<uint8_t>(text.begin(), text.end()));
    return 0;
  }
  if (cmd == "autoconsume") {
    Request(GADGET_OP_AUTOCONSUME, Word(static_cast<uint32_t>(Num(arg[0]))));
    return 0;
  }
  Request(GADGET_OP_GRANT, Word(static_cast<uint32_t>(Num(arg[0]))));  // grant
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string root = getenv("PTZ_ROOT") ? getenv("PTZ_ROOT") : "";
  std::string node;
  int a = 1;
  for (; a < argc && argv[a][0] == '-'; ++a) {
    const std::string option = argv[a];
    if (option == "--help" || option == "-h") {
      PrintUsage(stdout);
      return 0;
    }
    if (option != "--root" && option != "--node") WrongArguments(nullptr, "unknown option " + option);
    if (a + 1 >= argc) WrongArguments(nullptr, option + " needs a value");
    (option == "--root" ? root : node) = argv[++a];
  }
  if (a >= argc) WrongArguments(nullptr, "no command given");
  const Command* c = FindCommand(argv[a]);
  if (c == nullptr) WrongArguments(nullptr, std::string("unknown command ") + argv[a]);
  const int left = argc - a - 1;
  char** arg = argv + a + 1;
  for (int i = 0; i < left; ++i) {
    if (strcmp(arg[i], "--help") == 0) {
      printf("usage: %s %s %s\n", kOptions, c->name, c->args);
      return 0;
    }
  }
  CheckArguments(*c, left, arg);
  if (root.empty()) WrongArguments(nullptr, "no run root: give --root DIR or set PTZ_ROOT");
  if (node.empty()) node = c->uac ? "video1" : "video0";
  Connect(root + "/dev/" + node + ".host");
  return Run(c->name, left, arg);
}
