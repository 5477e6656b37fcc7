#include "removal/RegistrySnapshot.h"

#include "platform/RegistryNames.h"
#include "platform/Unique.h"

namespace {
UniqueHkey OpenForReading(HKEY parent, const std::wstring& subKey, REGSAM view) {
    UniqueHkey key;
    if (RegOpenKeyExW(parent, subKey.c_str(), 0, KEY_READ | view, key.put()) != ERROR_SUCCESS) key.release();
    return key;
}

std::vector<RegValueRecord> ReadValues(HKEY key) {
    std::vector<RegValueRecord> values;
    DWORD count = 0, longestName = 0, largestData = 0;
    if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &longestName,
                         &largestData, nullptr, nullptr) != ERROR_SUCCESS)
        return values;
    std::vector<wchar_t> name(longestName + 1);
    std::vector<BYTE> data(largestData);
    for (DWORD index = 0; index < count; ++index) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            DWORD nameLength = static_cast<DWORD>(name.size()), type = REG_NONE;
            DWORD size = static_cast<DWORD>(data.size());
            const LSTATUS status =
                RegEnumValueW(key, index, name.data(), &nameLength, nullptr, &type, data.empty() ? nullptr : data.data(),
                              &size);
            if (status == ERROR_SUCCESS) {
                values.push_back({std::wstring(name.data(), nameLength), type,
                                  std::vector<BYTE>(data.begin(), data.begin() + size)});
                break;
            }
            if (status != ERROR_MORE_DATA) break;
            // Changed since the sizes were taken: room for the longest name and the data as it is now.
            name.resize(16384);
            data.resize(std::max<size_t>(data.size(), size) + 1);
        }
    }
    return values;
}

void ReadTree(HKEY key, const std::wstring& name, std::vector<RegKeyRecord>& keys) {
    keys.push_back({name, ReadValues(key)});
    DWORD count = 0, longest = 0;
    if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &count, &longest, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr) != ERROR_SUCCESS)
        return;
    std::vector<wchar_t> buffer(longest + 1);
    for (DWORD index = 0; index < count; ++index) {
        DWORD length = static_cast<DWORD>(buffer.size());
        if (RegEnumKeyExW(key, index, buffer.data(), &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            continue;
        const std::wstring child(buffer.data(), length);
        // A handle opened from the parent stays in the parent's view.
        if (UniqueHkey sub = OpenForReading(key, child, 0)) ReadTree(sub.get(), name + L"\\" + child, keys);
    }
}
}  // namespace

std::vector<RegKeyRecord> ReadKeyTree(HKEY root, const std::wstring& subKey, REGSAM view) {
    std::vector<RegKeyRecord> keys;
    if (UniqueHkey key = OpenForReading(root, subKey, view)) ReadTree(key.get(), RegeditKeyName(root, subKey, view), keys);
    return keys;
}

std::optional<RegKeyRecord> ReadKeyValue(HKEY root, const std::wstring& subKey, REGSAM view,
                                         const std::wstring& valueName) {
    UniqueHkey key = OpenForReading(root, subKey, view);
    if (!key) return std::nullopt;
    DWORD type = REG_NONE, size = 0;
    if (RegQueryValueExW(key.get(), valueName.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return std::nullopt;
    std::vector<BYTE> data(size);
    if (RegQueryValueExW(key.get(), valueName.c_str(), nullptr, &type, data.empty() ? nullptr : data.data(), &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    data.resize(size);
    return RegKeyRecord{RegeditKeyName(root, subKey, view), {{valueName, type, std::move(data)}}};
}
