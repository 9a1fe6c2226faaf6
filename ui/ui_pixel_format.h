// Pixel formats of the toolkit.
#pragma once

// Pixel formats 0-11.
int ui_pixel_format_bits(int format);
int ui_pixel_format_bytes(int format);
// 1 for the formats graphic devices accept (5, 6, 7, 11).
int ui_pixel_format_is_graphic(int format);
