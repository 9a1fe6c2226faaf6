// Pin devices and the status LED (gpio_pin.h).  The LED record is changed by
// led_blink on the caller's thread ("ui_menu", key handling) and by the
// timer tick on the tick thread: both take the LED's own lock.  The toolkit's
// timer calls are made outside that lock, so it is never held around the
// global "ui" lock (the tick thread holds "ui" while it runs timers).
#include "src/gpio_pin.h"

#include <cstring>
#include <mutex>

#include "platform/mpp/mpp_sys.h"
#include "ui/ui_log.h"
#include "ui/ui_tick.h"

namespace {

constexpr uint32_t kDirectionOffset = 0x400;
constexpr uint32_t kNullPointer = 0xA0028006u;

const char* const kModeNames[] = {"OUTPUT", "OUTPUT_OD", "INPUT", "INPUT_PULLUP", "INPUT_PULLDOWN", "MUX"};

// The data address whose address bits select only this pin's bit: bit 2 of bank 0x12143000 gives
// 0x12143000 + (4 << 2) = 0x12143010, so an access there touches no other pin of the bank.
uint32_t MaskedAddress(const gpio_pin_row* row) { return row->bank + ((1u << row->bit) << 2); }

int PinInit(gpio_pin* pin) {
  // Rows with mux_reg 0 skip the multiplexer write and succeed.
  if (pin->row->mux_reg == 0) return 0;
  return reg_write32(pin->row->mux_reg, pin->row->mux_value) != 0 ? -1 : 0;
}

int PinSetDirection(gpio_pin* pin, int mode) {
  if (mode < 0 || mode > GPIO_MODE_MUX) return -1;
  uint32_t dir = 0;
  if (reg_read32(pin->row->bank + kDirectionOffset, &dir) != 0) return -1;
  // Mode 5 leaves the direction register as it is, but only after the read above succeeded, so a
  // failed read still returns -1; input modes 2 to 4 are treated alike and only clear the pin's
  // bit.
  if (mode == GPIO_MODE_MUX) return 0;
  if (mode >= GPIO_MODE_INPUT) {
    dir &= ~(1u << pin->row->bit);
  } else {
    dir |= 1u << pin->row->bit;
  }
  return reg_write32(pin->row->bank + kDirectionOffset, dir) != 0 ? -1 : 0;
}

int PinWrite(gpio_pin* pin, int level) {
  uint32_t bit = 1u << pin->row->bit;
  // Through the masked address only the pin's own bit counts, so ~bit writes a 0 to it; the result
  // of reg_write32 is returned as is, not turned into -1.
  return reg_write32(MaskedAddress(pin->row), level ? bit : ~bit);
}

int PinRead(gpio_pin* pin) {
  uint32_t value = 0;
  if (reg_read32(MaskedAddress(pin->row), &value) != 0) return -1;
  // The read goes through the masked address too, so only the pin's bit can be set in value; -1
  // when the register read fails.
  return (value & (1u << pin->row->bit)) ? 1 : 0;
}

// The registry operations accept every call and do nothing; the pin is driven only through its
// gpio_pin_ops.
int DevOpen(ui_device*, int) { return 0; }
int DevClose(ui_device*) { return 0; }
int DevControl(ui_device*, int, void*) { return 0; }
const ui_device_ops kPinDeviceOps = {nullptr, DevOpen, DevClose, nullptr, nullptr, DevControl};

// One record per row of _gpio_pin_table, at the same index.
gpio_pin g_pins[6];

// The status LED.
struct Led {
  std::mutex lock;
  gpio_pin* pin = nullptr;
  // on and off are the levels written for each LED state; current is the last level written by
  // LedSet.
  int on = 1;
  int off = 0;
  int current = 0;
  // Half-periods left in a counted blink; 0 means toggling goes on until the next led_blink.
  uint8_t toggles = 0;
  ui_ktimer* timer = nullptr;
};
Led g_led;

// Writes a level to the LED pin and remembers it (caller holds the LED lock).
void LedSet(int level) {
  // With no pin the write does nothing and returns 0, but current is still updated, so led_level
  // follows the requests either way.
  gpio_pin_write(g_led.pin, level);
  g_led.current = level;
}

// The LED timer's tick, on the tick thread.
void LedTick(void*) {
  // The timer to stop is chosen inside the lock and stopped after it, so the LED lock is never
  // held across a timer call.
  ui_ktimer* stop = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_led.lock);
    if (g_led.toggles != 0) {
      uint8_t was = g_led.toggles--;
      // On the last half-period the LED is forced off, not toggled, and the timer is stopped. With
      // led_blink(p, 3), toggles is 6: ticks one to five give off, on, off, on, off, and the sixth
      // forces off and stops, after three on phases counting the first.
      if (was == 1) {
        LedSet(g_led.off);
        stop = g_led.timer;
      }
    }
    if (stop == nullptr) LedSet(g_led.current == g_led.off ? g_led.on : g_led.off);
  }
  if (stop != nullptr) ui_ktimer_stop(stop);
}

}  // namespace

