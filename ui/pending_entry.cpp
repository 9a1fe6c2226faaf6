#include "ui/pending_entry.h"

#include "app/not_built.h"

int ui_image_system_init(void) {
  NotBuiltYet("ui_image_system_init", "toolkit image engines");
  return 0;
}
int ui_font_system_init(void) {
  NotBuiltYet("ui_font_system_init", "toolkit fonts");
  return 0;
}
int ui_font_system_exit(void) {
  NotBuiltYet("ui_font_system_exit", "toolkit fonts");
  return 0;
}
int ui_charset_init(void) {
  NotBuiltYet("ui_charset_init", "toolkit GBK/Unicode tables");
  return 0;
}
int ui_charset_exit(void) {
  NotBuiltYet("ui_charset_exit", "toolkit GBK/Unicode tables");
  return 0;
}
