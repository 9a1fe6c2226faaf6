// Fixture helper: every test gets a fresh PTZ_ROOT folder, laid out like the
// device's file system, removed afterwards.  A root made while another test
// root is in force (a death test's child process, which inherits the
// parent's PTZ_ROOT and ends without running destructors) is made inside
// that one, so the parent's removal takes it too.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/host/ptz_root.h"

class TestRoot {
 public:
  TestRoot() {
    std::string base = "/tmp";
    const char* outer = getenv("PTZ_ROOT");
    std::error_code ec;
    if (outer != nullptr && std::string(outer).rfind("/tmp/ptzunit-", 0) == 0 &&
        std::filesystem::is_directory(outer, ec)) {
      base = outer;
    }
    std::string tmpl = base + "/ptzunit-XXXXXX";
    path_ = mkdtemp(tmpl.data());
    for (const char* d : {"mnt/app", "usr/preset", "var/res", "ipc", "dev", "sim/inject", "sdcard"}) {
      std::filesystem::create_directories(path_ + "/" + d);
    }
    setenv("PTZ_ROOT", path_.c_str(), 1);
    PtzRootReload();
  }
  ~TestRoot() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    unsetenv("PTZ_ROOT");
    PtzRootReload();
  }
  const std::string& Path() const { return path_; }
  std::string File(const std::string& devicePath) const { return path_ + devicePath; }
  std::string Read(const std::string& devicePath) const {
    std::ifstream in(File(devicePath), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  void Write(const std::string& devicePath, const std::string& data) const {
    std::ofstream out(File(devicePath), std::ios::binary);
    out << data;
  }

 private:
  std::string path_;
};

class RootedTest : public ::testing::Test {
 protected:
  TestRoot root_;
};
