#pragma once
// What a path names, not how it is written: the volume and the file's index on it.
// Two paths with the same identity are the same file or folder (a second drive letter
// for the same disk, a short name, a second hard-linked name). The volume is that of the
// path's drive: a folder mounted from another volume is a reparse point, which the safety
// net refuses by itself.
#include <windows.h>

#include <cstddef>
#include <string>

struct FileIdentity {
    DWORD volume = 0;
    DWORD indexHigh = 0;
    DWORD indexLow = 0;
    bool operator==(const FileIdentity&) const = default;
};

struct FileIdentityHash {
    size_t operator()(const FileIdentity& id) const noexcept {
        const unsigned long long index = (static_cast<unsigned long long>(id.indexHigh) << 32) | id.indexLow;
        return static_cast<size_t>(index * 0x9E3779B97F4A7C15ULL) ^ id.volume;
    }
};

// False when the path cannot be opened. Asks for no access beyond reading attributes, and
// opens folders too (backup semantics); a link is followed, so its target's identity comes back.
bool ReadFileIdentity(const std::wstring& path, FileIdentity& identity);
// The same for a handle already open on what `path` names (the path tells the drive).
bool ReadHandleIdentity(HANDLE file, const std::wstring& path, FileIdentity& identity);
