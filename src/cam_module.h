// Camera-module and protocol registries.  Each zoom-block module the
// firmware knows is a constant, exported descriptor (vendor, model, module
// id, the VISCA model codes it answers with, optical and digital zoom
// tables); all of them are registered at service start, and the camera
// context points at the fitted one.  A second registry holds the protocol
// descriptors (VISCA only).
#pragma once
#include <stdint.h>

#include "src/cam_context.h"  // cam_zoom_table
#include "src/cam_interface.h"

// A list of VISCA model codes: same shape as a zoom table.
typedef cam_zoom_table cam_code_list;

struct cam_module_info {
  const cam_code_list* codes;
  const cam_zoom_table* optical;  // zoom position of magnification i + 1, 0..16384
  const cam_zoom_table* digital;  // from the end of the optical range up to 31424
  uint16_t p1, p2;
  uint16_t p3, p4;
  int32_t p5;
  int32_t p6;
};

struct cam_module {
  const char* vendor;
  const char* model;
  uint8_t id[4];  // byte 1: module id (the Camera Model value); byte 2: family
  const cam_module_info* info;
  cam_module* link;  // next in the registry
};

struct cam_protocol {
  uint8_t id[4];  // byte 0: protocol id
  const void* params1;
  const void* params2;
  const cam_interface_ops* ops;
  cam_protocol* link;
};

extern cam_module _sony_eh6300;
extern cam_module _sony_cv7500;
extern cam_module _sony_ev7100;
extern cam_module _sony_ev7310;
extern cam_module _sony_es8230;
extern cam_module _hkz_205ab;
extern cam_module _fbs_2001;
extern cam_module _fbs_1201;
extern cam_module _fbs_1001;
extern cam_module _fbs_0301;
extern cam_protocol _cam_visca;
// The VISCA codec record (the transport's).
extern const cam_interface_ops _visca_std_ops;

inline int cam_module_id(const cam_module* m) { return m->id[1]; }

void cam_module_registry_init(void);
// Appends the descriptor; one already listed stays where it is (-1).
int cam_module_register(cam_module* module);
int cam_module_unregister(cam_module* module);
cam_module* cam_module_find_by_id(int id);
cam_module* cam_module_find_by_model(const char* model);
cam_module* cam_module_find_by_code(uint16_t code);
// 0 when the module's code list holds code, else -1.
int cam_module_has_code(const cam_module* module, uint16_t code);

void cam_protocol_registry_init(void);
int cam_protocol_register(cam_protocol* protocol);
int cam_protocol_unregister(cam_protocol* protocol);
cam_protocol* cam_protocol_find(int id);

// Both registries filled: _cam_visca, then the ten modules in their order.
int cam_module_register_all(void);
