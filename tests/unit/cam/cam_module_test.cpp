// Camera-module and protocol registries.
#include <gtest/gtest.h>

#include "src/cam_module.h"

namespace {

// Registers all modules, then checks that each lookup returns the first module in registration
// order that matches its id, model string or code, or null when none matches. The model lookup
// needs the whole string: "EV731" finds nothing, though it is a prefix of "EV7310".
TEST(CamModules, LookupsFindTheFirstMatchInRegistrationOrder) {
  cam_module_register_all();
  struct Case {
    const char* what;
    cam_module* found;
    cam_module* want;
  };
  const Case cases[] = {
      {"id 17", cam_module_find_by_id(17), &_sony_es8230},
      {"id 7", cam_module_find_by_id(7), &_fbs_2001},
      {"id 4", cam_module_find_by_id(4), nullptr},
      {"model EV7310", cam_module_find_by_model("EV7310"), &_sony_ev7310},
      {"model EV731", cam_module_find_by_model("EV731"), nullptr},
      {"code 0x0511", cam_module_find_by_code(0x0511), &_fbs_2001},
      {"code 0x0472", cam_module_find_by_code(0x0472), &_sony_ev7310},
      {"code 0x0999", cam_module_find_by_code(0x0999), nullptr},
  };
  // All cases share this one assertion, so c.what is streamed into the failure message to name the
  // lookup that failed.
  for (const Case& c : cases) EXPECT_EQ(c.found, c.want) << c.what;
  EXPECT_EQ(cam_protocol_find(0), &_cam_visca);
  EXPECT_EQ(cam_protocol_find(1), nullptr);
  // cam_module_has_code answers 0 when the module carries the code and -1 when it does not.
  EXPECT_EQ(cam_module_has_code(&_hkz_205ab, 0x044F), 0);
  EXPECT_EQ(cam_module_has_code(&_hkz_205ab, 0x0501), -1);
}

// For each of the ten modules, the optical table runs strictly upward from 0 to 16384. The
// 12-entry digital table then runs from 16384 up to 31424, so digital zoom starts where optical
// zoom ends.
TEST(CamModules, TablesRunOverTheZoomRange) {
  cam_module* all[] = {&_sony_eh6300, &_sony_cv7500, &_sony_ev7100, &_sony_ev7310, &_sony_es8230,
                       &_hkz_205ab,   &_fbs_2001,    &_fbs_1201,    &_fbs_1001,    &_fbs_0301};
  // Entries pair with all[] by position; for example, index 2 says _sony_ev7100 has 10 optical
  // steps.
  const int optical[] = {20, 30, 10, 20, 12, 20, 20, 12, 10, 3};
  for (int i = 0; i < 10; i++) {
    SCOPED_TRACE(all[i]->model);
    const cam_zoom_table* o = all[i]->info->optical;
    const cam_zoom_table* d = all[i]->info->digital;
    // If a table's length differs, ASSERT_EQ ends the test here, before any indexing based on that
    // count.
    ASSERT_EQ(o->count, optical[i]);
    ASSERT_EQ(d->count, 12);
    EXPECT_EQ(o->table[0], 0);
    EXPECT_EQ(o->table[o->count - 1], 16384);
    EXPECT_EQ(d->table[0], 16384);
    EXPECT_EQ(d->table[d->count - 1], 31424);
    for (int k = 1; k < o->count; k++) EXPECT_LT(o->table[k - 1], o->table[k]);
    for (int k = 1; k < d->count; k++) EXPECT_LT(d->table[k - 1], d->table[k]);
  }
}

// After a second register_all, registering a listed module again returns -1 and leaves the list
// finite. The lookup of id 10 therefore returns instead of walking a loop. Unregistering takes the
// module out once: id 8 is gone and id 9 is still reached past it. A second unregister returns -1,
// and register_all puts the module back.
TEST(CamModules, RegisteringTwiceKeepsTheListFinite) {
  cam_module_register_all();
  EXPECT_EQ(cam_module_register(&_fbs_1201), -1);
  EXPECT_EQ(cam_module_find_by_id(10), &_fbs_0301);  // the walk ends
  EXPECT_EQ(cam_module_unregister(&_fbs_1201), 0);
  EXPECT_EQ(cam_module_find_by_id(8), nullptr);
  EXPECT_EQ(cam_module_find_by_id(9), &_fbs_1001);
  EXPECT_EQ(cam_module_unregister(&_fbs_1201), -1);
  cam_module_register_all();
  EXPECT_EQ(cam_module_find_by_id(8), &_fbs_1201);
}

}  // namespace
