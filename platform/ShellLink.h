#pragma once
// What a shortcut (.lnk) starts, as the shell reads it: the file is only read. No link target is
// resolved or searched for (that would touch the disk, the network, or the shortcut itself).
#include <string>

struct ShortcutTarget {
    std::wstring path;       // as stored, environment strings unexpanded; empty when it names no file
    std::wstring arguments;
};
// False when the file is no shortcut the shell can read. COM must be set up on the calling thread.
bool ReadShortcut(const std::wstring& file, ShortcutTarget& target);

// COM set up on this thread for the object's life (an apartment; already set up is fine).
class ComApartment {
public:
    ComApartment();
    ~ComApartment();
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

private:
    bool initialized_;
};
