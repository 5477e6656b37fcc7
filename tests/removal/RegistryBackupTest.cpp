#include "platform/RegKey.h"
#include "platform/RegistryNames.h"
#include "run/RegistryKeeping.h"
#include "run/RunContext.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {
const std::wstring Scratch = L"Software\\ZentavorCleanupTests\\Held";

// Makes `Scratch\<name>` a registry link to `target` (a key's registry name), in place of
// whatever link was there.
void PointLink(const std::wstring& name, const std::wstring& target) {
    RegKey::Open(HKEY_CURRENT_USER, Scratch + L"\\" + name, KEY_ALL_ACCESS, 0, REG_OPTION_OPEN_LINK).DeleteTree();
    HKEY link = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, (Scratch + L"\\" + name).c_str(), 0, nullptr,
                                             REG_OPTION_CREATE_LINK, KEY_ALL_ACCESS | KEY_CREATE_LINK, nullptr, &link,
                                             nullptr));
    RegSetValueExW(link, L"SymbolicLinkValue", 0, REG_LINK, reinterpret_cast<const BYTE*>(target.data()),
                   static_cast<DWORD>(target.size() * sizeof(wchar_t)));
    RegCloseKey(link);
}

class HeldKeys : public ::testing::Test {
protected:
    HeldKeys() {
        Clean();
        judged.SetString(L"Entry", L"the judged key's data");
        later.SetString(L"Entry", L"data put in its place later");
    }
    ~HeldKeys() override { Clean(); }
    static void Clean() {
        RegKey::Open(HKEY_CURRENT_USER, Scratch + L"\\Alias", KEY_ALL_ACCESS, 0, REG_OPTION_OPEN_LINK).DeleteTree();
    }

    TestRegistryKey root{HKEY_CURRENT_USER, Scratch};
    TestRegistryKey judged{HKEY_CURRENT_USER, Scratch + L"\\Judged\\Run"};
    TestRegistryKey later{HKEY_CURRENT_USER, Scratch + L"\\Later\\Run"};
    RecordingHost host;
};

// The sweep opened "Alias\Run" and judged it; then somebody points the name at another key
// (a link made to lead elsewhere, as a user can in a hive of their own). The backup is read
// through the judged handle: it holds the judged key's data under the key's real name, and
// nothing of the key the name leads to now. The same for a value and for a whole key.
TEST_F(HeldKeys, TheBackupReadsTheJudgedKeyAfterItsNameWasPointedElsewhere) {
    const std::wstring item = Scratch + L"\\Alias\\Run";
    for (bool isValue : {true, false}) {
        SCOPED_TRACE(isValue ? "a value" : "a key");
        PointLink(L"Alias", KernelKeyName(RegKey::Open(HKEY_CURRENT_USER, Scratch + L"\\Judged", KEY_READ, 0).get()));
        const RegKey held = RegKey::Open(HKEY_CURRENT_USER, item, KEY_ALL_ACCESS, 0);
        ASSERT_TRUE(held);
        PointLink(L"Alias", KernelKeyName(RegKey::Open(HKEY_CURRENT_USER, Scratch + L"\\Later", KEY_READ, 0).get()));
        std::wstring backup;
        {
            RunContext run(host, false);
            RegistryKeeping keeping(run);
            RegistryItem entry{HKEY_CURRENT_USER, item, 0, isValue, isValue ? L"Entry" : L""};
            entry.held = &held;
            EXPECT_TRUE(KeepBeforeDeleting(run, entry));
            backup = run.Keeper->SavedTo();
        }
        ASSERT_FALSE(backup.empty());
        const std::wstring text = Utf16FileText(backup);
        DeleteFileW(backup.c_str());
        EXPECT_NE(std::wstring::npos, text.find(L"[HKEY_CURRENT_USER\\" + Scratch + L"\\Judged\\Run]")) << text;
        EXPECT_NE(std::wstring::npos, text.find(L"the judged key's data")) << text;
        EXPECT_EQ(std::wstring::npos, text.find(L"data put in its place later")) << text;
    }
}

// A value whose key, as the sweep holds it, is a registry link (opened as itself, not followed):
// nothing is read through it, and the value stays and is said.
TEST_F(HeldKeys, AValueWhoseKeyIsALinkStaysAndIsSaid) {
    PointLink(L"Alias", KernelKeyName(judged.Get()));
    const RegKey held = RegKey::Open(HKEY_CURRENT_USER, Scratch + L"\\Alias", KEY_READ, 0, REG_OPTION_OPEN_LINK);
    ASSERT_TRUE(held.IsLink());
    RunContext run(host, false);
    RegistryKeeping keeping(run);
    RegistryItem entry{HKEY_CURRENT_USER, Scratch + L"\\Alias", 0, true, L"Entry"};
    entry.held = &held;
    EXPECT_FALSE(KeepBeforeDeleting(run, entry));
    EXPECT_EQ(L"", run.Keeper->SavedTo()) << "nothing written";
    const std::wstring text = RegistryItemText(entry);
    EXPECT_NE(host.lines.end(), std::find(host.lines.begin(), host.lines.end(),
                                          L"Registry entry left (its key is a link, which the run never follows): " + text));
    ASSERT_EQ(1u, run.Record.left.size());
    EXPECT_EQ(text, run.Record.left[0].path);
}
}  // namespace
