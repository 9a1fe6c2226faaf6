// The Pelco-D and Pelco-P codecs of the control interfaces: frame splitters
// and command decoders.  Pelco frames are never answered (the encoders have
// no frames).  Run on the transfer thread of a serial interface.
#pragma once
#include <stdint.h>

#include "src/cam_interface.h"

extern const cam_interface_ops _cam_interface_ops_pelco_d;  // "PELCO-D", flags 0x101
extern const cam_interface_ops _cam_interface_ops_pelco_p;  // "PELCO-P", flags 0x102

// Most data bytes a pass-through frame (c2 = 71) may carry: the most that
// a VISCA pass-through event (two nibble bytes per data byte) can hold.
#define PELCO_PASS_MAX 29

int pelco_d_split_frame(cam_interface_t* iface, cam_frame* out, const uint8_t* bytes, int count);
int pelco_p_split_frame(cam_interface_t* iface, cam_frame* out, const uint8_t* bytes, int count);
int pelco_d_decode_cmd(cam_interface_t* iface, cam_msg* out, const cam_frame* frame);
int pelco_p_decode_cmd(cam_interface_t* iface, cam_msg* out, const cam_frame* frame);
