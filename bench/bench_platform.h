// The media platform stand-in of a benchmark, brought up once per program:
// a fresh root, one common pool of blkCnt blocks of blkSize bytes, the system.
#pragma once
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/host/ptz_root.h"
#include "platform/mpp/mpp_sys.h"

// A fresh PTZ_ROOT for the program, removed when the program exits.
inline std::string BenchRootUp() {
  static std::string root;
  if (!root.empty()) return root;
  char tmpl[] = "/tmp/ptzbench-XXXXXX";
  root = mkdtemp(tmpl);
  setenv("PTZ_ROOT", root.c_str(), 1);
  PtzRootReload();
  atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  });
  return root;
}

inline void BenchPlatformUp(uint32_t blkSize, uint32_t blkCnt) {
  static bool done = false;
  if (done) return;
  done = true;
  BenchRootUp();
  MppVbConf conf{};
  conf.maxPoolCnt = 16;
  conf.commPool[0].blkSize = blkSize;
  conf.commPool[0].blkCnt = blkCnt;
  HI_MPI_VB_SetConf(&conf);
  HI_MPI_VB_Init();
  MppSysConf sys{64};
  HI_MPI_SYS_SetConf(&sys);
  HI_MPI_SYS_Init();
}
