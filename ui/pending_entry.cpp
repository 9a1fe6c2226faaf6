/*
 * Start-up hook for the toolkit image engines: it calls NotBuiltYet and returns 0.
 */
#include "ui/pending_entry.h"

#include "app/not_built.h"

int ui_image_system_init(void) {
  NotBuiltYet("ui_image_system_init", "toolkit image engines");
  return 0;
}
