#include "discovery/RegistryAccess.h"

#include "platform/RegistryNames.h"
#include "platform/Wow64.h"
#include "run/RunError.h"

#include <algorithm>
#include <vector>

RegKey OpenExistingKey(HKEY root, const std::wstring& subKey, REGSAM view) {
    return RegKey::Open(root, subKey, KEY_ALL_ACCESS, view);
}

namespace {
// Flags the registry refuses (systems before WOW64 existed) leave one view to sweep.
bool ViewFlagsAccepted() {
    static const bool accepted = [] {
        return static_cast<bool>(RegKey::Open(HKEY_LOCAL_MACHINE, L"Software", KEY_READ, OtherRegistryView()));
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
    const RegKey ownKey = OpenExistingKey(root, subKey, own);
    const RegKey otherKey = OpenExistingKey(root, subKey, other);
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
    RegKey::Open(parent, subKey, KEY_ALL_ACCESS, view, REG_OPTION_OPEN_LINK).DeleteTree();
}

RegKey OpenKeyItself(HKEY root, const std::wstring& subKey, REGSAM view) {
    return RegKey::Open(root, subKey, KEY_READ, view, REG_OPTION_OPEN_LINK);
}

bool IsRegistryLink(HKEY root, const std::wstring& subKey, REGSAM view) {
    return OpenKeyItself(root, subKey, view).IsLink();
}

namespace {
// `subKey` one part at a time from `openFirst`'s key down, each part in the view of the one above.
template <typename OpenFirst>
RegKey WalkWithoutLinks(const OpenFirst& openFirst, const std::wstring& subKey, LinkedKey& found) {
    found = LinkedKey::Missing;
    RegKey key;
    for (size_t start = 0; start <= subKey.size();) {
        const size_t end = std::min(subKey.find(L'\\', start), subKey.size());
        const std::wstring name = subKey.substr(start, end - start);
        RegKey part = start == 0 ? openFirst(name) : key.OpenBelow(name, KEY_ALL_ACCESS, REG_OPTION_OPEN_LINK);
        if (!part) return {};
        if (part.IsLink()) {
            found = LinkedKey::Yes;
            return {};
        }
        key = std::move(part);
        start = end + 1;
    }
    found = LinkedKey::No;
    return key;
}
}  // namespace

RegKey OpenKeyWithoutLinks(HKEY root, const std::wstring& subKey, LinkedKey& found, REGSAM view) {
    return WalkWithoutLinks(
        [&](const std::wstring& name) { return RegKey::Open(root, name, KEY_ALL_ACCESS, view, REG_OPTION_OPEN_LINK); },
        subKey, found);
}

RegKey OpenKeyWithoutLinks(const RegKey& parent, const std::wstring& subKey, LinkedKey& found) {
    return WalkWithoutLinks(
        [&](const std::wstring& name) { return parent.OpenBelow(name, KEY_ALL_ACCESS, REG_OPTION_OPEN_LINK); }, subKey,
        found);
}

bool HoldsLinkedKey(const RegKey& key) {
    for (const std::wstring& name : key.SubKeyNamesFromLast()) {
        const RegKey sub = key.OpenBelow(name, KEY_ALL_ACCESS, REG_OPTION_OPEN_LINK);
        if (sub && (sub.IsLink() || HoldsLinkedKey(sub))) return true;
    }
    return false;
}
