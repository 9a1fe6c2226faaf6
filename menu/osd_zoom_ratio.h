// The zoom-ratio law: a zoom position converted to a magnification with the
// fitted module's optical and digital zoom tables (or the context's custom
// optical table).  The OSD position line shows it; the pan/tilt drive slows
// manual moves by it.
#pragma once
#include <stdint.h>

#include "src/cam_context.h"

// The magnification of a table at position p, times s: entry i of a table is
// the position of magnification i + 1, linear in between.
uint32_t osd_zoom_interpolate(uint16_t p, uint8_t s, const cam_zoom_table* table);
// Optical times digital magnification at zoom position p, times s (0 for s 0).
uint32_t osd_get_zoom_ratio(uint16_t p, uint8_t s);
