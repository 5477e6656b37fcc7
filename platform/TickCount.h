#pragma once
// Milliseconds since the system started, 64 bits wide on every Windows the program starts on:
// GetTickCount64 where the system has it (Vista on); on XP, GetTickCount with its wraps to zero
// (every 49.7 days) counted, which holds while the count is read at least once between wraps.
using Ticks = unsigned long long;

Ticks TickCount();

// Carries readings of a 32-bit count into 64 bits: a reading below the last one means the
// count wrapped in between.
struct TickExtension {
    unsigned long lastLow = 0;
    unsigned long wraps = 0;
};
Ticks ExtendTickCount(TickExtension& state, unsigned long low);
