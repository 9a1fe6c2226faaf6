// The GUI toolkit: kernel objects, threads and the tick, the class system,
// applications and events, timers, devices and the display.
#pragma once
#include "ui/ui_app.h"
#include "ui/ui_class.h"
#include "ui/ui_device.h"
#include "ui/ui_display.h"
#include "ui/ui_event.h"
#include "ui/ui_init.h"
#include "ui/ui_kobject.h"
#include "ui/ui_log.h"
#include "ui/ui_mempool.h"
#include "ui/ui_msgq.h"
#include "ui/ui_mutex.h"
#include "ui/ui_rect.h"
#include "ui/ui_server.h"
#include "ui/ui_thread.h"
#include "ui/ui_tick.h"
#include "ui/ui_timer.h"
