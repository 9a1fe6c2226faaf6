/*
 * Checks a host name as sethostname() would and durably records it, newline-terminated, in the
 * simulator's folder.
 */
#include "platform/host/ptz_hostname.h"

#include <cerrno>
#include <string>

#include "platform/host/ptz_durable.h"
#include "platform/host/ptz_root.h"

int PtzSetHostName(const char* name, size_t len) {
  if (name == nullptr || len > kPtzHostNameMax) {
    errno = EINVAL;
    return -1;
  }
  return PtzDurableWrite(PtzSimDir() + "/hostname", std::string(name, len) + "\n");
}
