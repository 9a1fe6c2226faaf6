// Durable writes of persistent files: the data goes to a temporary file in
// the same folder, is flushed to disk, and replaces the target with rename(),
// so a crash at any point leaves either the old or the new file whole.
// Every file that holds parameters, settings, presets, calibration or channel
// data is written this way.  Paths are host paths (see PtzPath()).  Each
// write first removes the temporaries of the same file that an interrupted
// earlier write left behind ("<file>.tmp" and six characters).
#pragma once
#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>

// Writes the whole file; 0 on success, -1 on failure (errno set, target untouched).
int PtzDurableWrite(const char* hostPath, const void* data, size_t len, int mode = 0644);
int PtzDurableWrite(const std::string& hostPath, const std::string& data, int mode = 0644);

// A streaming form: write through File(), then Commit() (or the destructor
// discards the temporary file).
class PtzDurableFile {
 public:
  explicit PtzDurableFile(std::string hostPath, int mode = 0644);
  ~PtzDurableFile();
  PtzDurableFile(const PtzDurableFile&) = delete;
  PtzDurableFile& operator=(const PtzDurableFile&) = delete;
  FILE* File() const { return file_; }
  bool Ok() const { return file_ != nullptr; }
  int Commit();  // 0 / -1

 private:
  std::string path_;
  std::string tmp_;
  FILE* file_ = nullptr;
};

// Fuzz hook: false skips the fsync of the data and of the folder (a fuzz
// target writes thousands of files a second and no crash is simulated);
// true (the default) flushes.  PtzDurableSyncs counts the fsync calls made.
void PtzDurableSetSync(bool on);
long PtzDurableSyncs();

// Test hook: called after the temporary file is flushed and before the
// rename (a test may end the process there to simulate a crash).
void PtzDurableSetBeforeRenameHook(std::function<void(const std::string& hostPath)> hook);

// Test hook to inject failures: asked at each step of a durable write with
// the target's host path; a non-zero answer is the errno the step fails with
// (the target stays untouched).  nullptr removes it.
enum class PtzDurableStep { kCreate, kWrite, kRename };
void PtzDurableSetFailHook(std::function<int(const std::string& hostPath, PtzDurableStep step)> hook);
