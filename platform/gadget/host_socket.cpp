// The simulator's host side out of process: the record codec of the host
// socket, the requests it serves, the socket's server thread, and the
// kernel-module scripts that bring the gadget nodes up.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/gadget/gadget_sim.h"
#include "platform/gadget/gadget_wire.h"
#include "platform/host/ptz_root.h"
#include "platform/host/ptz_runner.h"

namespace {

// A reply whose body is the string's bytes, without a terminating zero.
std::vector<uint8_t> Text(uint32_t op, const std::string& text) { return GadgetWireEncode(op, text.data(), text.size()); }

// A reply whose body is one little-endian u32: 8 header bytes plus 4.
std::vector<uint8_t> Word(uint32_t op, uint32_t v) {
  std::vector<uint8_t> body;
  GadgetWirePut32(&body, v);
  return GadgetWireEncode(op, body.data(), body.size());
}

}  // namespace

// Each request yields at least one reply record; only a successful TAKE yields more than one, a
// BUFFER followed by its DATA records.
std::vector<std::vector<uint8_t>> GadgetHostServe(const std::string& node, const uint8_t* data, size_t len) {
  std::vector<std::vector<uint8_t>> replies;
  GadgetWireRecord rec;
  if (!GadgetWireDecode(data, len, &rec)) {
    replies.push_back(Text(GADGET_REPLY_ERROR, "malformed record"));
    return replies;
  }
  const std::vector<uint8_t>& b = rec.body;
  // needs queues the "short record" error itself, so a case only has to break when it returns
  // false; a longer body is accepted, and for SETUP the extra bytes are the OUT data.
  auto needs = [&](size_t n) {
    if (b.size() >= n) return true;
    replies.push_back(Text(GADGET_REPLY_ERROR, "short record"));
    return false;
  };
  switch (rec.op) {
    case GADGET_OP_SETUP: {
      if (!needs(sizeof(usb_ctrlrequest))) break;
      usb_ctrlrequest req;
      // The bytes after the 8-byte request are passed on as OUT data; their length may be 0.
      memcpy(&req, b.data(), sizeof req);  // the USB wire order is little-endian, as the host's
      std::vector<uint8_t> in;
      if (GadgetSimSetup(node, req, b.data() + sizeof req, b.size() - sizeof req, &in) != 0) {
        replies.push_back(GadgetWireEncode(GADGET_REPLY_STALL, nullptr, 0));
      } else {
        replies.push_back(GadgetWireEncode(GADGET_REPLY_RESPONSE, in.data(), in.size()));
      }
      break;
    }
    case GADGET_OP_EVENT: {
      if (!needs(4 + 64)) break;
      int reached = GadgetSimEvent(node, GadgetWireGet32(b.data()), b.data() + 4);
      // A negative count is the driver refusing the event (the UAC rate check), which the client
      // sees as a stall.
      if (reached < 0) {
        replies.push_back(GadgetWireEncode(GADGET_REPLY_STALL, nullptr, 0));
      } else {
        replies.push_back(Word(GADGET_REPLY_OK, static_cast<uint32_t>(reached)));
      }
      break;
    }
    case GADGET_OP_TAKE: {
      if (!needs(4)) break;
      GadgetFrame f;
      // The client's wait is capped at 60 s here, and GadgetSimTake clamps it again to the
      // simulator's longest wait.
      int timeout = static_cast<int>(std::min<uint32_t>(GadgetWireGet32(b.data()), 60000));
      if (GadgetSimTake(node, timeout, &f) != 1) {
        replies.push_back(GadgetWireEncode(GADGET_REPLY_NONE, nullptr, 0));
        break;
      }
      std::vector<uint8_t> head;
      GadgetWirePut32(&head, f.index);
      GadgetWirePut32(&head, f.bytesused);
      replies.push_back(GadgetWireEncode(GADGET_REPLY_BUFFER, head.data(), head.size()));
      // Frame data is cut into payload-sized chunks so each DATA record passes the decoder's
      // limit: 150000 bytes become records of 65536, 65536 and 18928 bytes; an empty frame gets
      // only the BUFFER record.
      for (size_t off = 0; off < f.data.size(); off += kGadgetWireMaxPayload) {
        size_t n = std::min(kGadgetWireMaxPayload, f.data.size() - off);
        replies.push_back(GadgetWireEncode(GADGET_REPLY_DATA, f.data.data() + off, n));
      }
      break;
    }
    case GADGET_OP_STATUS:
      replies.push_back(Text(GADGET_REPLY_TEXT, GadgetSimStatus(node)));
      break;
    case GADGET_OP_FAULT: {
      // The FAULT body is text, read as whitespace-separated words.
      std::istringstream words(std::string(b.begin(), b.end()));
      std::string which;
      int err = 0, count = -1;
      // errno must lie in 1..4095 and the fault name be at most 64 characters.
      if (!(words >> which >> err) || err <= 0 || err > 4095 || which.size() > 64) {
        replies.push_back(Text(GADGET_REPLY_ERROR, "fault: <which> <errno> [count]"));
        break;
      }
      words >> count;
      // A count that is absent or 0 reaches the simulator as -1, which the header describes as
      // "always".
      GadgetSimFault(node, which, err, count == 0 ? -1 : count);
      replies.push_back(Word(GADGET_REPLY_OK, 0));
      break;
    }
    case GADGET_OP_AUTOCONSUME:
      if (!needs(4)) break;
      // fps is capped at 240; 0 stops the consumer.
      GadgetSimAutoConsume(node, static_cast<int>(std::min<uint32_t>(GadgetWireGet32(b.data()), 240)));
      replies.push_back(Word(GADGET_REPLY_OK, 0));
      break;
    case GADGET_OP_GRANT:
      if (!needs(4)) break;
      // The grant is capped at 32, the same cap ReqBufs puts on a count asked for.
      GadgetSimSetGrant(node, std::min<uint32_t>(GadgetWireGet32(b.data()), 32));
      replies.push_back(Word(GADGET_REPLY_OK, 0));
      break;
    default:
      replies.push_back(Text(GADGET_REPLY_ERROR, "unknown op"));
  }
  return replies;
}

