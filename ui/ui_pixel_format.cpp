// Pixel formats 0-11 of the toolkit: bits and bytes per pixel, and which
// formats a graphic device accepts.
#include "ui/ui_pixel_format.h"

namespace {
const int kFormatBits[] = {1, 2, 4, 8, 12, 16, 16, 16, 16, 18, 24, 32};
const int kFormats = sizeof(kFormatBits) / sizeof(kFormatBits[0]);
}  // namespace

int ui_pixel_format_bits(int format) { return format >= 0 && format < kFormats ? kFormatBits[format] : 32; }

int ui_pixel_format_bytes(int format) { return (ui_pixel_format_bits(format) + 7) / 8; }

int ui_pixel_format_is_graphic(int format) { return format == 5 || format == 6 || format == 7 || format == 11; }
