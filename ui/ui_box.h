// Layout boxes: place a container's children in a column (vertical box) or
// a row (horizontal box) from their size hints and layout flags.
#pragma once
#include <stdint.h>

#include "ui/ui_class.h"
#include "ui/ui_rect.h"

struct ui_container;

// Box flags.
#define UI_BOX_VERTICAL 0x2
// Layout flags of a child (its widget layout word).
#define UI_LAYOUT_STRETCH 0x20    // shares the free length with the other stretching children
#define UI_LAYOUT_FILL 0x10       // takes the whole cross width
#define UI_LAYOUT_VCENTER 0x08    // centred across, in vertical boxes
#define UI_LAYOUT_HCENTER 0x01    // centred across, in horizontal boxes
#define UI_LAYOUT_FAR 0x02        // at the far side across (right, resp. bottom)

struct ui_box {
  ui_object obj;
  uint16_t flags;     // UI_BOX_VERTICAL, else horizontal; 1 by default
  uint16_t spacing;   // around and between children; 2 by default
  ui_container* container;
};

extern const ui_class _ui_box;
const ui_class* ui_box_class(void);
void ui_box_ctor(ui_object* obj);

ui_box* ui_box_create(int flags, int spacing);
void ui_box_destroy(ui_box* box);
// Places the container's children over its extent (resp. over rect) and,
// when the container is visible, recomputes its clip regions.
void ui_box_layout(ui_box* box);
void ui_box_layout_rect(ui_box* box, const ui_rect* rect);
