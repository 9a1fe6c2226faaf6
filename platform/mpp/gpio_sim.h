// GPIO banks of the SoC behind the media platform's register mapping.
//
// The chip's GPIO banks (0x12140000 + n x 0x1000, n = 0..15) have the layout
// of an ARM PL061: the data register is seen through a window base..base+0x3FC
// where address bits 2..9 are a mask (a read gives data & mask, a write
// changes only the masked bits), and base+0x400 is the direction register.
// HI_MPI_SYS_Mmap of a 4-byte register in a data window returns a cell of its
// own, preloaded with the masked value; HI_MPI_SYS_Munmap of that cell commits
// it.  Every change of a pin's level is journalled in $PTZ_ROOT/sim/gpio.log
// as "<ms> <bank base> bit<n> <level>" (ms of the monotonic clock), so a
// person or a test sees the status LED blink and the RS-485 driver enable.
// Other registers (direction, pin multiplexer) are plain register memory.
#pragma once
#include <cstdint>

// A cell for a data-window register, or nullptr when phyAddr is not in one.
void* MppGpioMapCell(uint32_t phyAddr, uint32_t size);
// Commits and frees a cell: true when ptr was one.
bool MppGpioUnmapCell(void* ptr);

// For tests: the data register of a bank, and setting it without a journal line.
uint32_t MppGpioData(uint32_t bankBase);
void MppGpioSetData(uint32_t bankBase, uint32_t value);
