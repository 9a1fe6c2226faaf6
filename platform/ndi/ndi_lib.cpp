// Host stand-in of the NDI sending library: everything a sender does is
// written to files, and what receivers would send is read from files (see
// ndi_lib.h for the folder layout).
//
// Each sent frame adds one line to <sender>.<FourCC>.csv:
//   frame,desc_fourcc,xres,yres,rate_n,rate_d,aspect,version,packet_fourcc,
//   pts,dts,flags,data_size,extra_size,extra_hex,timecode
#include "platform/ndi/ndi_lib.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/host/ptz_capped_files.h"
#include "platform/host/ptz_root.h"

namespace {

// Points into the caller's buffer; nothing is copied.
struct Block {
  const uint8_t* data;
  int size;
};

// Made by NDIlib_send_create_v2 and deleted by NDIlib_send_destroy. frames counts every video call
// with a frame, bad ones included.
struct Sender {
  std::string name;
  std::string groups;
  std::string fileName;  // name usable in file names
  uint64_t frames = 0;
  std::vector<Block> inFlight;  // blocks of the frame the library still owns
  uint64_t inFlightHash = 0;
  uint64_t inFlightFrame = 0;
};

// Guards every global here and every Sender. NDIlib_send_capture takes it once per poll, not for
// its whole wait.
std::mutex g_lock;
// Filled on first use; NDIlib_initialize clears it so the environment is read again.
std::string g_dir;
// Numbers only unnamed senders: the first becomes "sender1".
int g_senderCount = 0;
// A second initialize on the same folder in this process leaves the dumps alone.
std::set<std::string> g_clearedDirs;  // dump folders cleared by this process
// 256 MiB.
constexpr uint64_t kDefaultDumpMax = 256ull << 20;

// Uses $PTZ_NDI_DIR when set and non-empty, otherwise the simulation folder's "ndi". mkdir errors
// are ignored, since the folders usually exist already. The caller holds g_lock.
std::string Dir() {
  if (g_dir.empty()) {
    const char* env = getenv("PTZ_NDI_DIR");
    g_dir = (env && *env) ? env : PtzSimDir() + "/ndi";
    mkdir(g_dir.c_str(), 0755);
    mkdir((g_dir + "/inbox").c_str(), 0755);
  }
  return g_dir;
}

// Unset, empty and "0" are off; any other value, such as "1" or "yes", is on.
bool Switch(const char* name) {
  const char* v = getenv(name);
  return v != nullptr && *v != '\0' && strcmp(v, "0") != 0;
}

// Keeps each event to a single line of events.log.
std::string OneLine(const char* text) {
  std::string s = text ? text : "";
  for (char& c : s) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return s;
}

// Opens the file for each call and appends. It retries after EINTR and continues after a short
// write; any other failure silently ends the write.
void AppendFile(const std::string& path, const void* data, size_t len) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (len > 0) {
    ssize_t n = write(fd, p, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    p += n;
    len -= static_cast<size_t>(n);
  }
  close(fd);
}

void Event(const std::string& line) {
  std::string l = line + "\n";
  AppendFile(Dir() + "/events.log", l.data(), l.size());
}

// "Cam 1/HD" becomes "Cam_1_HD". An empty name, "." and ".." get a leading "_", so the result is
// never a folder reference.
std::string FileName(const std::string& name) {
  std::string s = name;
  for (char& c : s) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
              c == '-';
    if (!ok) c = '_';
  }
  if (s.empty() || s == "." || s == "..") s = "_" + s;
  return s;
}

// The lowest byte comes first. A byte that is not printable, or is '/', becomes '_', so the text
// is usable in a path.
std::string FourCCText(uint32_t fourcc) {
  std::string s;
  for (int i = 0; i < 4; ++i) {
    char c = static_cast<char>((fourcc >> (8 * i)) & 0xff);
    s += (c >= 0x21 && c <= 0x7e && c != '/') ? c : '_';
  }
  return s;
}

// Covers every block in order, so any byte the caller changes after the send is very likely to
// change the value.
uint64_t Hash(const std::vector<Block>& blocks) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (const Block& b : blocks) {
    for (int i = 0; i < b.size; ++i) {
      h ^= b.data[i];
      h *= 1099511628211ull;
    }
  }
  return h;
}

