// Serial port set-up: speed, character format and raw mode.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "app/module/pub/commonfunction/commonfunction.h"
#include "platform/host/ptz_root.h"

namespace {
// Character size and parity bits: a pseudo-terminal does not keep them.
constexpr tcflag_t kFormatBits = CSIZE | PARENB | PARODD | CMSPAR;

// tcsetattr() reports EINVAL when the only change it was asked for was to
// bits the port does not keep (a pseudo-terminal standing in for a UART
// holds no character size or parity), which would make setting up an
// already set-up port fail.  The set-up counts as applied when everything
// else reads back as requested.
int ApplyNow(int fd, const struct termios& wanted) {
  if (tcsetattr(fd, TCSANOW, &wanted) == 0) return 0;
  struct termios now;
  if (errno != EINVAL || tcgetattr(fd, &now) != 0) return -1;
  bool same = (now.c_cflag & ~kFormatBits) == (wanted.c_cflag & ~kFormatBits) && now.c_iflag == wanted.c_iflag &&
              now.c_oflag == wanted.c_oflag && now.c_lflag == wanted.c_lflag &&
              now.c_cc[VTIME] == wanted.c_cc[VTIME] && now.c_cc[VMIN] == wanted.c_cc[VMIN];
  return same ? 0 : -1;
}

struct BaudEntry {
  int rate;
  speed_t speed;
};
const BaudEntry kBaudRates[] = {
    {460800, B460800}, {115200, B115200}, {57600, B57600}, {38400, B38400}, {19200, B19200}, {9600, B9600},
    {4800, B4800},     {2400, B2400},     {1200, B1200},   {600, B600},     {300, B300},
};
}  // namespace

int SetSpeed(int fd, _SERIALCONFIG_STRUCT_* config) {
  if (config == NULL) return -1;
  struct termios options;
  int rc = tcgetattr(fd, &options);
  for (const BaudEntry& entry : kBaudRates) {
    if (entry.rate != config->nBaudRate) continue;
    tcflush(fd, TCIOFLUSH);
    cfsetispeed(&options, entry.speed);
    cfsetospeed(&options, entry.speed);
    rc = tcsetattr(fd, TCSANOW, &options);
    if (rc != 0) return rc;
    tcflush(fd, TCIOFLUSH);
    return 0;
  }
  return rc;
}

int set_parity(int fd, _SERIALCONFIG_STRUCT_* config) {
  if (config == NULL) return -1;
  struct termios options;
  if (tcgetattr(fd, &options) != 0) return -1;

  options.c_cflag &= ~CSIZE;
  switch (config->nDataBits) {
    case 5: options.c_cflag |= CS5; break;
    case 6: options.c_cflag |= CS6; break;
    case 7: options.c_cflag |= CS7; break;
    case 8: options.c_cflag |= CS8; break;
    default: return -1;
  }

  switch (config->cParity) {
    case 'n':
    case 'N':
      options.c_cflag &= ~PARENB;
      options.c_iflag &= ~INPCK;
      break;
    case 'e':
    case 'E':
      options.c_cflag |= PARENB;
      options.c_cflag &= ~PARODD;
      break;
    case 'o':
    case 'O':
      options.c_cflag |= (PARENB | PARODD);
      break;
    case 's':
    case 'S':
      options.c_cflag &= ~PARENB;
      options.c_cflag &= ~CSTOPB;
      break;
    default:
      return -2;
  }

  switch (config->nStopBits) {
    case 1: options.c_cflag &= ~CSTOPB; break;
    case 2: options.c_cflag |= CSTOPB; break;
    default: return -3;
  }

  options.c_oflag &= ~OPOST;
  options.c_lflag &= ~(ICANON | ECHO | ECHOE | ISIG);
  options.c_iflag &= ~(IXON | ICRNL);
  if (config->cParity != 'n') options.c_iflag |= INPCK;

  options.c_cc[VTIME] = config->nReadTimeout != 0 ? config->nReadTimeout : 150;
  options.c_cc[VMIN] = 0;
  tcflush(fd, TCIFLUSH);
  return ApplyNow(fd, options);
}

int InitSerial(_SERIALCONFIG_STRUCT_* config) {
  if (config == NULL || config->pDevPath == NULL) return -1;
  // O_NOCTTY: a control port must never become the controlling terminal,
  // or a peer's hang-up would signal the whole program.
  int fd = open(PtzPath(config->pDevPath).c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (SetSpeed(fd, config) != 0) {
    close(fd);
    return -2;
  }
  if (set_parity(fd, config) != 0) {
    close(fd);
    return -3;
  }
  if (config->bNonBlock) {
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0) {
      close(fd);
      return -4;
    }
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  }
  return fd;
}
