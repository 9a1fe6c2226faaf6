// Pin devices and the status LED over the GPIO banks of the media platform
// stand-in; the LED's timer runs on a hand-driven tick.
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "platform/mpp/gpio_sim.h"
#include "platform/mpp/mpp_graph.h"
#include "src/gpio_pin.h"
#include "test_root.h"
#include "ui/ui.h"

namespace {

// Base of the bank the LED pin sits on. The LED journal lines below show it on bit 2, and this
// bank's direction register at base + 0x400 reads 0x04.
constexpr uint32_t kLedBank = 0x12143000;
// Base of the bank that holds the RS485.DE output on bit 7. The write test presets its four low
// bits to show that the other pins keep their levels.
constexpr uint32_t kUartBank = 0x12145000;

class Gpio : public RootedTest {
 protected:
  // The LED's timer runs on the UI kernel's tick timers, so the kernel is set up first. Both
  // banks' data then start at 0, so every level a test reads comes from its own writes.
  void SetUp() override {
    ui_kernel_init();
    MppGpioSetData(kLedBank, 0);
    MppGpioSetData(kUartBank, 0);
  }
  // Stops the LED and then unregisters the pins, the reverse of the order in which the tests set
  // them up.
  void TearDown() override {
    led_exit();
    gpio_pins_unregister();
  }
  // Journal lines "<bank> bit<n> <level>" without their time stamps.
  std::vector<std::string> Changes() {
    std::vector<std::string> out;
    // Each journal line is a time-stamp token followed by the rest of the line. getline keeps the
    // space after the stamp, which substr(1) drops.
    std::istringstream in(root_.Read("/sim/gpio.log"));
    std::string stamp, rest;
    while (in >> stamp && std::getline(in, rest)) out.push_back(rest.substr(1));
    return out;
  }
  // Advances the tick count one step at a time and runs the tick timers after each step, so a
  // timer due in between fires at its own tick rather than once at the end.
  void Tick(uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
      ui_set_ticks(ui_get_ticks() + 1);
      ui_ktimer_run_tick_timers();
    }
  }
};

TEST_F(Gpio, PinsAreRegisteredAndMultiplexedAsTheTableSays) {
  ASSERT_EQ(gpio_pins_register(), 0);
  for (const gpio_pin_row& row : _gpio_pin_table) {
    gpio_pin* pin = gpio_pin_find(row.name);
    ASSERT_NE(pin, nullptr) << row.name;
    EXPECT_EQ(pin->dev.type, UI_DEVICE_TYPE_GPIO_PIN);
    // Preloaded so that a read which never sets mux fails the comparison unless a row expects
    // 0xFFFF.
    uint32_t mux = 0xFFFF;
    ASSERT_EQ(reg_read32(row.mux_reg, &mux), 0);
    EXPECT_EQ(mux, row.mux_value) << row.name;
  }
  // Output pins are outputs in their bank's direction register.
  uint32_t dir = 0;
  // The direction register sits at bank + 0x400. 0x80 is bit 7 alone (RS485.DE) and 0x04 is bit 2
  // alone, so only the output pins are outputs.
  ASSERT_EQ(reg_read32(kUartBank + 0x400, &dir), 0);
  EXPECT_EQ(dir, 0x80u);
  ASSERT_EQ(reg_read32(kLedBank + 0x400, &dir), 0);
  EXPECT_EQ(dir, 0x04u);
  EXPECT_EQ(gpio_pin_find("NO.SUCH.PIN"), nullptr);
  // A null pin, or an unknown mode such as 6, still returns 0 from these calls.
  EXPECT_EQ(gpio_pin_write(nullptr, 1), 0);
  EXPECT_EQ(gpio_pin_init(nullptr, GPIO_MODE_OUTPUT, 1), 0);
  EXPECT_EQ(gpio_pin_init(gpio_pin_find("RS485.DE"), 6, 1), 0);
}

