#include "platform/ProcessHeaps.h"

#include "platform/SystemFunctions.h"

#include <windows.h>

void UseLowFragmentationHeaps() {
    ULONG lowFragmentation = 2;  // HEAP_LFH; the system's default from Vista on, asked for on XP
    HeapSetInformation(GetProcessHeap(), HeapCompatibilityInformation, &lowFragmentation, sizeof(lowFragmentation));
    // The C runtime's malloc and new draw on a heap of its own.
    using HeapHandleFunction = intptr_t(__cdecl*)();
    static const auto runtimeHeap = LoadedFunction<HeapHandleFunction>(L"msvcrt.dll", "_get_heap_handle");
    if (runtimeHeap)
        HeapSetInformation(reinterpret_cast<HANDLE>(runtimeHeap()), HeapCompatibilityInformation, &lowFragmentation,
                           sizeof(lowFragmentation));
}
