// Display selection: a graphic device over a lower device as the display.
#pragma once

// Makes the named graphic device over a lower device the display.
int ui_display_select(const char* name);
int ui_display_release(void);