TEST_F(Gpio, AWriteChangesOnlyItsOwnPin) {
  ASSERT_EQ(gpio_pins_register(), 0);
  MppGpioSetData(kUartBank, 0x0F);  // the UART pins' levels
  gpio_pin* de = gpio_pin_find("RS485.DE");
  ASSERT_EQ(gpio_pin_write(de, 1), 0);
  // 0x0F with bit 7 set is 0x8F: the write changes bit 7 and keeps the four low bits.
  EXPECT_EQ(MppGpioData(kUartBank), 0x8Fu);
  EXPECT_EQ(gpio_pin_read(de), 1);
  ASSERT_EQ(gpio_pin_write(de, 0), 0);
  EXPECT_EQ(MppGpioData(kUartBank), 0x0Fu);
  EXPECT_EQ(gpio_pin_read(de), 0);
  // Only bit 7's two changes are journalled; the 0x0F preset written through MppGpioSetData leaves
  // no line.
  EXPECT_EQ(Changes(), (std::vector<std::string>{"0x12145000 bit7 1", "0x12145000 bit7 0"}));
}

TEST_F(Gpio, FailedMappingsFailTheRegisterCalls) {
  uint32_t v = 0;
  EXPECT_EQ(reg_read32(0x12040068, nullptr), static_cast<int>(0xA0028006u));
  // Makes the mapping call fail, so the register write and read below each return -1, and so does
  // the init of a pin built over table row 5.
  MppInjectFailure("HI_MPI_SYS_Mmap", 1, 3);
  EXPECT_EQ(reg_write32(0x12040068, 1), -1);
  EXPECT_EQ(reg_read32(0x12040068, &v), -1);
  gpio_pin pin;
  ASSERT_EQ(gpio_pin_create(&pin, "TEST.PIN", &_gpio_pin_ops, &_gpio_pin_table[5]), 0);
  EXPECT_EQ(gpio_pin_init(&pin, GPIO_MODE_OUTPUT, 1), -1);
  gpio_pin_destroy(&pin);
}

TEST_F(Gpio, ABlinkIsOnForOnePeriodThenOffAndARepeatRestartsIt) {
  ASSERT_EQ(gpio_pins_register(), 0);
  ASSERT_EQ(led_init(), 0);
  // The blinks below run at 20 ms per tick: 100 ms is 5 ticks and 60 ms is 3 ticks.
  ui_set_ticks(1000);
  led_blink(100, 1);  // 5 ticks
  EXPECT_EQ(led_level(), 1);
  Tick(4);
  EXPECT_EQ(led_level(), 1);
  // On through the fourth tick and off at the fifth, which is one whole period of 5 ticks.
  Tick(1);
  EXPECT_EQ(led_level(), 0);
  Tick(20);  // stopped: stays off
  EXPECT_EQ(led_level(), 0);

  led_blink(100, 2);
  Tick(3);
  // Three ticks into a two-blink run, the new blink starts its own 3-tick period from this tick.
  // The LED is already on, so this call journals no new change.
  led_blink(60, 1);  // restarts with the new period (3 ticks) and count
  EXPECT_EQ(led_level(), 1);
  Tick(3);
  EXPECT_EQ(led_level(), 0);
  Tick(3);
  EXPECT_EQ(led_level(), 0);
  // rfind at position 0 is a prefix test that keeps only the LED bank's lines. The expected lines
  // are on and off from the first blink, then on and off from the restarted blink.
  std::vector<std::string> led;
  for (const std::string& c : Changes()) {
    if (c.rfind("0x12143000", 0) == 0) led.push_back(c);
  }
  EXPECT_EQ(led, (std::vector<std::string>{"0x12143000 bit2 1", "0x12143000 bit2 0", "0x12143000 bit2 1",
                                           "0x12143000 bit2 0"}));
}

TEST_F(Gpio, AnEndlessBlinkTogglesEveryPeriod) {
  ASSERT_EQ(gpio_pins_register(), 0);
  ASSERT_EQ(led_init(), 0);
  ui_set_ticks(50);
  // A count of -1 blinks without end. 40 ms is 2 ticks, so sampling every 2 ticks sees the level
  // flip each time, starting from off after the first period.
  led_blink(40, -1);
  std::vector<int> levels;
  for (int i = 0; i < 4; ++i) {
    Tick(2);
    levels.push_back(led_level());
  }
  EXPECT_EQ(levels, (std::vector<int>{0, 1, 0, 1}));
}

}  // namespace
