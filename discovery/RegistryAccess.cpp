#include "discovery/RegistryAccess.h"

#include "platform/RegistryNames.h"
#include "platform/SystemFunctions.h"
#include "platform/Wow64.h"
#include "run/RunError.h"

#include <algorithm>
#include <vector>

UniqueHkey OpenExistingKey(HKEY root, const std::wstring& subKey, REGSAM view) {
    UniqueHkey key;
    if (RegOpenKeyExW(root, subKey.c_str(), 0, KEY_ALL_ACCESS | view, key.put()) != ERROR_SUCCESS) key.release();
    return key;
}

namespace {
// Flags the registry refuses (systems before WOW64 existed) leave one view to sweep.
bool ViewFlagsAccepted() {
    static const bool accepted = [] {
        UniqueHkey key;
        return RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software", 0, KEY_READ | OtherRegistryView(), key.put()) ==
               ERROR_SUCCESS;
    }();
    return accepted;
}

enum class NameKind { SubKey, Value };

void ListNames(HKEY key, NameKind kind, TextList& names) {
    names.Clear();
    if (!key) return;
    DWORD subKeys = 0, maxSubKeyLength = 0, values = 0, maxValueNameLength = 0;
    if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, &maxSubKeyLength, nullptr, &values,
                         &maxValueNameLength, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        return;
    const DWORD count = kind == NameKind::SubKey ? subKeys : values;
    std::vector<wchar_t> buffer((kind == NameKind::SubKey ? maxSubKeyLength : maxValueNameLength) + 1);
    for (DWORD index = 0; index < count; ++index) {
        for (;;) {
            DWORD length = static_cast<DWORD>(buffer.size());
            const LSTATUS status =
                kind == NameKind::SubKey
                    ? RegEnumKeyExW(key, index, buffer.data(), &length, nullptr, nullptr, nullptr, nullptr)
                    : RegEnumValueW(key, index, buffer.data(), &length, nullptr, nullptr, nullptr, nullptr);
            if (status == ERROR_SUCCESS) {
                names.Add(std::wstring(buffer.data(), length));
                break;
            }
            // A name that grew since the count was taken: try again with room for the longest
            // name the registry allows; anything else passes the index over.
            if (status != ERROR_MORE_DATA || buffer.size() > 16383) break;
            buffer.resize(16384);
        }
    }
}
}  // namespace

bool SameKey(HKEY a, HKEY b) {
    const std::wstring name = KernelKeyName(a);
    return !name.empty() && _wcsicmp(name.c_str(), KernelKeyName(b).c_str()) == 0;
}

std::vector<REGSAM> ViewsToSweep(HKEY root, const std::wstring& subKey) {
    if (!HasTwoRegistryViews() || !ViewFlagsAccepted()) return {0};
    const REGSAM own = OwnRegistryView(), other = OtherRegistryView();
    UniqueHkey ownKey = OpenExistingKey(root, subKey, own);
    UniqueHkey otherKey = OpenExistingKey(root, subKey, other);
    if (otherKey && ownKey && SameKey(ownKey.get(), otherKey.get())) return {own};
    return {own, other};
}

void ListSubKeyNames(HKEY key, TextList& names) { ListNames(key, NameKind::SubKey, names); }
void ListValueNames(HKEY key, TextList& names) { ListNames(key, NameKind::Value, names); }

std::wstring ReadTextValue(HKEY key, const std::wstring& name) {
    if (!key) return {};
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS || size == 0) return {};
    // Room for a terminator the stored data may lack.
    std::vector<wchar_t> data(size / sizeof(wchar_t) + 2, L'\0');
    DWORD fetched = size;
    if (RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &fetched) !=
        ERROR_SUCCESS)
        throw RunError(FormatText(L"Failed to get data for '%s'", name.c_str()));
    if (fetched == 0) return {};
    if (type != REG_SZ && type != REG_EXPAND_SZ) throw RunError(FormatText(L"Invalid data type for '%s'", name.c_str()));
    const std::wstring_view text(data.data(), fetched / sizeof(wchar_t));
    return std::wstring(text.substr(0, text.find(L'\0')));
}