namespace {

// One server thread per node for the life of the process; it follows the
// root (a new $PTZ_ROOT gets a new socket).
struct Server {
  std::string node;
  // The path listenFd was bound to; compared with the current root's path on each loop.
  std::string boundPath;
  // -1 while no socket is bound; ServerBody then retries.
  int listenFd = -1;
};

std::mutex g_serversLock;
// Allocated and never freed so it survives static destruction; guarded by g_serversLock.
std::map<std::string, bool>& Started() {
  static auto* s = new std::map<std::string, bool>;
  return *s;
}

// Keeps the socket while the path is unchanged and its file still exists; a changed $PTZ_ROOT or a
// deleted socket file both lead to a fresh bind, and any failure leaves listenFd at -1.
void Rebind(Server* s) {
  std::string want = PtzPath("/dev/" + s->node + ".host");
  if (want == s->boundPath && s->listenFd >= 0) {
    struct stat st;
    if (stat(want.c_str(), &st) == 0) return;
  }
  if (s->listenFd >= 0) close(s->listenFd);
  s->listenFd = -1;
  s->boundPath = want;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // sun_path must hold the path and its terminating zero; a longer path leaves no socket, retried
  // on the next loop.
  if (want.size() >= sizeof addr.sun_path) return;
  memcpy(addr.sun_path, want.c_str(), want.size() + 1);
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  // Removes a socket file left by an earlier bind, which would otherwise make bind fail.
  unlink(want.c_str());
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 4) != 0) {
    close(fd);
    return;
  }
  s->listenFd = fd;
}

