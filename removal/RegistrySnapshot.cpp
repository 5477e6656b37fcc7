#include "removal/RegistrySnapshot.h"

#include "platform/RegistryNames.h"

namespace {
// The stored bytes exactly. The buffer is given exactly the stored size: with room to spare,
// the registry appends a NUL to text data that lacks one and counts it in the size.
std::optional<RegValueRecord> ReadValue(HKEY key, const std::wstring& name) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        DWORD type = REG_NONE, size = 0;
        if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
        std::vector<BYTE> data(size);
        const LSTATUS status =
            RegQueryValueExW(key, name.c_str(), nullptr, &type, data.empty() ? nullptr : data.data(), &size);
        if (status == ERROR_SUCCESS) {
            data.resize(size);
            return RegValueRecord{name, type, std::move(data)};
        }
        if (status != ERROR_MORE_DATA) return std::nullopt;  // else it grew meanwhile
    }
    return std::nullopt;
}

std::vector<RegValueRecord> ReadValues(HKEY key) {
    std::vector<RegValueRecord> values;
    DWORD count = 0, longestName = 0;
    if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &longestName, nullptr,
                         nullptr, nullptr) != ERROR_SUCCESS)
        return values;
    std::vector<wchar_t> name(longestName + 1);
    for (DWORD index = 0; index < count; ++index) {
        DWORD length = static_cast<DWORD>(name.size());
        LSTATUS status = RegEnumValueW(key, index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_MORE_DATA) {  // a longer name since the count was taken
            name.resize(16384);
            length = static_cast<DWORD>(name.size());
            status = RegEnumValueW(key, index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
        }
        if (status != ERROR_SUCCESS) continue;
        if (std::optional<RegValueRecord> value = ReadValue(key, std::wstring(name.data(), length)))
            values.push_back(std::move(*value));
    }
    return values;
}

void ReadTree(const RegKey& key, const std::wstring& name, std::vector<RegKeyRecord>& keys) {
    keys.push_back({name, ReadValues(key.get())});
    DWORD count = 0, longest = 0;
    if (RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &count, &longest, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr) != ERROR_SUCCESS)
        return;
    std::vector<wchar_t> buffer(longest + 1);
    for (DWORD index = 0; index < count; ++index) {
        DWORD length = static_cast<DWORD>(buffer.size());
        if (RegEnumKeyExW(key.get(), index, buffer.data(), &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            continue;
        const std::wstring child(buffer.data(), length);
        // A registry link is not followed: the deletion takes the link alone, and what it names
        // is not the run's to keep.
        const RegKey sub = key.OpenBelow(child, KEY_READ, REG_OPTION_OPEN_LINK);
        if (!sub || sub.IsLink()) continue;
        ReadTree(sub, name + L"\\" + child, keys);
    }
}
}  // namespace

std::vector<RegKeyRecord> ReadOpenKeyTree(const RegKey& key, const std::wstring& name) {
    std::vector<RegKeyRecord> keys;
    if (key && !key.IsLink()) ReadTree(key, name, keys);
    return keys;
}

std::optional<RegKeyRecord> ReadOpenKeyValue(const RegKey& key, const std::wstring& name, const std::wstring& valueName) {
    if (!key) return std::nullopt;
    std::optional<RegValueRecord> value = ReadValue(key.get(), valueName);
    if (!value) return std::nullopt;
    return RegKeyRecord{name, {std::move(*value)}};
}
