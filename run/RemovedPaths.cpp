#include "run/RemovedPaths.h"

#include "platform/Utf8.h"

#include <cstring>

std::string_view RemovedPaths::Stored(std::wstring_view key) {
    thread_local std::string form;
    const bool ascii = IsAscii(key);
    form.assign(1, ascii ? 'a' : 'w');
    if (ascii) {
        form.append(key.begin(), key.end());
    } else {
        form.resize(1 + key.size() * sizeof(wchar_t));
        std::memcpy(form.data() + 1, key.data(), key.size() * sizeof(wchar_t));
    }
    return form;
}

void RemovedPaths::AddFolder(std::wstring_view key) {
    // A drive root is never removed; a key that is one names nothing here.
    if (key.size() > 3 && !InRemovedFolder(key)) folders_.emplace(Stored(key));
}

void RemovedPaths::AddFile(std::wstring_view key) {
    if (key.size() > 3 && !InRemovedFolder(key) && !Holds(files_, key)) files_.emplace(Stored(key));
}

void RemovedPaths::AddFileOutsideRemovedFolders(std::wstring_view key) {
    // One hash, not two: a key noted twice (rare here) costs the arena its copy.
    if (key.size() > 3) files_.emplace(Stored(key));
}

void RemovedPaths::ForgetFolder(std::wstring_view key) {
    if (const auto at = folders_.find(Stored(key)); at != folders_.end()) folders_.erase(at);
}

void RemovedPaths::AddQueued(std::wstring_view key) {
    if (key.size() <= 3) return;
    if (!Holds(queued_, key)) queued_.emplace(Stored(key));
    AddFile(key);
}

bool RemovedPaths::InRemovedFolder(std::wstring_view key) const {
    if (folders_.empty()) return false;
    // The key itself, then each folder above it, up to the one below the drive's root.
    for (std::wstring_view at = key; at.size() > 3;) {
        if (Holds(folders_, at)) return true;
        const size_t slash = at.find_last_of(L'\\');
        if (slash == std::wstring_view::npos || slash < 3) break;
        at = at.substr(0, slash);
    }
    return false;
}

bool RemovedPaths::Covers(std::wstring_view key) const { return Holds(files_, key) || InRemovedFolder(key); }

bool RemovedPaths::Queued(std::wstring_view key) const { return Holds(queued_, key); }