const gpio_pin_ops _gpio_pin_ops = {PinInit, PinSetDirection, PinWrite, PinRead};

const gpio_pin_row _gpio_pin_table[6] = {
    {"LED.COMM", 0x12040068, 0, 0x12143000, 2, GPIO_MODE_OUTPUT, 0},
    {"UART3.TXD", 0x12040090, 2, 0x12145000, 2, GPIO_MODE_MUX, 0},
    {"UART3.RXD", 0x12040088, 2, 0x12145000, 0, GPIO_MODE_MUX, 0},
    {"UART1.TXD", 0x12040094, 1, 0x12145000, 3, GPIO_MODE_MUX, 0},
    {"UART1.RXD", 0x1204008C, 1, 0x12145000, 1, GPIO_MODE_MUX, 0},
    {"RS485.DE", 0x120400A4, 0, 0x12145000, 7, GPIO_MODE_OUTPUT, 0},
};

int reg_write32(uint32_t address, uint32_t value) {
  // Each access maps and unmaps the register's 4 bytes, so no mapping outlives the call; volatile
  // keeps the store and load from being dropped.
  auto* reg = static_cast<volatile uint32_t*>(HI_MPI_SYS_Mmap(address, 4));
  if (reg == nullptr) return -1;
  *reg = value;
  return HI_MPI_SYS_Munmap(const_cast<uint32_t*>(reg), 4);
}

int reg_read32(uint32_t address, uint32_t* out) {
  if (out == nullptr) return static_cast<int>(kNullPointer);
  auto* reg = static_cast<volatile uint32_t*>(HI_MPI_SYS_Mmap(address, 4));
  if (reg == nullptr) return -1;
  *out = *reg;
  return HI_MPI_SYS_Munmap(const_cast<uint32_t*>(reg), 4);
}

int gpio_pin_create(gpio_pin* pin, const char* name, const gpio_pin_ops* ops, const gpio_pin_row* row) {
  if (pin == nullptr) return -1;
  pin->row = row;
  pin->ops = ops;
  // The row is passed as the device's user data; dev is registered in place inside the pin record,
  // which gpio_pin_find relies on.
  return ui_dev_register(&pin->dev, name, UI_DEVICE_TYPE_GPIO_PIN, &kPinDeviceOps, GPIO_PIN_DEVICE_FLAGS,
                         const_cast<gpio_pin_row*>(row));
}

int gpio_pin_destroy(gpio_pin* pin) { return pin == nullptr ? -1 : ui_dev_unregister(&pin->dev); }

gpio_pin* gpio_pin_find(const char* name) {
  ui_device* dev = ui_dev_find(name);
  if (dev == nullptr || dev->type != UI_DEVICE_TYPE_GPIO_PIN) return nullptr;
  // This cast is valid only while dev is the first member of gpio_pin; the type check keeps other
  // device kinds out.
  return reinterpret_cast<gpio_pin*>(dev);
}

