// The safety gates on each system version Wine can report, in the program as built: the
// elevated administrator passes on every one, and the edition the program determined is the
// one the edition table gives for that version.
#include "app/ControlIds.h"
#include "driver/ProductDriver.h"
#include "run/SafetyGates.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

namespace {
constexpr DWORD RunTimeoutMs = 120000;
constexpr wchar_t WineKey[] = L"Software\\Wine";

// The version Wine reports to programs started from now on, for the whole prefix, as
// `winecfg -v` sets it. In a 64-bit prefix winecfg refuses "winxp"; that one goes through
// HKCU\Software\Wine "Version" instead (which Wine 8 reads with win7's and win2008r2's product
// types swapped, so it serves winxp only). At the end the prefix is back on its own setting.
class PrefixVersion {
public:
    ~PrefixVersion() { Set(L"win7"); }
    bool Set(const std::wstring& version) {
        RegDeleteKeyValueW(HKEY_CURRENT_USER, WineKey, L"Version");
        if (version != L"winxp") return RunToEnd(NativeSystemFolder() + L"winecfg.exe", L"-v " + version) == 0;
        return RegSetKeyValueW(HKEY_CURRENT_USER, WineKey, L"Version", REG_SZ, version.c_str(),
                               static_cast<DWORD>((version.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    }
};

// Consent and Begin; true once the run's last line is in the log, false at a refusal box
// (which is dismissed, so the program can end) or when the run does not finish.
bool RunPassesTheGates(ProductDriver& driver) {
    driver.Click(IdAgreeCB);
    driver.Click(IdBeginBtn);
    const ULONGLONG end = GetTickCount64() + RunTimeoutMs;
    while (GetTickCount64() < end && driver.Running()) {
        if (driver.WaitForLogLine(L"All operations completed.", 250)) return true;
        if (HWND box = driver.WaitForMessageBox(L"Error", 0)) {
            const std::wstring text = driver.MessageBoxText(box);
            ADD_FAILURE() << "refused: " << std::string(text.begin(), text.end());
            PostMessageW(box, WM_COMMAND, IDOK, 0);
            return false;
        }
    }
    return false;
}
}  // namespace

TEST(SystemVersions, TheElevatedAdministratorPassesAndTheEditionIsTheTables) {
    if (!GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version")) GTEST_SKIP() << "needs Wine";
    const struct {
        const wchar_t* version;
        SystemEdition edition;
    } cases[] = {
        {L"winxp", SystemEdition::Other},
        {L"vista", SystemEdition::WindowsVista},
        {L"win2008", SystemEdition::WindowsServer2008},
        {L"win7", SystemEdition::Windows7},
        {L"win2008r2", SystemEdition::WindowsServer2008R2},
        {L"win10", SystemEdition::Other},  // reported as 6.2 to a program that names no supported systems
    };
    // The prefix's own setting, which the versions below give way to and come back to.
    DetermineSystemEdition();
    ASSERT_EQ(SystemEdition::Windows7, CurrentSystemEdition());
    PrefixVersion prefix;
    for (const auto& c : cases) {
        const std::string version(c.version, c.version + wcslen(c.version));
        ASSERT_TRUE(prefix.Set(c.version)) << version;
        ProductDriver driver;
        ASSERT_TRUE(driver.Launch(ProductPath(), L"")) << version;
        EXPECT_EQ(static_cast<int>(c.edition), driver.SystemEdition()) << version;
        EXPECT_TRUE(RunPassesTheGates(driver)) << version;
        const auto log = driver.Log();
        EXPECT_TRUE(!log.empty() && log.front() == L"Scanning system registry...") << version;
        driver.Click(IdExitBtn);
        EXPECT_EQ(0UL, driver.WaitForExit(20000)) << version;
    }
}
