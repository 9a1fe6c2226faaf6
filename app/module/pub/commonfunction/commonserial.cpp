// Serial port set-up: speed, character format and raw mode.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "app/module/pub/commonfunction/commonfunction.h"
#include "platform/host/ptz_root.h"

namespace {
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
  if (tcsetattr(fd, TCSANOW, &options) != 0) return -1;
  return 0;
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
