// A run of failures of one platform call on a media thread (the encoder
// stream thread, the audio capture thread).  A failure that persists must not
// spin its thread or flood the log: the thread pauses between retries, says
// the failure once when a run begins, and gives the count when it ends.  What
// a persistent failure means for the camera is the supervision loop's
// business (its encoder heartbeat).
#pragma once
#include <cstdint>

// Pause between two retries of a failed call.
constexpr unsigned kRetryPauseMs = 100;

struct RetryEpisode {
  uint32_t failures = 0;
  // Counts a failure; true for the first of a run (report it then).
  bool Fail() { return failures++ == 0; }
  // Ends a run: its failure count, 0 when no run was going on.
  uint32_t Succeed() {
    uint32_t n = failures;
    failures = 0;
    return n;
  }
};