int gpio_pin_init(gpio_pin* pin, int mode, int level) {
  if (pin == nullptr || mode < 0 || mode > GPIO_MODE_MUX) return 0;
  // Each step's nonzero result is returned as is and skips the later steps.
  if (int rc = pin->ops->init(pin)) return rc;
  if (int rc = pin->ops->set_direction(pin, mode)) return rc;
  if (mode == GPIO_MODE_OUTPUT || mode == GPIO_MODE_OUTPUT_OD) {
    if (int rc = pin->ops->write(pin, level)) return rc;
  }
  if (__ui_print_log.load(std::memory_order_relaxed) >= 5) {
    // mode is already known to be 0 to 5 here, so kModeNames is indexed in range; the logged state
    // is the pin's read-back level.
    ui_log_printf("init pin %s: mode=%s, state=%d\n", pin->dev.hdr.name, kModeNames[mode], pin->ops->read(pin));
  }
  return 0;
}

int gpio_pin_set_direction(gpio_pin* pin, int mode) {
  return pin == nullptr ? 0 : pin->ops->set_direction(pin, mode);
}

int gpio_pin_write(gpio_pin* pin, int level) { return pin == nullptr ? 0 : pin->ops->write(pin, level); }

int gpio_pin_read(gpio_pin* pin) { return pin == nullptr ? 0 : pin->ops->read(pin); }

int gpio_pins_register(void) {
  int result = 0;
  for (size_t i = 0; i < 6; ++i) {
    const gpio_pin_row* row = &_gpio_pin_table[i];
    // A pin that fails to register is not initialised; the loop goes on, and any failure makes the
    // result -1.
    if (gpio_pin_create(&g_pins[i], row->name, &_gpio_pin_ops, row) != 0) {
      result = -1;
      continue;
    }
    if (gpio_pin_init(&g_pins[i], row->mode, row->level) != 0) result = -1;
  }
  return result;
}

int gpio_pins_unregister(void) {
  for (auto& pin : g_pins) {
    // Only pins whose name still finds this very record are destroyed; a pin that was never
    // created has a null row and looks up the empty name.
    if (gpio_pin_find(pin.row ? pin.row->name : "") == &pin) gpio_pin_destroy(&pin);
  }
  return 0;
}

int led_init(void) {
  std::lock_guard<std::mutex> lock(g_led.lock);
  g_led.on = 1;
  g_led.off = 0;
  g_led.current = 0;
  g_led.toggles = 0;
  // The pin may be missing; the null-pin wrappers below then do nothing.
  g_led.pin = gpio_pin_find("LED.COMM");
  gpio_pin_set_direction(g_led.pin, GPIO_MODE_OUTPUT);
  gpio_pin_write(g_led.pin, g_led.off);
  // The timer is made only once, periodic, with a 50-tick period that led_blink replaces; a second
  // led_init keeps it.
  if (g_led.timer == nullptr) g_led.timer = ui_ktimer_create("led", LedTick, nullptr, 50, UI_KTIMER_PERIODIC);
  return g_led.timer != nullptr ? 0 : -1;
}

void led_blink(int period_ms, int count) {
  int ticks = ui_ms_to_ticks(period_ms);
  ui_ktimer* timer;
  {
    std::lock_guard<std::mutex> lock(g_led.lock);
    LedSet(g_led.on);
    timer = g_led.timer;
  }
  if (timer == nullptr) return;
  ui_ktimer_stop(timer);
  // A period under one tick is raised to one tick.
  uint32_t period = ticks > 0 ? static_cast<uint32_t>(ticks) : 1u;
  ui_ktimer_control(timer, UI_KTIMER_SET_PERIOD, &period);
  {
    std::lock_guard<std::mutex> lock(g_led.lock);
    // The count is stored while the timer is stopped, so the restarted run begins from the full
    // count; -1, and also 0, store 0, which blinks without end.
    g_led.toggles = count == -1 ? 0 : static_cast<uint8_t>(2 * count);
  }
  ui_ktimer_start(timer);
}

void led_exit(void) {
  ui_ktimer* timer;
  {
    std::lock_guard<std::mutex> lock(g_led.lock);
    timer = g_led.timer;
    // The pointer is cleared under the lock so later blinks find no timer and only switch the LED
    // on; the delete happens outside the lock.
    g_led.timer = nullptr;
  }
  if (timer != nullptr) ui_ktimer_delete(timer);
}

int led_level(void) {
  std::lock_guard<std::mutex> lock(g_led.lock);
  return g_led.current;
}