// Clients are served side by side, each on its own thread and each one
// request at a time in its order: a host that streams does not hold the
// node for the others (their control transfers go one at a time, as on the
// bus, and each answer goes to the client that asked).
constexpr int kMaxClients = 8;
// Clients with a live thread, counted across all nodes.
std::atomic<int> g_clients{0};

void ServeClient(const std::string& node, int fd) {
  // One byte more than the largest valid record: a larger SEQPACKET datagram arrives truncated to
  // this size and is then refused by the decoder's length check.
  std::vector<uint8_t> buf(kGadgetWireHeader + kGadgetWireMaxPayload + 1);
  for (;;) {
    ssize_t n = recv(fd, buf.data(), buf.size(), 0);
    // Ends on the peer's close, a receive error, or (below) a failed send.
    if (n <= 0) return;
    for (auto& reply : GadgetHostServe(node, buf.data(), static_cast<size_t>(n))) {
      if (send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) return;
    }
  }
}

void ServerBody(Server s) {
  for (;;) {
    Rebind(&s);
    if (s.listenFd < 0) {
      // No socket yet: try again every 200 ms.
      usleep(200000);
      continue;
    }
    pollfd p = {s.listenFd, POLLIN, 0};
    // The 200 ms poll timeout makes Rebind run at least that often, so a root change is noticed
    // even while no client connects.
    if (poll(&p, 1, 200) <= 0) continue;
    int client = accept4(s.listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    // fetch_add returns the count before this client, so the ninth concurrent client gets an ERROR
    // record and is closed.
    if (g_clients.fetch_add(1) >= kMaxClients) {
      g_clients.fetch_sub(1);
      auto no = Text(GADGET_REPLY_ERROR, "too many host clients (" + std::to_string(kMaxClients) + ")");
      send(client, no.data(), no.size(), MSG_NOSIGNAL);
      close(client);
      continue;
    }
    // A 4 MiB send buffer leaves room for the several datagrams of one TAKE reply.
    int big = 4 << 20;
    setsockopt(client, SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    // The thread keeps its own copies of the node name and descriptor and gives its client slot
    // back when the client is done.
    std::thread([node = s.node, client] {
      ServeClient(node, client);
      close(client);
      g_clients.fetch_sub(1);
    }).detach();
  }
}

// The kernel-module scripts of /mnt/app/uvc_ko: the UVC function on video0,
// the UAC driver on video1, each with its host socket.
int LoadGadgetModules(const std::vector<std::string>&, std::string*) {
  // Writes "uvc" to video0's marker and "uac" to video1's, the first word ReadKind reads; the
  // script arguments are ignored, and 1 is returned if a marker cannot be created.
  for (const auto& [node, kind] : {std::pair<const char*, const char*>{"video0", "uvc"}, {"video1", "uac"}}) {
    std::string marker = PtzPath(std::string("/dev/") + node);
    int fd = open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return 1;
    ssize_t ignored = write(fd, kind, strlen(kind));
    (void)ignored;
    ignored = write(fd, "\n", 1);
    close(fd);
    // Starts the host socket only on the first call for a node.
    GadgetSimServeHostSocket(node);
  }
  return 0;
}

struct RegisterScripts {
  // Runs when the program loads, so the runner answers these four script names with
  // LoadGadgetModules.
  RegisterScripts() {
    for (const char* script : {"bulk.sh", "bulk_qne_zpl.sh", "bulk_jov_zpl.sh", "lso.sh"}) {
      PtzRunnerSetHandler(script, LoadGadgetModules);
    }
  }
} g_scripts;

}  // namespace

void GadgetSimServeHostSocket(const std::string& node) {
  std::lock_guard<std::mutex> lock(g_serversLock);
  // Later calls for a node return at once, even after a root change, since the running thread's
  // Rebind follows the root.
  if (Started()[node]) return;
  Started()[node] = true;
  Server s;
  s.node = node;
  // The thread owns its copy of the Server.
  std::thread(ServerBody, s).detach();
}
