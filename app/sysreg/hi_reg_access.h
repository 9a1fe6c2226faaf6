// 32-bit reads and writes of SoC registers through the register device
// /dev/hi_reg.  ptzd provides these itself; the platform libraries resolve
// them here.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// 0 and *value on success; otherwise the driver's result (*value untouched),
// or -14 when the device cannot be opened.
int HI_MPI_SYS_GetReg(uint32_t addr, uint32_t* value);
// The driver's result, or -14 when the device cannot be opened.
int HI_MPI_SYS_SetReg(uint32_t addr, uint32_t value);

#ifdef __cplusplus
}

// Test hook: closes the shared descriptor so the next call opens it again.
void HiRegAccessReset();
#endif
