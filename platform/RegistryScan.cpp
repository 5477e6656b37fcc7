#include "platform/RegistryScan.h"

#include "platform/RegistryNames.h"
#include "platform/SystemFunctions.h"
#include "platform/Unique.h"
#include "platform/UserHive.h"
#include "platform/WineRegistryText.h"

#include <algorithm>
#include <cstring>

namespace {
using Visit = std::function<void(const ScannedValue&)>;

// Sub-keys are opened without registry redirection: the children this key really has, which
// is what a save of it holds (a 32-bit process would otherwise be sent to Wow6432Node below a
// key of the 64-bit view). 32-bit Windows ignores the flag.
constexpr REGSAM kChildAccess = KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_WOW64_64KEY;

// The last part of the key's name as the registry stores it, its own case; empty when unknown.
std::wstring StoredKeyName(HKEY key) {
    using NtQueryKeyCall = LONG(NTAPI*)(HANDLE, int, void*, ULONG, ULONG*);
    static const auto query = LoadedFunction<NtQueryKeyCall>(L"ntdll.dll", "NtQueryKey");
    constexpr int KeyBasicInformation = 0;  // write time, title index, byte length, then the name
    struct BasicInformation {
        LARGE_INTEGER lastWriteTime;
        ULONG titleIndex;
        ULONG nameLength;
        WCHAR name[256];  // a key name has at most 255 characters
    } info{};
    ULONG size = 0;
    if (!query || query(key, KeyBasicInformation, &info, sizeof(info), &size) < 0) return {};
    std::wstring name(info.name, std::min<size_t>(info.nameLength / sizeof(WCHAR), std::size(info.name)));
    const size_t cut = name.find_last_of(L'\\');  // in case a system gives the whole path
    return cut == std::wstring::npos ? name : name.substr(cut + 1);
}

bool IsText(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ; }

// The first way: a few calls per key, each sub-key named by a fixed pattern opened directly
// and only the named values asked for.
class KeyByKey {
public:
    KeyByKey(HKEY scanned, bool noLinks, const Visit& visit)
        : scanned_(scanned), noLinks_(noLinks), visit_(visit), data_(1024), valueName_(16384) {}

    // What `patterns` name below `key`, which the current path leads to.
    void Below(HKEY key, const std::vector<KeyPattern>& patterns) {
        std::vector<std::wstring> names;
        for (const auto& pattern : patterns) {
            // A name is one key's: "" would open the key itself and "a\\b" two levels at once,
            // neither of which a save's paths can match.
            if (pattern.name.empty() || pattern.name.find(L'\\') != std::wstring::npos) continue;
            if (pattern.name != L"*") {
                Enter(key, pattern.name, false, pattern);
                continue;
            }
            if (names.empty()) names = SubKeyNames(key);
            for (const auto& name : names) Enter(key, name, true, pattern);
        }
    }

    // A link the save named, followed: what its patterns name in it and below it.
    void FromLink(const SavedLink& link) {
        std::wstring subKey;
        for (const auto& name : link.keyPath) subKey += (subKey.empty() ? L"" : L"\\") + name;
        UniqueHkey key;
        if (RegOpenKeyExW(scanned_, subKey.c_str(), 0, kChildAccess, key.put()) != ERROR_SUCCESS) {
            key.release();
            return;
        }
        path_ = link.keyPath;
        keys_.assign(path_.size(), nullptr);
        stored_.assign(path_.size(), true);
        for (const KeyPattern* pattern : link.patterns) {
            Values(key.get(), pattern->values);
            Below(key.get(), pattern->children);
        }
        path_.clear();
        keys_.clear();
        stored_.clear();
    }

private:
    void Enter(HKEY parent, const std::wstring& name, bool nameAsStored, const KeyPattern& pattern) {
        UniqueHkey key;
        if (RegOpenKeyExW(parent, name.c_str(), noLinks_ ? REG_OPTION_OPEN_LINK : 0, kChildAccess, key.put()) !=
            ERROR_SUCCESS) {
            key.release();  // a failed open may leave anything in the slot
            return;
        }
        if (noLinks_ && IsRegistryLinkKey(key.get())) return;
        path_.push_back(name);
        keys_.push_back(key.get());
        stored_.push_back(nameAsStored);
        Values(key.get(), pattern.values);
        Below(key.get(), pattern.children);
        path_.pop_back();
        keys_.pop_back();
        stored_.pop_back();
    }

