// The module descriptors, their tables and the two registries.
#include "src/cam_module.h"

#include <string.h>

namespace {
// Defines name_entries and a table whose count comes from the array's size. A list of three
// entries gets count 3, and adding an entry needs no count edit.
#define TABLE(name, ...)                           \
  const uint16_t name##_entries[] = {__VA_ARGS__}; \
  const cam_zoom_table name = {static_cast<uint16_t>(sizeof(name##_entries) / sizeof(uint16_t)), name##_entries}

// Optical zoom tables (shared where two modules have the same).
TABLE(kOptEh6300, 0, 6225, 8894, 10486, 11589, 12422, 13088, 13641, 14110, 14515, 14866, 15170, 15431, 15653, 15839,
      15995, 16123, 16228, 16314, 16384);
// Each optical table runs from 0 up to 16384, and each digital table from 16384 up to 31424.
TABLE(kOptCv7500, 0, 5793, 8291, 9768, 10781, 11539, 12141, 12641, 13069, 13446, 13783, 14089, 14368, 14624, 14858,
      15069, 15260, 15430, 15580, 15712, 15828, 15929, 16016, 16092, 16158, 16215, 16266, 16310, 16348, 16384);
TABLE(kOptEv7100, 0, 6085, 8877, 10640, 11951, 13036, 14004, 14898, 15707, 16384);
TABLE(kOptEs8230, 0, 6512, 9372, 11103, 12320, 13252, 14007, 14639, 15181, 15646, 16045, 16384);
TABLE(kOptHkz205, 0, 8399, 9980, 11047, 11890, 12559, 13147, 13642, 14097, 14431, 14764, 15006, 15234, 15421, 15568,
      15675, 15796, 15889, 15956, 16384);
TABLE(kOptFbs2001, 0, 3136, 5168, 7440, 8992, 10176, 11136, 11952, 12640, 13264, 13808, 14288, 14720, 15088, 15408,
      15680, 15904, 16096, 16256, 16384);
TABLE(kOptFbs1201, 0, 4472, 7488, 9840, 11384, 12560, 13488, 14224, 14944, 15464, 15936, 16384);
TABLE(kOptFbs1001, 0, 1524, 4572, 6096, 7620, 9144, 10668, 13312, 16360, 16384);
TABLE(kOptFbs0301, 0, 6176, 16384);

// Digital zoom tables.
TABLE(kDigital, 16384, 24576, 27264, 28672, 29440, 30016, 30400, 30720, 30912, 31104, 31232, 31424);
// Differs from kDigital only in the three entries before the last, and serves the one module whose
// info names it.
TABLE(kDigitalHkz, 16384, 24576, 27264, 28672, 29440, 30016, 30400, 30720, 30976, 31168, 31296, 31424);

// VISCA model codes.
TABLE(kCodesEh6300, 0x045F);
// No code appears in two of these lists, so cam_module_find_by_code finds the same module whatever
// the registration order.
TABLE(kCodesCv7500, 0x0467, 0x046F);
TABLE(kCodesEv7100, 0x0468);
TABLE(kCodesEv7310, 0x046A, 0x046C, 0x0470, 0x0472);
TABLE(kCodesEs8230, 0x0705, 0x070A);
TABLE(kCodesHkz205, 0x0444, 0x0445, 0x044F, 0x0471);
TABLE(kCodesFbs2001, 0x0501, 0x0511);
TABLE(kCodesFbs1201, 0x0502, 0x0512);
TABLE(kCodesFbs1001, 0x0504, 0x0514);
TABLE(kCodesFbs0301, 0x0503, 0x0513);
#undef TABLE

// The module descriptors below point at these records. kInfoEv7310 reuses kOptEh6300 instead of
// having its own optical table.
const cam_module_info kInfoEh6300 = {&kCodesEh6300, &kOptEh6300, &kDigital, 4, 55, 10, 100, 1, 500};
const cam_module_info kInfoCv7500 = {&kCodesCv7500, &kOptCv7500, &kDigital, 2, 64, 10, 100, 1, 500};
const cam_module_info kInfoEv7100 = {&kCodesEv7100, &kOptEv7100, &kDigital, 8, 67, 10, 100, 1, 500};
const cam_module_info kInfoEv7310 = {&kCodesEv7310, &kOptEh6300, &kDigital, 3, 59, 10, 100, 1, 500};
const cam_module_info kInfoEs8230 = {&kCodesEs8230, &kOptEs8230, &kDigital, 6, 65, 10, 100, 1, 500};
const cam_module_info kInfoHkz205 = {&kCodesHkz205, &kOptHkz205, &kDigitalHkz, 4, 55, 10, 100, 1, 500};
const cam_module_info kInfoFbs2001 = {&kCodesFbs2001, &kOptFbs2001, &kDigital, 4, 59, 10, 100, 3, 500};
const cam_module_info kInfoFbs1201 = {&kCodesFbs1201, &kOptFbs1201, &kDigital, 4, 69, 10, 100, 8, 500};
const cam_module_info kInfoFbs1001 = {&kCodesFbs1001, &kOptFbs1001, &kDigital, 4, 61, 10, 100, 8, 500};
const cam_module_info kInfoFbs0301 = {&kCodesFbs0301, &kOptFbs0301, &kDigital, 4, 94, 10, 100, 8, 500};

// Parameter records of the VISCA protocol descriptor (kept, not read).
const uint16_t kViscaParams1[] = {256, 0};
const uint16_t kViscaParams2[] = {3, 200, 1, 100, 0, 100};

// Heads of the two registries. Both start empty and are reset by their init functions.
cam_module* g_modules = nullptr;
cam_protocol* g_protocols = nullptr;

// Appends node to the singly linked list at head unless it is listed.
template <typename T>
int Append(T** head, T* node) {
  // A null node, or one already in the list, is refused with -1. The walk ends with tail pointing
  // at the last link, or at head when the list is empty.
  if (node == nullptr) return -1;
  T** tail = head;
  for (; *tail != nullptr; tail = &(*tail)->link) {
    if (*tail == node) return -1;  // a second entry would close the list into a loop
  }
  // The node's link is cleared before it is linked in, so a link left over from an earlier fill
  // cannot pull other nodes along after a registry reset.
  node->link = nullptr;
  *tail = node;
  return 0;
}

template <typename T>
int Remove(T** head, T* node) {
  // Walking pointers to links lets the head and an inner node be unlinked the same way. A node
  // that is not listed gives -1 and is left untouched.
  for (T** p = head; *p != nullptr; p = &(*p)->link) {
    if (*p == node) {
      *p = node->link;
      node->link = nullptr;
      return 0;
    }
  }
  return -1;
}

template <typename T, typename Pred>
T* Find(T* head, Pred pred) {
  // Returns the first match in list order, or null when nothing matches or the list is empty.
  for (T* n = head; n != nullptr; n = n->link) {
    if (pred(n)) return n;
  }
  return nullptr;
}
}  // namespace

// Module ids (byte 1) are distinct across these ten descriptors, so cam_module_find_by_id has at
// most one match.
cam_module _sony_eh6300 = {"SONY", "EH6300", {0, 0, 13, 0}, &kInfoEh6300, nullptr};
cam_module _sony_cv7500 = {"SONY", "CV7500", {0, 1, 13, 0}, &kInfoCv7500, nullptr};
cam_module _sony_ev7100 = {"SONY", "EV7100", {0, 2, 13, 0}, &kInfoEv7100, nullptr};
cam_module _sony_ev7310 = {"SONY", "EV7310", {0, 3, 13, 0}, &kInfoEv7310, nullptr};
cam_module _sony_es8230 = {"SONY", "EV7310", {0, 17, 13, 0}, &kInfoEs8230, nullptr};
cam_module _hkz_205ab = {"HANKWANG", "HKZ205AB", {0, 6, 9, 0}, &kInfoHkz205, nullptr};
cam_module _fbs_2001 = {"FBS", "FBS2001", {0, 7, 31, 0}, &kInfoFbs2001, nullptr};
cam_module _fbs_1201 = {"FBS", "FBS1201", {0, 8, 31, 0}, &kInfoFbs1201, nullptr};
cam_module _fbs_1001 = {"FBS", "FBS1001", {0, 9, 31, 0}, &kInfoFbs1001, nullptr};
cam_module _fbs_0301 = {"FBS", "FBS0301", {0, 10, 31, 0}, &kInfoFbs0301, nullptr};
// id[0] is 0, the byte cam_protocol_find compares.
cam_protocol _cam_visca = {{0, 0, 0, 0}, kViscaParams1, kViscaParams2, &_visca_std_ops, nullptr};

// Only the head is reset. Each descriptor's old link is overwritten when it is appended again.
void cam_module_registry_init(void) { g_modules = nullptr; }
int cam_module_register(cam_module* module) { return Append(&g_modules, module); }
int cam_module_unregister(cam_module* module) { return Remove(&g_modules, module); }

cam_module* cam_module_find_by_id(int id) {
  return Find(g_modules, [id](const cam_module* m) { return cam_module_id(m) == id; });
}

cam_module* cam_module_find_by_model(const char* model) {
  if (model == nullptr) return nullptr;
  // A null model gives null. Otherwise the result is the first registered descriptor whose model
  // string equals it.
  return Find(g_modules, [model](const cam_module* m) { return strcmp(m->model, model) == 0; });
}

int cam_module_has_code(const cam_module* module, uint16_t code) {
  // A missing module, info or code list counts as not holding the code.
  if (module == nullptr || module->info == nullptr || module->info->codes == nullptr) return -1;
  const cam_code_list* codes = module->info->codes;
  for (uint16_t i = 0; i < codes->count; i++) {
    if (codes->table[i] == code) return 0;
  }
  return -1;
}

cam_module* cam_module_find_by_code(uint16_t code) {
  return Find(g_modules, [code](const cam_module* m) { return cam_module_has_code(m, code) == 0; });
}

void cam_protocol_registry_init(void) { g_protocols = nullptr; }
int cam_protocol_register(cam_protocol* protocol) { return Append(&g_protocols, protocol); }
int cam_protocol_unregister(cam_protocol* protocol) { return Remove(&g_protocols, protocol); }

cam_protocol* cam_protocol_find(int id) {
  // Only byte 0 of the protocol id is compared.
  return Find(g_protocols, [id](const cam_protocol* p) { return p->id[0] == id; });
}

int cam_module_register_all(void) {
  // Each registry is reset before it is filled, so a repeat call rebuilds both lists instead of
  // being refused as duplicates. Register results are not checked, and 0 is always returned.
  cam_protocol_registry_init();
  cam_protocol_register(&_cam_visca);
  cam_module_registry_init();
  cam_module* all[] = {&_sony_eh6300, &_sony_cv7500, &_sony_ev7100, &_sony_ev7310, &_sony_es8230,
                       &_hkz_205ab,   &_fbs_2001,    &_fbs_1201,    &_fbs_1001,    &_fbs_0301};
  for (cam_module* m : all) cam_module_register(m);
  return 0;
}
