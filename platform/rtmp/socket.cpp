// The client's socket: creation with its buffer sizes and TCP_NODELAY,
// resolve and connect with a time-out, and the read and write steps that
// map system errors to the kit's results.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/rtmp/kit_internal.h"

namespace rtmpkit {

namespace {

// Used wherever a time-out is unset (zero or negative): the connect poll, reads, writes and answer
// waits.
constexpr int kDefaultTimeoutMs = 30000;

// Splits ms into seconds and microseconds for SO_RCVTIMEO and SO_SNDTIMEO: 2500 gives 2 s and
// 500000 µs.
timeval ToTimeval(int ms) {
    timeval tv;
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    return tv;
}

// A time-out of zero or below counts as unset, so 0 becomes 30000 while 1500 stays 1500.
int TimeoutOr(int ms) { return ms > 0 ? ms : kDefaultTimeoutMs; }

// Monotonic clock, so a change of the wall clock neither shortens nor stretches a wait's deadline.
int64_t MonotonicMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

// Opens an answer wait: ReadSome polls against this absolute deadline, so the whole wait, across
// many reads, is bounded by one receive time-out rather than one per read.
void StartWait(Client* c) { c->wait_deadline_ms = MonotonicMs() + TimeoutOr(c->recv_timeout_ms); }

// Zero means no wait is open; reads then rely only on the socket's SO_RCVTIMEO.
void EndWait(Client* c) { c->wait_deadline_ms = 0; }

// Without a socket there is nothing to set; ConnectServer calls this again once a connection
// succeeds.
void ApplyTimeouts(Client* c) {
    if (c->fd < 0) {
        return;
    }
    timeval rcv = ToTimeval(TimeoutOr(c->recv_timeout_ms));
    timeval snd = ToTimeval(TimeoutOr(c->send_timeout_ms));
    setsockopt(c->fd, SOL_SOCKET, SO_RCVTIMEO, &rcv, sizeof rcv);
    setsockopt(c->fd, SOL_SOCKET, SO_SNDTIMEO, &snd, sizeof snd);
}

int create_client_socket(Client* c) {
    // Close-on-exec: programs the camera starts must not hold the
    // connection open after the client is destroyed.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int rcvbuf = 131072;
    int sndbuf = 262144;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
    if (fd < 1) {
        if (fd == 0) {
            close(fd);
        }
        return ERROR_SOCKET_CREATE;
    }
    // Disables Nagle's algorithm so small messages such as acknowledgements leave at once instead
    // of waiting to coalesce.
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // The client owns the descriptor from here; ConnectServer closes it before making a new one.
    c->fd = fd;
    return ERROR_SUCCESS;
}

int ConnectServer(Client* c) {
    // A URL that failed to parse is reported here, before any name lookup or socket.
    if (c->url_error) {
        return c->url_error;
    }
    // IPv4 only, matching the AF_INET socket; only the first address returned is tried.
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    char port[16];
    std::snprintf(port, sizeof port, "%d", c->url.port);
    if (getaddrinfo(c->url.host.c_str(), port, &hints, &res) != 0 || !res) {
        return ERROR_RTMP_RESOLVE;
    }
    sockaddr_in addr;
    std::memcpy(&addr, res->ai_addr, sizeof addr);
    freeaddrinfo(res);

    // Connecting again replaces the old socket rather than keeping it open.
    if (c->fd >= 0) {
        close(c->fd);
        c->fd = -1;
    }
    if (int ret = create_client_socket(c)) {
        return ret;
    }
    // Non-blocking connect bounded by the send time-out.
    int flags = fcntl(c->fd, F_GETFL);
    fcntl(c->fd, F_SETFL, flags | O_NONBLOCK);
    int ret = ERROR_SUCCESS;
    // A non-blocking connect normally reports EINPROGRESS; any other error fails at once.
    if (connect(c->fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (errno != EINPROGRESS) {
            ret = ERROR_SOCKET_CONNECT;
        } else {
            pollfd pfd{c->fd, POLLOUT, 0};
            int n;
            do {
                // Writable means the connect finished, well or badly; EINTR restarts the poll with
                // the full time-out.
                n = poll(&pfd, 1, TimeoutOr(c->send_timeout_ms));
            } while (n < 0 && errno == EINTR);
            int err = 0;
            socklen_t len = sizeof err;
            if (n == 0) {
                ret = ERROR_SOCKET_TIMEOUT;
            } else if (n < 0 || getsockopt(c->fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
                ret = ERROR_SOCKET_CONNECT;
            }
        }
    }
    // Back to blocking mode, so later reads and writes wait under SO_RCVTIMEO and SO_SNDTIMEO.
    fcntl(c->fd, F_SETFL, flags);
    if (ret == ERROR_SUCCESS) {
        ApplyTimeouts(c);
    }
    return ret;
}

// Sends each iovec in turn, looping over partial sends, and returns the bytes sent; on a send
// error it returns that negative result with errno kept across the printing, and when send returns
// 0 it returns the short sum so far.
ssize_t kit_writev(int fd, const iovec* iov, int iovcnt) {
    ssize_t sum = 0;
    for (int i = 0; i < iovcnt; ++i) {
        const char* base = static_cast<const char*>(iov[i].iov_base);
        size_t done = 0;
        while (done < iov[i].iov_len) {
            // No SIGPIPE from a closed connection: the result says it.
            ssize_t n = send(fd, base + done, iov[i].iov_len - done, MSG_NOSIGNAL);
            if (n < 0) {
                int err = errno;
                perror("perror");
                std::printf("Srs_lib_simple_socket: %s %d . fd =%d  , nsent =%d \n", "writev", 243, fd, int(n));
                errno = err;
                return n;
            }
            if (n == 0) {
                std::printf("Srs_lib_simple_socket: %s %d . fd =%d  , nsent =%d \n", "writev", 255, fd, 0);
                return sum;
            }
            done += size_t(n);
            sum += n;
        }
    }
    return sum;
}

// Succeeds only when all total bytes went out; a send time-out shows as EAGAIN and maps to
// ERROR_SOCKET_TIMEOUT.
int WriteIov(Client* c, const iovec* iov, int iovcnt, size_t total) {
    if (c->fd < 0) {
        return ERROR_SOCKET_WRITE;
    }
    // Cleared so that a short count without an error is reported as a write failure rather than as
    // a stale EAGAIN.
    errno = 0;
    ssize_t n = kit_writev(c->fd, iov, iovcnt);
    if (n < 0 || size_t(n) != total) {
        return errno == EAGAIN || errno == EWOULDBLOCK ? ERROR_SOCKET_TIMEOUT : ERROR_SOCKET_WRITE;
    }
    return ERROR_SUCCESS;
}

int WriteFully(Client* c, const uint8_t* buf, size_t n) {
    iovec iov{const_cast<uint8_t*>(buf), n};
    return WriteIov(c, &iov, 1, n);
}

int ReadSome(Client* c, uint8_t* buf, size_t n, size_t* got) {
    if (c->fd < 0) {
        return ERROR_SOCKET_READ;
    }
    if (c->wait_deadline_ms > 0) {
        // Within a wait for an answer, a read ends at the wait's deadline.
        for (;;) {
            // Recomputed on each pass, so a poll interrupted by a signal resumes with only the
            // time left.
            int64_t left = c->wait_deadline_ms - MonotonicMs();
            if (left <= 0) {
                return ERROR_SOCKET_TIMEOUT;
            }
            pollfd p = {c->fd, POLLIN, 0};
            int ready = poll(&p, 1, int(left));
            if (ready > 0) {
                break;
            }
            if (ready < 0 && errno != EINTR) {
                return ERROR_SOCKET_READ;
            }
        }
    }
    // EINTR retries the read; on the blocking socket an SO_RCVTIMEO expiry shows as EAGAIN.
    ssize_t r;
    do {
        r = recv(c->fd, buf, n, 0);
    } while (r < 0 && errno == EINTR);
    if (r == 0) {
        return ERROR_SOCKET_CLOSED;
    }
    if (r < 0) {
        return errno == EAGAIN || errno == EWOULDBLOCK ? ERROR_SOCKET_TIMEOUT : ERROR_SOCKET_READ;
    }
    *got = size_t(r);
    // Counts every byte read through this function over the client's life.
    c->in_bytes += uint64_t(r);
    return ERROR_SUCCESS;
}

// Loops until n bytes arrived and returns the first error; bytes read before that error are
// already taken from the socket.
int ReadFully(Client* c, uint8_t* buf, size_t n) {
    size_t done = 0;
    while (done < n) {
        size_t got = 0;
        if (int ret = ReadSome(c, buf + done, n - done, &got)) {
            return ret;
        }
        done += got;
    }
    return ERROR_SUCCESS;
}

}  // namespace rtmpkit
