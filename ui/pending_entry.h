// Start-up and shutdown steps of toolkit parts not in this build yet (image
// engines, fonts, GBK/Unicode tables): each says so on standard output and
// returns 0.  The issues that build those parts replace these.
#pragma once

int ui_image_system_init(void);
int ui_font_system_init(void);
int ui_font_system_exit(void);
int ui_charset_init(void);
int ui_charset_exit(void);
