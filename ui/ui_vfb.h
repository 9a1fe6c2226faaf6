// The virtual device "vfb".
#pragma once

int ui_vfb_create(void);
int ui_vfb_destroy(void);