// The library is done with the previous frame of this sender: it must not
// have changed since it was handed over.
void ReleaseInFlight(Sender* s) {
  // Only logs the change; the frame has already been written.
  if (!s->inFlight.empty() && Hash(s->inFlight) != s->inFlightHash) {
    Event("ASYNC_VIOLATION " + s->fileName + " frame " + std::to_string(s->inFlightFrame));
  }
  s->inFlight.clear();
}

// A control file is a one-shot flag: only the call whose unlink succeeds sees it, and it reports
// true once.
bool TakeControlFile(const std::string& path) { return unlink(path.c_str()) == 0; }

bool EndsWith(const std::string& s, const char* tail) {
  size_t n = strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// The dump files of an earlier process (frames, lines, time stamps and their
// rotations); events, the inbox and control files stay.
void ClearDumps() {
  // Names are collected first and removed after closedir, so the folder is not changed while it is
  // being read.
  DIR* d = opendir(Dir().c_str());
  if (d == nullptr) return;
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    for (const char* tail : {".es", ".csv", ".times", ".es.1", ".csv.1", ".times.1"}) {
      if (EndsWith(n, tail)) {
        names.push_back(n);
        break;
      }
    }
  }
  closedir(d);
  for (const std::string& n : names) unlink((Dir() + "/" + n).c_str());
}

}  // namespace

// Dumps are cleared only the first time each folder is used in this process. The failure switch is
// checked after that clearing.
NDILIB_API bool NDIlib_initialize(void) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_dir.clear();
  if (g_clearedDirs.insert(Dir()).second) ClearDumps();
  if (Switch("PTZ_NDI_FAIL_INIT")) {
    Event("initialize failed");
    return false;
  }
  Event("initialize");
  return true;
}

// Only logs; senders still open are not freed.
NDILIB_API void NDIlib_destroy(void) {
  std::lock_guard<std::mutex> lock(g_lock);
  Event("destroy-lib");
}

// A null settings pointer gives null. For an unnamed sender the number is taken even if
// PTZ_NDI_FAIL_CREATE then fails the call. Each sender gets its own inbox folder for
// NDIlib_send_capture.
NDILIB_API NDIlib_send_instance_t NDIlib_send_create_v2(const NDIlib_send_create_t* settings) {
  std::lock_guard<std::mutex> lock(g_lock);
  if (settings == nullptr) return nullptr;
  std::string name = settings->p_ndi_name ? settings->p_ndi_name : "";
  if (name.empty()) name = "sender" + std::to_string(++g_senderCount);
  std::string groups = settings->p_groups ? settings->p_groups : "";
  if (Switch("PTZ_NDI_FAIL_CREATE")) {
    Event("create failed name=" + OneLine(name.c_str()));
    return nullptr;
  }
  Sender* s = new Sender;
  s->name = name;
  s->groups = groups;
  s->fileName = FileName(name);
  mkdir((Dir() + "/inbox/" + s->fileName).c_str(), 0755);
  Event("create " + s->fileName + " name=" + OneLine(name.c_str()) + " groups=" + OneLine(groups.c_str()) +
        " clock_video=" + std::to_string(settings->clock_video) +
        " clock_audio=" + std::to_string(settings->clock_audio));
  return s;
}

NDILIB_API void NDIlib_send_destroy(NDIlib_send_instance_t sender) {
  std::lock_guard<std::mutex> lock(g_lock);
  Sender* s = static_cast<Sender*>(sender);
  if (s == nullptr) return;
  // The last frame sent is checked for changes before the sender is freed.
  ReleaseInFlight(s);
  Event("destroy " + s->fileName + " frames=" + std::to_string(s->frames));
  delete s;
}

NDILIB_API void NDIlib_send_add_connection_metadata(NDIlib_send_instance_t sender,
                                                    const NDIlib_metadata_frame_t* metadata) {
  std::lock_guard<std::mutex> lock(g_lock);
  Sender* s = static_cast<Sender*>(sender);
  if (s == nullptr || metadata == nullptr || metadata->p_data == nullptr) return;
  Event("connection_metadata " + s->fileName + " " + OneLine(metadata->p_data));
}

