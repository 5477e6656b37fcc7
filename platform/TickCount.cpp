#include "platform/TickCount.h"

#include "platform/SystemFunctions.h"

#include <atomic>

namespace {
using TickCount64Call = ULONGLONG(WINAPI*)();

Ticks ExtendedTickCount() {
    static TickExtension extension;
    static LONG busy = 0;  // a spin lock: XP has no one-time initialisation for a critical section
    while (InterlockedExchange(&busy, 1)) Sleep(0);
    const Ticks ticks = ExtendTickCount(extension, GetTickCount());
    InterlockedExchange(&busy, 0);
    return ticks;
}

ULONGLONG WINAPI TickCountForImports() { return TickCount(); }
}  // namespace

Ticks TickCount() {
    // No guarded static here: the thread library's own waits call in (see below), and a guard
    // contended on first use would wait through them. Looking up twice is harmless.
    static std::atomic<bool> lookedUp{false};
    static std::atomic<TickCount64Call> wide{nullptr};
    if (!lookedUp.load()) {
        wide = LoadedFunction<TickCount64Call>(L"kernel32.dll", "GetTickCount64");
        lookedUp = true;
    }
    const TickCount64Call call = wide.load();
    return call ? call() : ExtendedTickCount();
}

Ticks ExtendTickCount(TickExtension& state, unsigned long low) {
    if (low < state.lastLow) ++state.wraps;
    state.lastLow = low;
    return (static_cast<Ticks>(state.wraps) << 32) | low;
}

#if defined(__MINGW32__)
// The compiler's thread library (winpthread, linked into the program) was built for Vista and
// imports GetTickCount64, so the loader would refuse the program on XP. The import slot it
// reads is defined here instead, holding TickCount: the linker takes this definition and
// never imports kernel32's entry.
#if defined(__i386__)
#define ZC_TICKCOUNT64_SLOT "__imp__GetTickCount64@0"
#else
#define ZC_TICKCOUNT64_SLOT "__imp_GetTickCount64"
#endif
extern "C" {
extern ULONGLONG(WINAPI* const ImportedTickCount64)() __asm__(ZC_TICKCOUNT64_SLOT);
ULONGLONG(WINAPI* const ImportedTickCount64)() = TickCountForImports;
}
#endif
