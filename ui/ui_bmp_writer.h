// The display written as a Windows BMP file: the snapshot (16-bit formats
// with their bit-field masks, or 24 bits; rows top first) and the older
// bottom-up 16-bit writer of the image module.
#pragma once
#include <stdint.h>

struct filerw;

#define UI_BMP_FILE_HEADER 14
#define UI_BMP_INFO_HEADER 40
#define UI_BMP_MASKS 12

// 1 written, 0 failed (no file left under path: the file is written to a
// temporary name and renamed when whole).
int ui_screen_snapshot_bmp(const char* path);
// The headers of a top-down image of the display's 16-bit format: the
// 14-byte file header and the 40-byte information header followed by the
// three masks (52 bytes).  The size of the pixel data, or 0 for a format
// without masks (5, 6 and 7 have them) or a missing header.
uint32_t ui_bmp_header_rgb16(int width, int height, uint8_t* file_header, uint8_t* info_header);
uint32_t ui_bmp_header_rgb888(int width, int height, uint8_t* file_header, uint8_t* info_header);
// Headers, then the rows of pixels (width * 2, resp. 3, bytes each, rows
// top first) padded to 4 bytes.  1, or 0 when a write came short.
int ui_bmp_write_rgb16(filerw* stream, int width, int height, const void* pixels);
int ui_bmp_write_rgb888(filerw* stream, int width, int height, const void* pixels);
