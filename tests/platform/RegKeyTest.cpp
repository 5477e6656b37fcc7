#include "platform/RegKey.h"
#include "platform/Wow64.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

namespace {
// Wine sends a 32-bit view's open to "Wow6432Node" below any key that holds one, where Windows
// does so only at the keys it redirects (HKLM\Software, the classes). So a scratch key of our own
// that holds one stands in for them: below it "Item" (the 64-bit view) and "Wow6432Node\Item"
// (the 32-bit view) are twins that say which they are. HKCU\Software holds no Wow6432Node under
// Wine, so the scratch key itself is the same key in both views. These tests catch a key opened
// below in a view other than its parent's (the process's own, say), in either form.
// What only Windows shows: a flag left out below a key. Wine 8 (measured, both forms) opens a
// plain RegOpenKeyExW below a handle in that handle's view, where Windows redirects it again; and
// Windows does not send a key already in the 32-bit view further down a Wow6432Node.
const std::wstring Scratch = L"Software\\ZentavorCleanupTests\\Views";

// Planted and removed by full path in the 64-bit view, which nothing redirects.
void Plant(const std::wstring& path, const std::wstring& which) {
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, (Scratch + L"\\" + path).c_str(), 0, nullptr, 0,
                                             KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key, nullptr));
    RegSetValueExW(key, L"Which", 0, REG_SZ, reinterpret_cast<const BYTE*>(which.c_str()),
                   static_cast<DWORD>((which.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

bool Planted(const std::wstring& path) { return KeyExists(HKEY_CURRENT_USER, Scratch + L"\\" + path, KEY_WOW64_64KEY); }

std::wstring Which(HKEY key) {
    wchar_t text[16] = {};
    DWORD size = sizeof(text) - sizeof(wchar_t);
    if (RegQueryValueExW(key, L"Which", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS)
        return L"(none)";
    return text;
}

std::wstring ViewName(REGSAM view) { return view == KEY_WOW64_64KEY ? L"64" : L"32"; }

class TwinKeys : public ::testing::Test {
protected:
    TwinKeys() {
        Clean();
        PlantTwins();
    }
    ~TwinKeys() override { Clean(); }

    static void PlantTwins() {
        for (const std::wstring prefix : {L"", L"Wow6432Node\\"}) {
            const std::wstring which = prefix.empty() ? L"64" : L"32";
            Plant(prefix + L"Item", which);
            Plant(prefix + L"Item\\Leaf", which);
        }
    }

    static void Clean() {
        for (const wchar_t* path : {L"Tree\\Wow6432Node\\Sub", L"Tree\\Wow6432Node", L"Tree\\Sub", L"Tree",
                                    L"Wow6432Node\\Item\\Leaf", L"Wow6432Node\\Item", L"Wow6432Node", L"Item\\Leaf",
                                    L"Item", L""})
            RegDeleteKeyExW(HKEY_CURRENT_USER, (Scratch + (*path ? L"\\" : L"") + path).c_str(), KEY_WOW64_64KEY, 0);
    }
};

const REGSAM Views[] = {KEY_WOW64_64KEY, KEY_WOW64_32KEY};

TEST_F(TwinKeys, KeysBelowAreOpenedInTheViewTheKeyWasOpenedIn) {
    for (REGSAM view : Views) {
        const RegKey scratch = RegKey::Open(HKEY_CURRENT_USER, Scratch, KEY_READ, view);
        ASSERT_TRUE(scratch);
        EXPECT_EQ(view, scratch.View());
        for (DWORD options : {DWORD{0}, DWORD{REG_OPTION_OPEN_LINK}}) {
            const RegKey item = scratch.OpenBelow(L"Item", KEY_READ, options);
            ASSERT_TRUE(item);
            EXPECT_EQ(view, item.View()) << "passed on to what is opened below";
            EXPECT_EQ(ViewName(view), Which(item.get())) << "options " << options;
        }
        EXPECT_EQ(ViewName(view), Which(scratch.OpenBelow(L"Item\\Leaf", KEY_READ).get())) << "a path of two parts";
    }
}

TEST_F(TwinKeys, DeleteTreeTakesTheTwinOfItsOwnViewAndLeavesTheOther) {
    for (REGSAM view : Views) {
        SCOPED_TRACE(ViewName(view));
        PlantTwins();
        const RegKey item = RegKey::Open(HKEY_CURRENT_USER, Scratch, KEY_READ, view)
                                .OpenBelow(L"Item", KEY_ALL_ACCESS, REG_OPTION_OPEN_LINK);
        ASSERT_EQ(ViewName(view), Which(item.get()));
        item.DeleteTree();
        const std::wstring own = view == KEY_WOW64_64KEY ? L"Item" : L"Wow6432Node\\Item";
        const std::wstring other = view == KEY_WOW64_64KEY ? L"Wow6432Node\\Item" : L"Item";
        EXPECT_FALSE(Planted(own));
        EXPECT_TRUE(Planted(other + L"\\Leaf"));
    }
}

// Every level of the deletion is opened in the key's view: a key of the 64-bit view that holds
// both "Sub" and "Wow6432Node\Sub" goes whole. A 32-bit process that dropped the view below it
// would open "Sub" as "Wow6432Node\Sub", leave the real "Sub" and with it the key. (The 32-bit
// view's counterpart is Windows' alone: Wine would redirect below such a key in that view too.)
TEST_F(TwinKeys, DeleteTreeOpensEveryLevelInTheKeysView) {
    Plant(L"Tree\\Sub", L"64");
    Plant(L"Tree\\Wow6432Node\\Sub", L"32");
    RegKey::Open(HKEY_CURRENT_USER, Scratch + L"\\Tree", KEY_ALL_ACCESS, KEY_WOW64_64KEY, REG_OPTION_OPEN_LINK)
        .DeleteTree();
    EXPECT_FALSE(Planted(L"Tree\\Sub"));
    EXPECT_FALSE(Planted(L"Tree"));
}

TEST_F(TwinKeys, AnEmptyKeyOpensNothingBelowIt) {
    const RegKey none;
    LSTATUS status = ERROR_SUCCESS;
    EXPECT_FALSE(none.OpenBelow(L"Item", KEY_READ, 0, &status));
    EXPECT_NE(ERROR_SUCCESS, status);
    EXPECT_FALSE(RegKey::Open(HKEY_CURRENT_USER, Scratch + L"\\Missing", KEY_READ, KEY_WOW64_64KEY, 0, &status));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, status);
    none.DeleteTree();  // nothing, and no fault
}
}  // namespace
