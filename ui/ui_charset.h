// GBK and Unicode: conversion of single codes and strings through two
// lookup-table files, the Unicode upper-case table and a UTF-8 decoder.
//
// "/var/res/gbk2uni.tbl" and "/var/res/uni2gbk.tbl" are flat arrays of
// 65536 little-endian 16-bit entries, indexed by the GBK code (lead byte *
// 256 + trail byte) or the Unicode code point; 0 means no mapping.  Both are
// made at build time from the C library's GBK converter.
#pragma once
#include <stdint.h>

#include <array>

// Opens both tables read-only; a table that cannot be opened is logged and
// stays unusable (its conversions give 0).  Always 0.
int ui_charset_init(void);
// Closes the tables.  Always 0.
int ui_charset_exit(void);
// One code: direction != 0 is GBK to Unicode, 0 is Unicode to GBK.  Codes up
// to 0x7F pass unchanged; 0 when the table is missing or too short.
uint16_t ui_charset_convert(uint16_t code, int direction);
// length bytes of GBK into 16-bit units and a 0 unit; dst holds one unit per
// character plus the terminator.  A lead byte in the last position becomes
// one unit of 0 (no trail byte is read past length).  Always 0.
int ui_gbk_to_unicode(uint16_t* dst, const uint8_t* src, int length);
// count 32-bit units (low 16 bits used) into GBK bytes and a 0 byte; dst
// holds 2 * count + 1 bytes.  Always 0.
int ui_unicode_to_gbk(uint8_t* dst, const uint32_t* src, int count);
// The upper-case counterpart of code, or code itself.
uint16_t ui_unicode_toupper(uint16_t code);
// The number of leading one bits of *byte (0 to 8); 0 for NULL.
int ui_utf8_sequence_length(const uint8_t* byte);
// Decodes the NUL-terminated UTF-8 text (forms of 1 to 6 bytes, values up to
// 31 bits) into dst.  It decodes up to count + 1 characters, not count, and
// stores a 0 after the last: dst must hold count + 2 elements.  Returns the
// number decoded; 0 on an invalid sequence (what was decoded stays in dst,
// without a terminator).
int ui_utf8_to_ucs4(const char* text, uint32_t* dst, int count);

// The case table: 239 lower-case codes followed by 0, and their upper-case
// counterparts in the same order.
extern const std::array<uint16_t, 240> ui_case_lower_table;
extern const std::array<uint16_t, 240> ui_case_upper_table;
