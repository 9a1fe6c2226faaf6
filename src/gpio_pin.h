// Board signals of the camera service: named pin devices (status LED,
// RS-485 driver enable, UART pin multiplexing) over the chip's pin
// multiplexer and PL061-style GPIO banks, and the status LED's blink.
//
// Pins are registered with the toolkit's device registry (type 18) so other
// modules find them by name; each write goes through the bank's masked data
// address, so writes to different pins of one bank never interfere.
#pragma once
#include <stdint.h>

#include "ui/ui_device.h"
#include "ui/ui_timer.h"

#define UI_DEVICE_TYPE_GPIO_PIN 18
#define GPIO_PIN_DEVICE_FLAGS 8

// Pin modes.
enum {
  GPIO_MODE_OUTPUT = 0,
  GPIO_MODE_OUTPUT_OD = 1,
  GPIO_MODE_INPUT = 2,
  GPIO_MODE_INPUT_PULLUP = 3,
  GPIO_MODE_INPUT_PULLDOWN = 4,
  GPIO_MODE_MUX = 5,
};

// One row of the pin table.
struct gpio_pin_row {
  const char* name;
  uint32_t mux_reg;  // 0: no multiplexer register
  uint32_t mux_value;
  uint32_t bank;     // GPIO bank base
  uint32_t bit;
  int mode;
  int level;         // initial level
};

struct gpio_pin;
struct gpio_pin_ops {
  int (*init)(gpio_pin* pin);
  int (*set_direction)(gpio_pin* pin, int mode);
  int (*write)(gpio_pin* pin, int level);
  int (*read)(gpio_pin* pin);
};

struct gpio_pin {
  ui_device dev;
  const gpio_pin_row* row;
  const gpio_pin_ops* ops;
};

// Register access: maps the 4-byte register, accesses it, unmaps it.
// reg_write32: -1 when the mapping fails, else the unmap result.
// reg_read32: 0xA0028006 when out is null, -1 when the mapping fails, else
// the unmap result with the value stored.
int reg_write32(uint32_t address, uint32_t value);
int reg_read32(uint32_t address, uint32_t* out);

// The operations of the table's pins (mux, direction, masked data).
extern const gpio_pin_ops _gpio_pin_ops;
// The six pins in registration order.
extern const gpio_pin_row _gpio_pin_table[6];

int gpio_pin_create(gpio_pin* pin, const char* name, const gpio_pin_ops* ops, const gpio_pin_row* row);
int gpio_pin_destroy(gpio_pin* pin);
gpio_pin* gpio_pin_find(const char* name);
// 0 without a pin or with a mode above 5; else the first error of init,
// set direction and (output modes) write.
int gpio_pin_init(gpio_pin* pin, int mode, int level);
int gpio_pin_set_direction(gpio_pin* pin, int mode);
int gpio_pin_write(gpio_pin* pin, int level);
int gpio_pin_read(gpio_pin* pin);
// Creates and initialises the table's pins / destroys them.
int gpio_pins_register(void);
int gpio_pins_unregister(void);

// Status LED: "LED.COMM" with its timer "led" on the tick thread.
int led_init(void);
// On now; then toggles every period: count blinks (-1: until the next call).
// A blink during a blink restarts it.
void led_blink(int period_ms, int count);
void led_exit(void);
// The LED's current level (for tests and the menu).
int led_level(void);
