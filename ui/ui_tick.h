// The toolkit's time base: a 32-bit tick counter advanced every 20 ms by a
// POSIX timer whose expiries are delivered to a thread of their own (no
// signal handler; never SIGALRM).  Every toolkit period and sleep counts in
// these ticks.
#pragma once
#include <signal.h>
#include <stdint.h>

#define UI_TICK_MS 20
#define UI_TICKS_PER_SECOND 50
// The real-time signal that carries the tick timer's expiries to the tick
// thread; blocked there and directed at that thread alone.
#define UI_TICK_SIGNAL (SIGRTMIN + 4)

// The counter (wraps after 2^32 ticks).  Readers take no lock.
uint32_t ui_get_ticks(void);
// Sets the counter under the global lock.  With the tick stopped (or never
// started), ui_set_ticks and ui_tick_handler drive time by hand.
void ui_set_ticks(uint32_t value);
// Milliseconds rounded up to whole ticks; -1 for a negative value.
int ui_ms_to_ticks(int ms);

// Creates the tick timer on first use and arms it (first expiry and interval
// 20 ms); a stopped timer is re-armed, not created again.  0, or -1 after a
// message.
int ui_tick_start(void);
// Disarms the tick timer (kept for the next start).  0 or -1.
int ui_tick_stop(void);
// The timer's notification function.
void ui_tick_notify(union sigval value);
// One tick: adds 1 to the counter, then runs the due timers of the tick list.
void ui_tick_handler(void);
