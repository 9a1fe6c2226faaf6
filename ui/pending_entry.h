// Start-up step of a toolkit part not in this build yet (the image
// engines): it says so on standard output and returns 0.  The issue that builds that part replaces it.
#pragma once

int ui_image_system_init(void);
