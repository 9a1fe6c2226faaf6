/*
 * Each setting is read from its environment variable on every call, falling back to a loopback
 * default when unset or empty.
 */
#include "platform/host/ptz_net.h"

#include <cstdlib>

namespace {
const char* Setting(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0' ? value : fallback;
}
}  // namespace

const char* PtzNetInterface() { return Setting("PTZ_NET_IF", "lo"); }
const char* PtzTunnelOptionsPrefix() { return Setting("PTZ_TUNNEL_OPTIONS_PREFIX", "127.0."); }
const char* PtzTunnelDescribeAddress() { return Setting("PTZ_TUNNEL_DESCRIBE_ADDR", "127.0.0.1"); }