    static std::vector<std::wstring> SubKeyNames(HKEY key) {
        std::vector<std::wstring> names;
        wchar_t name[256];  // a key name has at most 255 characters
        for (DWORD index = 0;; ++index) {
            DWORD length = static_cast<DWORD>(std::size(name));
            const LSTATUS status = RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
            if (status == ERROR_NO_MORE_ITEMS) break;
            if (status == ERROR_SUCCESS) names.emplace_back(name, length);
            else if (status != ERROR_MORE_DATA) break;
        }
        return names;
    }

    void Values(HKEY key, const std::vector<std::wstring>& names) {
        for (const auto& name : names) {
            if (name == L"*") {
                AllValues(key);
                continue;
            }
            DWORD type = REG_NONE;
            DWORD size = static_cast<DWORD>(data_.size());
            LSTATUS status = RegQueryValueExW(key, name.c_str(), nullptr, &type, data_.data(), &size);
            if (status == ERROR_MORE_DATA && IsText(type)) {
                data_.resize(size + sizeof(wchar_t));
                size = static_cast<DWORD>(data_.size());
                status = RegQueryValueExW(key, name.c_str(), nullptr, &type, data_.data(), &size);
            } else if (status == ERROR_MORE_DATA) {  // only its type is reported
                status = ERROR_SUCCESS;
                size = 0;
            }
            if (status == ERROR_SUCCESS) Report(name, type, size);
        }
    }

    void AllValues(HKEY key) {
        for (DWORD index = 0, growths = 0;;) {
            DWORD nameLength = static_cast<DWORD>(valueName_.size());
            DWORD type = REG_NONE;
            DWORD size = static_cast<DWORD>(data_.size());
            const LSTATUS status =
                RegEnumValueW(key, index, valueName_.data(), &nameLength, nullptr, &type, data_.data(), &size);
            if (status == ERROR_NO_MORE_ITEMS) break;
            if (status == ERROR_MORE_DATA && growths++ < 8) {  // the data did not fit: the same value again
                data_.resize(std::max<size_t>(size, data_.size() * 2));
                continue;
            }
            ++index;
            growths = 0;
            if (status == ERROR_SUCCESS) Report(std::wstring(valueName_.data(), nameLength), type, size);
        }
    }

    void Report(const std::wstring& name, DWORD type, DWORD size) {
        std::wstring text;
        if (IsText(type)) {
            text.resize(std::min<size_t>(size, data_.size()) / sizeof(wchar_t));
            std::memcpy(text.data(), data_.data(), text.size() * sizeof(wchar_t));
            text.resize(std::min(text.size(), text.find(L'\0')));
        }
        // A fixed name was opened in the pattern's spelling: the stored one is asked for only
        // where something is reported.
        for (size_t i = 0; i < path_.size(); ++i) {
            if (stored_[i]) continue;
            std::wstring stored = StoredNameOf(i == 0 ? scanned_ : keys_[i - 1], i);
            if (SameRegistryName(stored, path_[i])) path_[i] = std::move(stored);
            stored_[i] = true;
        }
        visit_(ScannedValue{path_, name, type, text});
    }

    // The name of the path's part `i`, below `parent`: a link's own name, not its target's.
    std::wstring StoredNameOf(HKEY parent, size_t i) const {
        if (noLinks_) return StoredKeyName(keys_[i]);  // opened as itself already
        UniqueHkey part;
        if (RegOpenKeyExW(parent, path_[i].c_str(), REG_OPTION_OPEN_LINK, KEY_QUERY_VALUE | KEY_WOW64_64KEY,
                          part.put()) != ERROR_SUCCESS) {
            part.release();
            return {};
        }
        return StoredKeyName(part.get());
    }

