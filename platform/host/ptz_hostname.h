// The camera's host name.  sethostname() of the camera: the name is checked
// as the system call checks it and recorded in $PTZ_ROOT/sim/hostname; the
// host's own name is never changed.
#pragma once
#include <cstddef>

// Longest host name the system accepts.
constexpr size_t kPtzHostNameMax = 64;

// 0; -1 with errno EINVAL when name is NULL or len is more than
// kPtzHostNameMax (nothing recorded then).
int PtzSetHostName(const char* name, size_t len);
