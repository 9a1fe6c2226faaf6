// TCP client connection with optional time-outs, buffer sizes and local port.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app/module/pub/commonfunction/commonfunction.h"

namespace {
// Whole seconds only; 5 sets a 5-second receive or send limit.
bool SetSeconds(int sock, int option, int seconds) {
  struct timeval tv = {seconds, 0};
  return setsockopt(sock, SOL_SOCKET, option, &tv, sizeof tv) == 0;
}

bool SetInt(int sock, int level, int option, int value) {
  return setsockopt(sock, level, option, &value, sizeof value) == 0;
}

int Fail(int sock, const char* message, int code) {
  printf("%s\n", message);
  close(sock);
  return code;
}
}  // namespace

// Returns a connected descriptor or a negative code: -1 no config or socket, -2 bad address or
// failed connect, -3..-6 one per option, -7 reuse or bind. Every failure after socket() closes the
// socket.
int CreatTcpClient(_TCP_CONFIG_* config) {
  if (config == NULL) return -1;
  int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0) {
    printf("create sock failed !!!!!\n");
    return -1;
  }
  // The result is ignored, so a failure keeps the system's SYN retry count.
  if (config->bFastFail) SetInt(sock, IPPROTO_TCP, TCP_SYNCNT, 1);
  if (config->nRecvTimeout != 0 && !SetSeconds(sock, SO_RCVTIMEO, config->nRecvTimeout)) {
    return Fail(sock, "set recvtimeout failed !!!", -3);
  }
  if (config->nSendTimeout != 0 && !SetSeconds(sock, SO_SNDTIMEO, config->nSendTimeout)) {
    return Fail(sock, "set sendtimeout failed !!!", -4);
  }
  if (config->nSendBufSize != 0 && !SetInt(sock, SOL_SOCKET, SO_SNDBUF, config->nSendBufSize)) {
    return Fail(sock, "set sendbuf failed !!!", -5);
  }
  if (config->nRecvBufSize != 0 && !SetInt(sock, SOL_SOCKET, SO_RCVBUF, config->nRecvBufSize)) {
    return Fail(sock, "set recvbuf failed !!!", -6);
  }
  if (config->nLocalPort != 0) {
    // Set before bind so a local port still held by an earlier connection's closing state can be
    // bound again.
    if (!SetInt(sock, SOL_SOCKET, SO_REUSEADDR, 1)) return Fail(sock, "setsock SO_REUSEADDR failed!", -7);
    struct sockaddr_in local = {};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(static_cast<uint16_t>(config->nLocalPort));
    if (bind(sock, reinterpret_cast<struct sockaddr*>(&local), sizeof local) != 0) {
      return Fail(sock, "set bind port failed !!!", -7);
    }
  }

  struct sockaddr_in server = {};
  server.sin_family = AF_INET;
  server.sin_port = htons(static_cast<uint16_t>(config->nServerPort));
  bool haveAddr = true;
  // nServerAddr is already in network order and wins; the text address is parsed only when it is
  // zero.
  if (config->nServerAddr != 0) {
    server.sin_addr.s_addr = static_cast<in_addr_t>(config->nServerAddr);
  } else {
    haveAddr = config->pServerAddr != NULL && inet_pton(AF_INET, config->pServerAddr, &server.sin_addr) == 1;
  }
  if (!haveAddr || connect(sock, reinterpret_cast<struct sockaddr*>(&server), sizeof server) != 0) {
    char text[INET_ADDRSTRLEN] = "";
    const char* shown = config->pServerAddr;
    if (config->nServerAddr != 0 || shown == NULL) {
      inet_ntop(AF_INET, &server.sin_addr, text, sizeof text);
      shown = text;
    }
    printf("connect failed    IP:%s port:%d\n", shown, config->nServerPort);
    close(sock);
    return -2;
  }
  return sock;
}
