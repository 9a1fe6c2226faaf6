// GPIO banks of the media platform stand-in (see gpio_sim.h).
#include "platform/mpp/gpio_sim.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <string>

#include "platform/host/ptz_root.h"

namespace {

// The 16 banks sit every 0x1000 bytes from 0x12140000, so 0x12140000..0x1214FFFF is the range
// searched for data-window addresses.
constexpr uint32_t kFirstBank = 0x12140000u;
constexpr uint32_t kBankCount = 16;
constexpr uint32_t kBankSize = 0x1000u;
constexpr uint32_t kDataWindow = 0x400u;  // base .. base + 0x3FC

struct Cell {
  uint32_t value;  // first member: the cell's address is the register's
  uint32_t bank;
  uint32_t mask;
};

struct Gpio {
  std::mutex lock;
  // Each bank's data register keeps only its low 8 bits. A bank never written reads as 0.
  std::map<uint32_t, uint32_t> data;  // bank base -> data register
  // Keyed by the pointer handed out, so MppGpioUnmapCell can tell its own cells from other
  // mappings.
  std::map<const void*, Cell*> cells;
};
Gpio& TheGpio() {
  static Gpio* g = new Gpio;  // outlives static destructors
  return *g;
}

int64_t MonoMillis() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Writes one journal line per changed bit among the low 8 bits. The file is opened and closed on
// each call, and nothing is logged if it cannot be opened. For example, before 0x01 and after 0x03
// gives a single "bit1 1" line.
void JournalChanges(uint32_t bank, uint32_t before, uint32_t after) {
  uint32_t changed = before ^ after;
  if (changed == 0) return;
  std::string path = PtzSimDir() + "/gpio.log";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  int64_t now = MonoMillis();
  for (int bit = 0; bit < 8; ++bit) {
    if (!(changed & (1u << bit))) continue;
    char line[80];
    int n = snprintf(line, sizeof line, "%lld %#010x bit%d %u\n", static_cast<long long>(now), bank, bit,
                     (after >> bit) & 1u);
    ssize_t ignored = write(fd, line, static_cast<size_t>(n));
    (void)ignored;
  }
  close(fd);
}

}  // namespace

// Address bits 2..9 become the mask. For example, 0x12141040 lies in bank 0x12141000 at offset
// 0x40, so its mask is 0x10 (bit 4). Offsets of 0x400 and above (the direction register), sizes
// other than 4, and unaligned addresses return nullptr, so the caller falls back to plain register
// memory.
void* MppGpioMapCell(uint32_t phyAddr, uint32_t size) {
  if (phyAddr < kFirstBank || phyAddr >= kFirstBank + kBankCount * kBankSize) return nullptr;
  uint32_t offset = (phyAddr - kFirstBank) % kBankSize;
  if (offset >= kDataWindow || size != 4 || offset % 4 != 0) return nullptr;
  Gpio& g = TheGpio();
  std::lock_guard<std::mutex> lock(g.lock);
  auto* cell = new Cell;
  cell->bank = phyAddr - offset;
  cell->mask = (offset >> 2) & 0xFFu;
  cell->value = g.data[cell->bank] & cell->mask;
  g.cells[cell] = cell;
  return cell;
}

// The commit changes only the cell's masked bits, so anything written to other bits of the cell is
// dropped. The cell is deleted, so its pointer must not be used afterwards.
bool MppGpioUnmapCell(void* ptr) {
  Gpio& g = TheGpio();
  std::lock_guard<std::mutex> lock(g.lock);
  auto it = g.cells.find(ptr);
  if (it == g.cells.end()) return false;
  Cell* cell = it->second;
  g.cells.erase(it);
  uint32_t& data = g.data[cell->bank];
  uint32_t before = data;
  data = (data & ~cell->mask) | (cell->value & cell->mask);
  JournalChanges(cell->bank, before, data);
  delete cell;
  return true;
}

uint32_t MppGpioData(uint32_t bankBase) {
  Gpio& g = TheGpio();
  std::lock_guard<std::mutex> lock(g.lock);
  auto it = g.data.find(bankBase);
  return it == g.data.end() ? 0 : it->second;
}

// Keeps only the low 8 bits and writes no journal line, unlike committing a cell.
void MppGpioSetData(uint32_t bankBase, uint32_t value) {
  Gpio& g = TheGpio();
  std::lock_guard<std::mutex> lock(g.lock);
  g.data[bankBase] = value & 0xFFu;
}