    const HKEY scanned_;
    const bool noLinks_;
    const Visit& visit_;
    std::vector<std::wstring> path_;
    std::vector<HKEY> keys_;   // the open key of each part of the path
    std::vector<bool> stored_;  // whether the part is spelled as stored yet
    std::vector<BYTE> data_;
    std::vector<wchar_t> valueName_;  // a value name has at most 16,383 characters
};

// The second way's file: the key saved into `folder` under a name of its own, then opened there
// and marked to be deleted when closed, so no path out leaves it. Null when the save failed (and
// nothing is left). The save itself goes by name, which only a folder held open, that only
// administrators can add to and nobody can rename meanwhile, makes safe.
UniqueFile SavedCopy(HKEY key, const OpenedItem& folder) {
    static LONG counter = 0;
    HivePrivileges privileges;  // a save needs the backup privilege enabled
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::wstring name = L"zc-scan-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(InterlockedIncrement(&counter)) + L".tmp";
        const std::wstring path = folder.Path() + L"\\" + name;
        // Windows refuses to save over a file; Wine writes over it, so a file there is passed by.
        UniqueFile there;
        DWORD error = ERROR_SUCCESS;
        if (folder.OpenFile(name, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            OpenedItem::Disposition::Existing, nullptr, there, error) != OpenedItem::Result::Missing)
            continue;
        const LSTATUS status = RegSaveKeyExW(key, path.c_str(), nullptr, REG_LATEST_FORMAT);
        if (status == ERROR_ALREADY_EXISTS || status == ERROR_FILE_EXISTS) continue;
        UniqueFile file;
        if (status == ERROR_SUCCESS &&
            folder.OpenFile(name, GENERIC_READ | DELETE, FILE_SHARE_READ, OpenedItem::Disposition::Existing, nullptr,
                            file, error) == OpenedItem::Result::Opened &&
            DeleteOnClose(file.get()) == ERROR_SUCCESS)
            return file;
        file.reset();
        folder.RemoveFile(name);  // whatever part of it was written
        return {};
    }
    return {};
}
}  // namespace

RegistryScanner::RegistryScanner(const OpenedItem* scratchFolder) : scratchFolder_(scratchFolder) {}

bool RegistryScanner::Scan(HKEY key, const std::vector<KeyPattern>& children, bool noLinks,
                           const std::function<void(const ScannedValue&)>& visit) {
    lastWay_ = Way::None;
    if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr) != ERROR_SUCCESS)
        return false;
    KeyByKey keyByKey(key, noLinks, visit);
    if (scratchFolder_ && *scratchFolder_ && savesAreText_) {
        // Two passes over the file: the first only checks that every line is understood, so a
        // file that is not fails before anything is reported and is read key by key instead;
        // the second reports as it reads, holding no more than a chunk of the file.
        std::vector<SavedLink> links;
        SavedTextResult result = SavedTextResult::Malformed;
        UniqueFile file = SavedCopy(key, *scratchFolder_);
        if (file) result = ReadWineRegistryText(file.get(), children, noLinks, nullptr, links);
        if (result == SavedTextResult::NotText) savesAreText_ = false;  // a binary hive: key by key from now on
        if (result == SavedTextResult::Read) {
            links.clear();
            if (SetFilePointer(file.get(), 0, nullptr, FILE_BEGIN) != 0 ||
                ReadWineRegistryText(file.get(), children, noLinks, visit, links) != SavedTextResult::Read)
                return false;  // the file read a moment ago no longer reads: only part was reported
            file.reset();  // deleted
            for (const auto& link : links) keyByKey.FromLink(link);
            lastWay_ = Way::SavedText;
            return true;
        }
    }
    keyByKey.Below(key, children);
    lastWay_ = Way::KeyByKey;
    return true;
}
