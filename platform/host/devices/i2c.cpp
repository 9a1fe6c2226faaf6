// /dev/i2c-N: I2C buses with a register model per slave address.  A write
// of {register, value...} stores the values from that register on and
// journals each byte; a write of {register} alone sets the read pointer.
// Slaves whose register 0xfe selects a register page (the GC2033 at 0x37)
// keep one map per page.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>

#include "platform/host/ptz_devio.h"

namespace {
constexpr unsigned long kI2cSlave = 0x0703;
constexpr unsigned long kI2cSlaveForce = 0x0706;
constexpr uint8_t kPageRegister = 0xfe;

// State kept per descriptor: the slave chosen with the slave request and the register the next
// read starts at; slave -1 means none chosen, and reads and writes then fail with ENXIO.
struct I2cHandle {
  int slave = -1;
  uint8_t readReg = 0;
};

class I2cBus : public SimDevice {
 public:
  explicit I2cBus(const char* name) : SimDevice(name) {}

  int OnOpen(SimHandle& h) override {
    h.priv = new I2cHandle;
    return 0;
  }
  void OnClose(SimHandle& h) override { delete static_cast<I2cHandle*>(h.priv); }

  int OnIoctl(SimHandle& h, unsigned long request, void* arg) override {
    auto* st = static_cast<I2cHandle*>(h.priv);
    if (request == kI2cSlave || request == kI2cSlaveForce) {
      // The address is the integer value of arg itself, not memory it points to; only 7-bit
      // addresses 0 to 0x7f are accepted.
      auto addr = static_cast<long>(reinterpret_cast<uintptr_t>(arg));
      if (addr < 0 || addr > 0x7f) {
        Journal("slave %#lx -> invalid", addr);
        errno = EINVAL;
        return -1;
      }
      std::lock_guard<std::mutex> lock(devLock_);
      st->slave = static_cast<int>(addr);
      Journal("slave %#04x%s", st->slave, request == kI2cSlaveForce ? " (force)" : "");
      return 0;
    }
    Journal("ioctl %#lx -> unknown request", request);
    errno = ENOTTY;
    return -1;
  }

  ssize_t OnWrite(SimHandle& h, const void* buf, size_t len) override {
    auto* st = static_cast<I2cHandle*>(h.priv);
    std::lock_guard<std::mutex> lock(devLock_);
    // An empty write also fails, since it has no register byte.
    if (st->slave < 0 || len == 0) {
      Journal("write %zu bytes -> no slave address", len);
      errno = ENXIO;
      return -1;
    }
    auto* bytes = static_cast<const uint8_t*>(buf);
    uint8_t reg = bytes[0];
    // The read pointer takes the first register even when values follow: after writing {0x10, a,
    // b}, a read starts at 0x10, not 0x12.
    st->readReg = reg;
    // reg is one byte, so a long write wraps from 0xff to 0x00.
    for (size_t i = 1; i < len; ++i, ++reg) {
      // The page is looked up again for each byte, because a byte written to 0xfe switches the
      // page for the bytes after it: on slave 0x37, {0xfd, x, 1, y} stores x at 0xfd on the
      // current page, selects page 1, then stores y at 0xff on page 1.
      int page = Page(st->slave);
      Journal("write slave=%#04x page=%d reg=%#04x val=%#04x", st->slave, page, reg, bytes[i]);
      regs_[Key(st->slave, page, reg)] = bytes[i];
      // On slaves that are not paged, 0xfe is an ordinary register and the page stays 0.
      if (reg == kPageRegister && Paged(st->slave)) pages_[st->slave] = bytes[i];
    }
    return static_cast<ssize_t>(len);
  }

  ssize_t OnRead(SimHandle& h, void* buf, size_t len) override {
    auto* st = static_cast<I2cHandle*>(h.priv);
    std::lock_guard<std::mutex> lock(devLock_);
    if (st->slave < 0) {
      errno = ENXIO;
      return -1;
    }
    auto* out = static_cast<uint8_t*>(buf);
    // readReg is kept in the handle, so each read carries on where the last one stopped, wrapping
    // after 0xff.
    for (size_t i = 0; i < len; ++i, ++st->readReg) {
      int page = Page(st->slave);
      auto it = regs_.find(Key(st->slave, page, st->readReg));
      // Registers never written read 0.
      out[i] = it == regs_.end() ? 0 : it->second;
      Journal("read slave=%#04x page=%d reg=%#04x -> %#04x", st->slave, page, st->readReg, out[i]);
    }
    return static_cast<ssize_t>(len);
  }

 private:
  static bool Paged(int slave) { return slave == 0x37; }
  int Page(int slave) const {
    if (!Paged(slave)) return 0;
    auto it = pages_.find(slave);
    return it == pages_.end() ? 0 : it->second;
  }
  // The slave goes in bits 16 and up, the page in bits 8 to 15 and the register in bits 0 to 7:
  // slave 0x37, page 1, register 0x10 gives 0x370110.
  static uint32_t Key(int slave, int page, uint8_t reg) {
    // The page register itself answers on every page.
    if (reg == kPageRegister) page = 0;
    return static_cast<uint32_t>(slave) << 16 | static_cast<uint32_t>(page) << 8 | reg;
  }

  std::map<uint32_t, uint8_t> regs_;
  std::map<int, int> pages_;
};

// Each bus is its own instance with its own lock and register maps, so the same slave address on
// two buses keeps separate registers.
PtzSimAutoRegister g_i2c0("/dev/i2c-0", [] { return std::make_shared<I2cBus>("i2c-0"); });
PtzSimAutoRegister g_i2c1("/dev/i2c-1", [] { return std::make_shared<I2cBus>("i2c-1"); });
PtzSimAutoRegister g_i2c2("/dev/i2c-2", [] { return std::make_shared<I2cBus>("i2c-2"); });
PtzSimAutoRegister g_i2c3("/dev/i2c-3", [] { return std::make_shared<I2cBus>("i2c-3"); });
}  // namespace