std::wstring ReadRecordText(HKEY key, const std::wstring& name, bool trusted) {
    if (trusted) return ReadTextValue(key, name);
    try {
        return ReadTextValue(key, name);
    } catch (const RunError&) {
        return {};
    }
}

void DeleteKeyTree(HKEY parent, const std::wstring& subKey, REGSAM view) {
    // The key and every key below it are opened without following a link and deleted through
    // their own handles: a link somebody put among them goes as the link it is, never what it
    // names (a link made to look like an uninstall entry would otherwise take the machine's keys).
    UniqueHkey key;
    if (RegOpenKeyExW(parent, subKey.c_str(), REG_OPTION_OPEN_LINK, KEY_ALL_ACCESS | view, key.put()) != ERROR_SUCCESS)
        return;
    DeleteOpenKeyTree(key.get());
}

namespace {
UniqueHkey OpenPartWithoutLink(HKEY parent, const std::wstring& name, REGSAM view = 0) {
    UniqueHkey key;
    if (RegOpenKeyExW(parent, name.c_str(), REG_OPTION_OPEN_LINK, KEY_ALL_ACCESS | view, key.put()) != ERROR_SUCCESS)
        key.release();
    return key;
}

// The open key's sub-key names, last first (the order a deletion takes them in).
std::vector<std::wstring> SubKeyNamesFromLast(HKEY key) {
    std::vector<std::wstring> names;
    DWORD subKeys = 0, maxLength = 0;
    if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, &maxLength, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr) != ERROR_SUCCESS)
        return names;
    std::vector<wchar_t> name(maxLength + 1);
    for (DWORD index = subKeys; index-- > 0;) {
        DWORD length = static_cast<DWORD>(name.size());
        if (RegEnumKeyExW(key, index, name.data(), &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS)
            names.emplace_back(name.data(), length);
    }
    return names;
}
}  // namespace

UniqueHkey OpenKeyItself(HKEY root, const std::wstring& subKey, REGSAM view) {
    UniqueHkey key;
    if (RegOpenKeyExW(root, subKey.c_str(), REG_OPTION_OPEN_LINK, KEY_READ | view, key.put()) != ERROR_SUCCESS)
        key.release();
    return key;
}

bool IsRegistryLink(HKEY root, const std::wstring& subKey, REGSAM view) {
    const UniqueHkey key = OpenKeyItself(root, subKey, view);
    return key && IsRegistryLinkKey(key.get());
}

UniqueHkey OpenKeyWithoutLinks(HKEY root, const std::wstring& subKey, LinkedKey& found, REGSAM view) {
    found = LinkedKey::Missing;
    UniqueHkey key;
    HKEY parent = root;
    for (size_t start = 0; start <= subKey.size();) {
        const size_t end = std::min(subKey.find(L'\\', start), subKey.size());
        UniqueHkey part = OpenPartWithoutLink(parent, subKey.substr(start, end - start), view);
        if (!part) return {};
        if (IsRegistryLinkKey(part.get())) {
            found = LinkedKey::Yes;
            return {};
        }
        key = std::move(part);
        parent = key.get();
        start = end + 1;
    }
    found = LinkedKey::No;
    return key;
}

bool HoldsLinkedKey(HKEY key) {
    for (const std::wstring& name : SubKeyNamesFromLast(key)) {
        UniqueHkey sub = OpenPartWithoutLink(key, name);
        if (sub && (IsRegistryLinkKey(sub.get()) || HoldsLinkedKey(sub.get()))) return true;
    }
    return false;
}

void DeleteOpenKeyTree(HKEY key) {
    using NtDeleteKeyCall = LONG(NTAPI*)(HANDLE);
    static const auto deleteKey = LoadedFunction<NtDeleteKeyCall>(L"ntdll.dll", "NtDeleteKey");
    for (const std::wstring& name : SubKeyNamesFromLast(key)) {
        UniqueHkey sub = OpenPartWithoutLink(key, name);
        if (!sub) continue;
        if (!IsRegistryLinkKey(sub.get())) DeleteOpenKeyTree(sub.get());
        else if (deleteKey) deleteKey(sub.get());  // the link itself, not what it names
    }
    if (deleteKey) deleteKey(key);
}
