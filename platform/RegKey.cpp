#include "platform/RegKey.h"

#include "platform/RegistryNames.h"
#include "platform/SystemFunctions.h"

namespace {
RegKey OpenIn(HKEY parent, const std::wstring& subKey, REGSAM access, REGSAM view, DWORD options, LSTATUS* status) {
    UniqueHkey key;
    const LSTATUS result = parent ? RegOpenKeyExW(parent, subKey.c_str(), options, access | view, key.put())
                                  : ERROR_INVALID_HANDLE;
    if (status) *status = result;
    if (result != ERROR_SUCCESS) key.release();  // a failed open may leave anything in the slot
    return RegKey(std::move(key), view);
}
}  // namespace

RegKey RegKey::Open(HKEY root, const std::wstring& subKey, REGSAM access, REGSAM view, DWORD options,
                    LSTATUS* status) {
    return OpenIn(root, subKey, access, view, options, status);
}

RegKey RegKey::OpenBelow(const std::wstring& subKey, REGSAM access, DWORD options, LSTATUS* status) const {
    return OpenIn(get(), subKey, access, view_, options, status);
}

bool RegKey::IsLink() const { return key_ && IsRegistryLinkKey(get()); }

std::vector<std::wstring> RegKey::SubKeyNamesFromLast() const {
    std::vector<std::wstring> names;
    DWORD subKeys = 0, maxLength = 0;
    if (!key_ || RegQueryInfoKeyW(get(), nullptr, nullptr, nullptr, &subKeys, &maxLength, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        return names;
    std::vector<wchar_t> name(maxLength + 1);
    for (DWORD index = subKeys; index-- > 0;) {
        DWORD length = static_cast<DWORD>(name.size());
        if (RegEnumKeyExW(get(), index, name.data(), &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS)
            names.emplace_back(name.data(), length);
    }
    return names;
}

void RegKey::DeleteTree() const {
    // By handle: no name is looked up again, so nothing put in a key's place meanwhile goes, and
    // no view can be lost on the way. NtDeleteKey exists on every Windows; RegDeleteKeyExW,
    // which takes the view by name, does not on 32-bit XP.
    using NtDeleteKeyCall = LONG(NTAPI*)(HANDLE);
    static const auto deleteKey = LoadedFunction<NtDeleteKeyCall>(L"ntdll.dll", "NtDeleteKey");
    if (!key_ || !deleteKey) return;
    for (const std::wstring& name : SubKeyNamesFromLast()) {
        const RegKey sub = OpenBelow(name, KEY_ALL_ACCESS, REG_OPTION_OPEN_LINK);
        if (!sub) continue;
        if (!sub.IsLink()) sub.DeleteTree();
        else deleteKey(sub.get());  // the link itself, not what it names
    }
    deleteKey(get());
}
