// Fixture helper: takes descriptors until the next one is numbered above
// FD_SETSIZE, so that sockets made afterwards are too (what select cannot
// watch).  The descriptor limit is raised for the test when it must be.
#pragma once
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <unistd.h>

#include <vector>

class HighDescriptors {
 public:
  HighDescriptors() {
    getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit raised = saved_;
    if (raised.rlim_cur < 1400 && raised.rlim_max >= 1400) raised.rlim_cur = 1400;
    setrlimit(RLIMIT_NOFILE, &raised);
    int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null >= 0) held_.push_back(null);
    for (int fd = null; fd >= 0 && fd <= FD_SETSIZE;) {
      fd = dup(null);
      if (fd >= 0) held_.push_back(fd);
    }
  }
  ~HighDescriptors() {
    for (int fd : held_) close(fd);
    setrlimit(RLIMIT_NOFILE, &saved_);
  }
  bool Ok() const { return !held_.empty() && held_.back() >= FD_SETSIZE; }

 private:
  rlimit saved_ = {};
  std::vector<int> held_;
};

