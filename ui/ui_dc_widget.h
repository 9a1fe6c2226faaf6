// Inside the drawing contexts: the widget behind a screen or client DC.
#pragma once
#include "ui/ui_dc.h"

// The widget a screen or client DC paints; NULL for other kinds or while
// the widget base has not filled in its access.
ui_widget* ui_dc_widget_of(ui_dc* dc);
// Its extent in screen coordinates, or NULL as above.
const ui_rect* ui_dc_widget_extent_of(ui_dc* dc);
