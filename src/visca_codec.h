// The VISCA codec of the control interfaces: frame splitter, frame check and
// address dispatch, the command table, and the encoder of acknowledges,
// completions, errors, broadcasts, events and pass-through data.  Runs on the
// transfer thread of a serial interface, or on the caller's thread for "dcd".
#pragma once
#include <stdint.h>

#include "src/cam_interface.h"

// The codec record (flags 0x10100: protocol 0, command sockets).
extern const cam_interface_ops _visca_std_ops;

// Result of the frame check: the frame is dropped without reply.
#define VISCA_DROP 15

// The five codec slots (also reached through _visca_std_ops).
int visca_split_frame(cam_interface_t* iface, cam_frame* out, const uint8_t* bytes, int count);
int visca_decode_cmd(cam_interface_t* iface, cam_msg* out, const cam_frame* frame);
int visca_encode_msg(cam_interface_t* iface, cam_frame* out, const cam_msg* msg);
int visca_build_frame(cam_interface_t* iface, cam_frame* out, const uint8_t* bytes, int length);
int visca_decode_reply(cam_interface_t* iface, cam_msg* out, const cam_frame* frame);

// The command table: body[0] is the header (or the relay tag), body[1] 0x01,
// length counts header to terminator.  0 and the message's code and payload
// set, or 10.
int visca_decode_command(cam_msg* out, const uint8_t* body, int length);

// The VISCA byte of a video format number (-1 outside 0..26).
int visca_video_format_byte(int value);

// Inquiries (second byte 0x09) and their answers (codes 223..283): decoded
// and encoded by the inquiry table.
int visca_decode_inquiry(cam_msg* out, const uint8_t* body, int length);
int visca_encode_answer(cam_interface_t* iface, cam_frame* out, const cam_msg* msg, const uint8_t* z0, int z0_len);