// Reads a count from the "connections" file, ignoring the time-out. A missing or unreadable file
// counts as 1, and a negative number as 0: "3" gives 3 and "-2" gives 0.
NDILIB_API int NDIlib_send_get_no_connections(NDIlib_send_instance_t sender, uint32_t) {
  std::lock_guard<std::mutex> lock(g_lock);
  if (sender == nullptr) return 0;
  FILE* f = fopen((Dir() + "/connections").c_str(), "r");
  if (f == nullptr) return 1;
  int n = 1;
  if (fscanf(f, "%d", &n) != 1) n = 1;
  fclose(f);
  return n < 0 ? 0 : n;
}

// True once for each kfreq.<sender>.<FourCC> file found.
NDILIB_API bool NDIlib_send_is_keyframe_required(NDIlib_send_instance_t sender,
                                                 const NDIlib_video_frame_v2_t* video) {
  std::lock_guard<std::mutex> lock(g_lock);
  Sender* s = static_cast<Sender*>(sender);
  if (s == nullptr || video == nullptr) return false;
  return TakeControlFile(Dir() + "/kfreq." + s->fileName + "." + FourCCText(video->FourCC));
}

NDILIB_API void NDIlib_send_send_video_scatter_async(NDIlib_send_instance_t sender,
                                                     const NDIlib_video_frame_v2_t* video,
                                                     const NDIlib_frame_scatter_t* scatter) {
  // Taken before the lock, so time spent waiting for other callers is not counted.
  struct timespec handed;  // when the frame reached the library
  clock_gettime(CLOCK_REALTIME, &handed);
  std::lock_guard<std::mutex> lock(g_lock);
  Sender* s = static_cast<Sender*>(sender);
  if (s == nullptr) return;
  // The call after a frame is when the library is done with that frame, so this is the point where
  // the previous buffers are checked.
  ReleaseInFlight(s);
  if (TakeControlFile(Dir() + "/iframe_message")) {
    printf("I-Frame insertion must occur\n");
    fflush(stdout);
  }
  // A null frame only flushes; the previous frame has still been released above.
  if (video == nullptr) {
    Event("flush " + s->fileName);
    return;
  }
  std::vector<Block> blocks;
  if (scatter != nullptr && scatter->p_data_blocks != nullptr && scatter->p_data_blocks_size != nullptr) {
    // The block list ends at the first null pointer, and negative sizes count as 0.
    for (int i = 0; scatter->p_data_blocks[i] != nullptr; ++i) {
      blocks.push_back({scatter->p_data_blocks[i], std::max(0, scatter->p_data_blocks_size[i])});
    }
  }
  ++s->frames;
  NDIlib_compressed_packet_t pkt;
  memset(&pkt, 0, sizeof(pkt));
  // The first block must be a header of exactly NDIlib_compressed_packet_version bytes, and the
  // second must be the payload of data_size bytes. The remaining bytes must total data_size plus
  // extra_data_size. For a 1000-byte payload with 40 extra bytes: header, 1000, 40.
  bool ok = !blocks.empty() && blocks[0].size == static_cast<int>(NDIlib_compressed_packet_version);
  if (ok) {
    memcpy(&pkt, blocks[0].data, NDIlib_compressed_packet_version);
    int64_t rest = 0;
    for (size_t i = 1; i < blocks.size(); ++i) rest += blocks[i].size;
    ok = blocks.size() >= 2 && blocks[1].size == static_cast<int>(pkt.data_size) &&
         rest == static_cast<int64_t>(pkt.data_size) + pkt.extra_data_size;
  }
  if (!ok) {
    Event("BAD_FRAME " + s->fileName + " frame " + std::to_string(s->frames) + " blocks " +
          std::to_string(blocks.size()));
  } else {
    std::string base = Dir() + "/" + s->fileName + "." + FourCCText(video->FourCC);
    // Past $PTZ_NDI_DUMP_MAX bytes of .es the stream's files move to their
    // ".1" names and a new dump starts.
    PtzCappedFilesMakeRoom({base + ".es", base + ".csv", base + ".times"}, static_cast<size_t>(blocks[1].size),
                           PtzFileCap("PTZ_NDI_DUMP_MAX", kDefaultDumpMax));
    AppendFile(base + ".es", blocks[1].data, static_cast<size_t>(blocks[1].size));
    std::string extra;
    char hex[3];
    // Each extra byte becomes two hex digits, so 40 extra bytes give 80 characters in the line.
    for (size_t i = 2; i < blocks.size(); ++i) {
      for (int j = 0; j < blocks[i].size; ++j) {
        snprintf(hex, sizeof(hex), "%02x", blocks[i].data[j]);
        extra += hex;
      }
    }
    char line[512];
    snprintf(line, sizeof(line), "%llu,%s,%d,%d,%d,%d,%.4f,%u,%s,%lld,%lld,%u,%u,%u,",
             static_cast<unsigned long long>(s->frames), FourCCText(video->FourCC).c_str(), video->xres, video->yres,
             video->frame_rate_N, video->frame_rate_D, static_cast<double>(video->picture_aspect_ratio),
             pkt.version, FourCCText(pkt.fourCC).c_str(), static_cast<long long>(pkt.pts),
             static_cast<long long>(pkt.dts), pkt.flags, pkt.data_size, pkt.extra_data_size);
    std::string csv = line + extra + "," + std::to_string(video->timecode) + "\n";
    AppendFile(base + ".csv", csv.data(), csv.size());
    if (Switch("PTZ_NDI_STAMP")) {
      // Latency measurement: the packet's time stamp beside the wall clock
      // (microseconds) when the frame was handed over.
      char stamp[64];
      // The wall clock in microseconds is tv_sec*1000000 + tv_nsec/1000; 2 s and 500000000 ns give
      // 2500000.
      int n = snprintf(stamp, sizeof stamp, "%lld %lld\n", static_cast<long long>(pkt.pts),
                       static_cast<long long>(handed.tv_sec) * 1000000LL + handed.tv_nsec / 1000);
      AppendFile(base + ".times", stamp, static_cast<size_t>(n));
    }
  }
  // Recorded even for a bad frame, so the next call checks these buffers too.
  s->inFlight = blocks;
  s->inFlightHash = Hash(blocks);
  s->inFlightFrame = s->frames;
}

