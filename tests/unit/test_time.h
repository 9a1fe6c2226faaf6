// Waits of the tests in sanitizer builds, which run several times slower:
// a wait for an event is stretched by the build's factor (PTZ_TIME_SCALE,
// defined by the build for sanitizer trees), never a check of how long
// something took.
#pragma once

#ifndef PTZ_TIME_SCALE
#define PTZ_TIME_SCALE 1
#endif

template <typename Duration>
constexpr Duration TestScaled(Duration d) {
  return d * PTZ_TIME_SCALE;
}
