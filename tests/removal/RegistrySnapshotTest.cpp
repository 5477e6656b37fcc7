#include "removal/RegistrySnapshot.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {
const std::wstring Scratch = L"Software\\ZentavorCleanupTests\\Snapshot";

void Plant(const std::wstring& path, const std::wstring& which) {
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, (Scratch + path).c_str(), 0, nullptr, 0,
                                             KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key, nullptr));
    RegSetValueExW(key, L"Which", 0, REG_SZ, reinterpret_cast<const BYTE*>(which.c_str()),
                   static_cast<DWORD>((which.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

void Clean() {
    for (const wchar_t* path : {L"\\Wow6432Node\\Sub", L"\\Wow6432Node", L"\\Sub", L""})
        RegDeleteKeyExW(HKEY_CURRENT_USER, (Scratch + path).c_str(), KEY_WOW64_64KEY, 0);
}

// A key of the 64-bit view that holds "Sub" and "Wow6432Node\Sub" (Wine sends a 32-bit view's
// open below such a key to the second, as Windows does below HKLM\Software): each key's record
// holds its own values, not its twin's under its name. This catches a key below opened in another
// view than the key's (the process's own in the 32-bit form); a flag left out altogether shows
// only on Windows, as Wine opens a plain open below a handle in that handle's view.
TEST(RegistrySnapshot, EachKeyBelowIsReadInTheViewOfTheKeyAbove) {
    Clean();
    Plant(L"", L"top");
    Plant(L"\\Sub", L"64");
    Plant(L"\\Wow6432Node\\Sub", L"32");
    const RegKey key = RegKey::Open(HKEY_CURRENT_USER, Scratch, KEY_READ, KEY_WOW64_64KEY, REG_OPTION_OPEN_LINK);
    const std::vector<RegKeyRecord> keys = ReadOpenKeyTree(key, L"K");
    auto text = [](const wchar_t* which) {
        const std::wstring_view w(which);
        std::vector<BYTE> data(reinterpret_cast<const BYTE*>(w.data()),
                               reinterpret_cast<const BYTE*>(w.data() + w.size() + 1));
        return std::vector<RegValueRecord>{{L"Which", REG_SZ, data}};
    };
    const std::vector<RegKeyRecord> expected = {
        {L"K", text(L"top")},
        {L"K\\Sub", text(L"64")},
        {L"K\\Wow6432Node", {}},
        {L"K\\Wow6432Node\\Sub", text(L"32")},
    };
    auto sorted = keys;  // the registry's order of sub-keys is its own
    std::sort(sorted.begin(), sorted.end(), [](const RegKeyRecord& a, const RegKeyRecord& b) { return a.name < b.name; });
    EXPECT_EQ(expected, sorted);
    Clean();
}
}  // namespace
