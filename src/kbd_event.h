// The key event: one key of the IR remote, a control protocol or the camera
// API on its way to the key handling of "ui_menu".
#pragma once
#include <stdint.h>

// Flags byte.
#define KBD_FLAG_RELEASE 0x01      // key up; 0 key down
#define KBD_FLAG_DEST_SHIFT 1      // bits 1..3: remote channel 1..4, 5 any channel
#define KBD_FLAG_DEST_MASK 0x0E
#define KBD_FLAG_SOURCE 0x10       // set by the IR reader, the camera API and the menu-key filter
#define KBD_FLAG_PROTOCOL 0x20     // made from a control-protocol command

// Key code of "no key".
#define KUNKNOW 50

struct kbd_event {
  uint8_t code;   // key code 0..50
  uint8_t flags;  // KBD_FLAG_*
  uint8_t reserved[2];
};
static_assert(sizeof(kbd_event) == 4, "a key event is four bytes");