NDILIB_API NDIlib_frame_type_e NDIlib_send_capture(NDIlib_send_instance_t sender,
                                                   NDIlib_metadata_frame_t* metadata, uint32_t timeout_ms) {
  Sender* s = static_cast<Sender*>(sender);
  if (s == nullptr || metadata == nullptr) return NDIlib_frame_type_error;
  // Polls every 10 ms without holding the lock while asleep. For a 25 ms time-out it checks at 0,
  // 10, 20 and 30 ms and then returns none; a time-out of 0 checks once.
  for (uint32_t waited = 0;; waited += 10) {
    {
      std::lock_guard<std::mutex> lock(g_lock);
      std::string inbox = Dir() + "/inbox/" + s->fileName;
      std::vector<std::string> names;
      if (DIR* d = opendir(inbox.c_str())) {
        while (struct dirent* e = readdir(d)) {
          // Names starting with '.' are skipped, and the rest are taken in sorted name order.
          if (e->d_name[0] != '.') names.push_back(e->d_name);
        }
        closedir(d);
      }
      std::sort(names.begin(), names.end());
      for (const std::string& n : names) {
        std::string path = inbox + "/" + n;
        FILE* f = fopen(path.c_str(), "rb");
        if (f == nullptr) continue;
        std::string text;
        char buf[4096];
        size_t got;
        while ((got = fread(buf, 1, sizeof(buf), f)) > 0) text.append(buf, got);
        fclose(f);
        // Each file is read once and removed, so a call returns exactly one message.
        unlink(path.c_str());
        char* copy = static_cast<char*>(malloc(text.size() + 1));
        if (copy == nullptr) return NDIlib_frame_type_error;
        memcpy(copy, text.data(), text.size());
        copy[text.size()] = '\0';
        // length leaves out the terminating zero that is added to the copy.
        metadata->length = static_cast<int>(text.size());
        metadata->timecode = 0;
        metadata->p_data = copy;
        return NDIlib_frame_type_metadata;
      }
    }
    if (waited >= timeout_ms) return NDIlib_frame_type_none;
    usleep(10 * 1000);
  }
}

// Frees what NDIlib_send_capture allocated with malloc.
NDILIB_API void NDIlib_send_free_metadata(NDIlib_send_instance_t, const NDIlib_metadata_frame_t* metadata) {
  if (metadata != nullptr) free(metadata->p_data);
}
