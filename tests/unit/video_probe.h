// Test helpers for encoded video: synthetic NV21 pictures and ffprobe runs
// over encoded byte streams.
#pragma once
#include <stdint.h>
#include <stdio.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

// An NV21 picture (luma, then interleaved V,U) with a moving pattern and some
// noise, so that the encoders have real work and frames differ.
struct TestNv21 {
  int width;
  int height;
  std::vector<uint8_t> data;

  TestNv21(int w, int h) : width(w), height(h), data(static_cast<size_t>(w) * h * 3 / 2) {}
  uint8_t* Y() { return data.data(); }
  uint8_t* VU() { return data.data() + static_cast<size_t>(width) * height; }

  void Paint(int frame, uint8_t v = 160, uint8_t u = 90) {
    uint32_t seed = 12345u + static_cast<uint32_t>(frame) * 7919u;
    for (int y = 0; y < height; ++y) {
      uint8_t* row = Y() + static_cast<size_t>(y) * width;
      for (int x = 0; x < width; ++x) {
        seed = seed * 1103515245u + 12345u;
        row[x] = static_cast<uint8_t>(((x + frame * 8) ^ y) + ((seed >> 16) & 15));
      }
    }
    for (int y = 0; y < height / 2; ++y) {
      uint8_t* row = VU() + static_cast<size_t>(y) * width;
      for (int x = 0; x < width / 2; ++x) {
        row[2 * x] = v;
        row[2 * x + 1] = u;
      }
    }
  }
};

// What ffprobe reports of the first video stream of a file.
struct ProbeResult {
  bool ok = false;
  std::string codec;
  int width = 0;
  int height = 0;
  int frames = 0;
  std::string frameRate;  // r_frame_rate, such as "25/1"
  std::string errors;     // ffprobe's error output
};

// Writes bytes to a new temporary file; its path, empty on failure.
inline std::string WriteTempFile(const std::vector<uint8_t>& bytes) {
  char path[] = "/tmp/ptzprobe-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return std::string();
  size_t off = 0;
  while (off < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + off, bytes.size() - off);
    if (n <= 0) break;
    off += static_cast<size_t>(n);
  }
  close(fd);
  return path;
}

inline ProbeResult ProbeBytes(const std::vector<uint8_t>& bytes, const std::string& format) {
  ProbeResult r;
  const std::string path = WriteTempFile(bytes);
  if (path.empty()) return r;
  std::string errPath = path + ".err";
  std::string cmd = "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                    "stream=codec_name,width,height,nb_read_frames,r_frame_rate -of default=nw=1 ";
  if (!format.empty()) cmd += "-f " + format + " ";
  cmd += path + " 2>" + errPath;
  FILE* p = popen(cmd.c_str(), "r");
  if (p != nullptr) {
    char line[256];
    std::map<std::string, std::string> kv;
    while (fgets(line, sizeof line, p) != nullptr) {
      std::string s(line);
      while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
      size_t eq = s.find('=');
      if (eq != std::string::npos) kv[s.substr(0, eq)] = s.substr(eq + 1);
    }
    r.ok = pclose(p) == 0 && kv.count("codec_name") != 0;
    r.codec = kv["codec_name"];
    r.width = atoi(kv["width"].c_str());
    r.height = atoi(kv["height"].c_str());
    r.frames = atoi(kv["nb_read_frames"].c_str());
    r.frameRate = kv["r_frame_rate"];
  }
  if (FILE* e = fopen(errPath.c_str(), "r")) {
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, e)) > 0) r.errors.append(buf, n);
    fclose(e);
  }
  unlink(errPath.c_str());
  unlink(path.c_str());
  return r;
}

// The last picture of a stream (`size` bytes), decoded by ffmpeg into the
// raw pixel format `pixFmt`.
inline bool DecodeLastPicture(const std::vector<uint8_t>& bytes, const std::string& format, const std::string& pixFmt,
                              size_t size, std::vector<uint8_t>* picture) {
  const std::string path = WriteTempFile(bytes);
  if (path.empty()) return false;
  const std::string cmd = "ffmpeg -v error -f " + format + " -i " + path + " -f rawvideo -pix_fmt " + pixFmt + " - 2>/dev/null";
  std::vector<uint8_t> all;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) all.insert(all.end(), buf, buf + n);
    pclose(p);
  }
  unlink(path.c_str());
  if (all.size() < size || all.size() % size != 0) return false;
  picture->assign(all.end() - static_cast<ptrdiff_t>(size), all.end());
  return true;
}

// NAL unit type of the unit that follows a 4-byte start code at p.
inline int NalTypeAt(const uint8_t* p, bool hevc) { return hevc ? (p[4] >> 1) & 0x3F : p[4] & 0x1F; }
