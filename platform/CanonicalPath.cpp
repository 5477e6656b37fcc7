#include "platform/CanonicalPath.h"

#include "platform/FullPath.h"
#include "platform/Utf8.h"

#include <windows.h>

#include <algorithm>
#include <atomic>

namespace {
bool IsLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }
bool StartsWith(std::wstring_view text, std::wstring_view start) { return text.substr(0, start.size()) == start; }
bool IsDriveForm(std::wstring_view path) {
    return path.size() >= 3 && IsLetter(path[0]) && path[1] == L':' && path[2] == L'\\';
}

// "\\?\C:\x" and "\\.\C:\x" name C:\x; anything else behind the prefix (UNC, a volume
// GUID, a device) has no drive-letter form. "\??\" is the same prefix as the system sees it.
bool StripDevicePrefix(std::wstring& path) {
    for (std::wstring_view prefix : {L"\\\\?\\", L"\\\\.\\", L"\\??\\"}) {
        if (!StartsWith(path, prefix)) continue;
        const std::wstring_view rest = std::wstring_view(path).substr(prefix.size());
        if (rest.size() < 2 || !IsLetter(rest[0]) || rest[1] != L':' || (rest.size() > 2 && rest[2] != L'\\'))
            return false;
        path = rest.size() == 2 ? std::wstring(rest) + L'\\' : std::wstring(rest);
        return true;
    }
    return true;
}

// GetLongPathNameW needs the whole path to exist; the part that does not is kept as written.
std::wstring LongNames(const std::wstring& full) {
    std::wstring head = full;
    std::wstring tail;
    for (;;) {
        const DWORD needed = GetLongPathNameW(head.c_str(), nullptr, 0);
        if (needed > 0) {
            std::wstring longer(needed, L'\0');
            const DWORD length = GetLongPathNameW(head.c_str(), longer.data(), needed);
            if (length > 0 && length < needed) {
                longer.resize(length);
                if (!longer.empty() && longer.back() == L'\\' && !tail.empty()) longer.pop_back();
                return longer + tail;
            }
        }
        const size_t cut = head.find_last_of(L'\\');
        if (IsDriveRoot(head) || cut == std::wstring::npos || cut < 2) return full;
        tail.insert(0, head, cut);
        head.resize(cut == 2 ? 3 : cut);  // a drive root keeps its backslash
    }
}
}  // namespace

bool IsDriveRoot(std::wstring_view path) { return path.size() == 3 && IsDriveForm(path); }

std::wstring ParentFolder(const std::wstring& full) {
    if (IsDriveRoot(full)) return {};
    const size_t cut = full.find_last_of(L'\\');
    if (cut == std::wstring::npos) return {};
    return full.substr(0, cut == 2 ? 3 : cut);
}

std::wstring FullDrivePath(std::wstring_view path) {
    if (path.empty() || path.find(L'\0') != std::wstring_view::npos) return {};
    std::wstring text(path);
    for (wchar_t& c : text)
        if (c == L'/') c = L'\\';
    if (!StripDevicePrefix(text)) return {};
    if (StartsWith(text, L"\\\\")) return {};  // a network path: somebody else's machine
    std::wstring full = FullPathName(text);
    if (!IsDriveForm(full)) return {};
    for (size_t pos = 2; (pos = full.find(L"\\\\", pos)) != std::wstring::npos;) full.erase(pos, 1);
    while (full.size() > 3 && full.back() == L'\\') full.pop_back();
    return full;
}

