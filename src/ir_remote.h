// The IR remote: thread "kbd" reads the key driver's 12-byte records from
// /dev/Hi_IR and posts them as key events to "ui_menu".  Lives from service
// start-up to service stop; without the device the camera runs without it
// and the menu's IR ADDRESS row stays hidden.
#pragma once
#include <stdint.h>

// Opens the device and starts "kbd": 0, or -1 when the device cannot be opened.
int ir_reader_start(void);
// Stops and joins "kbd" and closes the device: 0.
int ir_reader_stop(void);
// Posts the key event of one driver record (channel word, key index, state
// word).  Keys that come before "ui_menu" runs are dropped: the camera
// application is not there to execute them.
void ir_post_key(uint32_t channel_word, uint32_t key_index, uint32_t state_word);

struct kbd_event;
// Where ir_post_key sends its keys: cam_post_key; tests watch the keys here.
extern int (*g_ir_post_key)(kbd_event* event);
