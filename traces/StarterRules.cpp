/*
 * Pure decisions on verdicts already reached, with no access to the registry or the scheduler: one
 * for services, one for tasks, and a helper that turns a task's path into a file name.
 */
#include "traces/StarterRules.h"

#include <cwchar>

bool ServiceIsOurs(ValueVerdict image, bool imageIsSystemHost, ValueVerdict serviceDll) {
    if (serviceDll == ValueVerdict::Neutral) return image == ValueVerdict::Ours;
    // A DLL of ours under the system's host passes with an image judged Other; an image of ours
    // with a DLL judged Other doesn't.
    return serviceDll == ValueVerdict::Ours && (image == ValueVerdict::Ours || imageIsSystemHost);
}

bool TaskIsOurs(const std::vector<ValueVerdict>& programs, bool otherActions) {
    if (otherActions || programs.empty()) return false;
    for (ValueVerdict verdict : programs)
        if (verdict != ValueVerdict::Ours) return false;
    return true;
}

std::wstring TaskFileStem(const std::wstring& taskPath) {
    constexpr size_t Longest = 100;
    std::wstring stem;
    for (wchar_t c : taskPath) {
        if (stem.size() == Longest) break;
        if (c == L'\\' && stem.empty()) continue;  // the root's backslash
        const bool bad = c < L' ' || wcschr(L"\\/:*?\"<>|", c) != nullptr;
        stem.push_back(bad ? L'_' : c);
    }
    // A name ending in a dot or a space loses it on Windows.
    while (!stem.empty() && (stem.back() == L'.' || stem.back() == L' ')) stem.back() = L'_';
    return stem.empty() ? L"task" : stem;
}