std::wstring CanonicalPaths::Of(std::wstring_view path) {
    const std::wstring full = FullDrivePath(path);
    if (full.empty()) return {};
    // The way GetLongPathNameW goes (one directory search per component), remembering each step.
    // A name a search would take for a pattern is left to GetLongPathNameW itself.
    if (full.find_first_of(L"*?<>\"", 3) != std::wstring::npos) return CanonicalPath(full);
    std::wstring resolved = full.substr(0, 3);
    size_t start = 3;
    while (start < full.size()) {
        const size_t end = std::min(full.find(L'\\', start), full.size());
        auto [known, added] = known_.try_emplace(CaseKey(std::wstring_view(full).substr(0, end)));
        if (added) {
            WIN32_FIND_DATAW entry;
            const HANDLE find = FindFirstFileW((resolved + full.substr(start, end - start)).c_str(), &entry);
            if (find != INVALID_HANDLE_VALUE) {
                FindClose(find);
                known->second = resolved + entry.cFileName;
            }
        }
        if (known->second.empty()) return resolved + full.substr(start);  // from here on as written
        resolved = known->second;
        if (end < full.size()) resolved += L'\\';
        start = end + 1;
    }
    return resolved;
}

std::wstring CanonicalPath(std::wstring_view path) {
    const std::wstring full = FullDrivePath(path);
    if (full.empty()) return {};
    std::wstring canonical = LongNames(full);
    while (canonical.size() > 3 && canonical.back() == L'\\') canonical.pop_back();
    return canonical;
}

bool PlainCaseKey(std::wstring_view path, std::wstring& key) {
    if (path.size() < 4 || path[1] != L':' || path[2] != L'\\' || path.back() == L' ' || path.back() == L'.' ||
        path.back() == L'\\')
        return false;
    key.resize(path.size());
    wchar_t previous = 0;
    for (size_t i = 0; i < path.size(); ++i) {
        const wchar_t c = path[i];
        // Past ASCII the file system's upper case is the system's to say; "/", ".", "..", doubled
        // separators and patterns are resolved by it.
        if (c >= 0x80 || c < L' ' || c == L'/' || c == L'*' || c == L'?' || c == L'"' || c == L'<' || c == L'>' ||
            c == L'|' || ((c == L'\\' || c == L'.' || c == L' ') && previous == L'\\') ||
            (c == L'\\' && (previous == L'.' || previous == L' ')))
            return false;
        key[i] = UpperAscii(c);
        previous = c;
    }
    return key[0] >= L'A' && key[0] <= L'Z';
}

namespace {
// The invariant upper case of each UTF-16 unit outside the surrogates, one unit at a time as the
// system maps them: asked of the system once per unit and kept (0: not asked yet), so a name
// beyond ASCII costs no call of its own. Shared by every thread, each unit written whole.
std::atomic<wchar_t> upperUnits[0x10000];

// False when the system would not map the unit.
bool UpperUnit(wchar_t unit, wchar_t& upper) {
    upper = upperUnits[unit].load(std::memory_order_relaxed);
    if (upper != 0 || unit == 0) return true;
    if (LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, &unit, 1, &upper, 1) != 1) return false;
    upperUnits[unit].store(upper, std::memory_order_relaxed);
    return true;
}

// The text's units upper-cased one by one after `start`; false (the key as it was) where a unit
// is a surrogate, whose pair the system maps together, or one it would not map.
bool AppendUpperUnits(std::wstring& key, size_t start, std::wstring_view text) {
    key.resize(start + text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t unit = text[i];
        if (unit < 0x80) {
            key[start + i] = UpperAscii(unit);
        } else if ((unit >= 0xD800 && unit <= 0xDFFF) || !UpperUnit(unit, key[start + i])) {
            key.resize(start);
            return false;
        }
    }
    return true;
}
}  // namespace

void AppendCaseKey(std::wstring& key, std::wstring_view text) {
    if (text.empty()) return;
    const size_t start = key.size();
    // ASCII, as most paths are, has one upper case in every locale: the system is asked only past
    // it (under Wine each call costs about as much as a file's deletion on a long name), and then
    // once for each unit, not for each text.
    if (AppendUpperUnits(key, start, text)) return;
    key.resize(start + text.size());
    const int length = LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, text.data(), static_cast<int>(text.size()),
                                    key.data() + start, static_cast<int>(text.size()));
    key.resize(start + (length > 0 ? static_cast<size_t>(length) : 0));
}

std::wstring CaseKey(std::wstring_view text) {
    std::wstring key;
    AppendCaseKey(key, text);
    return key;
}
