// Network settings of the host build: the interface whose IPv4 address the
// camera announces, and the addresses its RTSP tunnel looks for at the start
// of a tunnel's first request.  On the host they default to loopback, so a
// client on the same machine (ffmpeg, curl) is served as a LAN client would
// be; PTZ_NET_IF, PTZ_TUNNEL_OPTIONS_PREFIX and PTZ_TUNNEL_DESCRIBE_ADDR set
// others.
#pragma once

// Name of the camera's network interface ("lo").
const char* PtzNetInterface();
// Address prefix of the URL in a tunnel's first OPTIONS request ("127.0.").
const char* PtzTunnelOptionsPrefix();
// Address in the URL of a tunnel's first DESCRIBE request ("127.0.0.1").
const char* PtzTunnelDescribeAddress();
