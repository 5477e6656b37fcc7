// The program runs elevated, often from a Downloads folder where a web page can have dropped
// a DLL. No DLL beside it may ever be loaded: not by the loader before wWinMain (its import
// table) and not during a run. Wine prefers its own built-in DLLs; the overrides below make it
// search as Windows does, the program's folder first.
#include "app/ControlIds.h"
#include "driver/ProductDriver.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

namespace {
// The DLLs the program uses that are not among the system's known DLLs. It loads netapi32 and
// msimg32 from the system folder; it imports comctl32, which its manifest takes from the
// side-by-side store.
constexpr const wchar_t* PlantedNames[] = {L"netapi32.dll", L"msimg32.dll", L"comctl32.dll"};

// Wine's per-program DLL overrides, as WINEDLLOVERRIDES gives them: native before built-in.
// (Wine reads that variable from the Linux environment only, so a program cannot pass it on.)
class WindowsSearchOrder {
public:
    explicit WindowsSearchOrder(const std::wstring& program)
        : overrides_(HKEY_CURRENT_USER, L"Software\\Wine\\AppDefaults\\" + program + L"\\DllOverrides") {
        for (const wchar_t* name : PlantedNames) {
            const std::wstring module = name;
            overrides_.SetString(module.substr(0, module.size() - 4), L"native,builtin");
        }
    }

private:
    TestRegistryKey overrides_;
};

std::wstring Marker(const TempDirectory& folder, const wchar_t* name) { return folder / (std::wstring(name) + L".loaded"); }

DWORD RunToEnd(const std::wstring& exe) {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    std::wstring commandLine = L"\"" + exe + L"\"";
    if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return GetLastError();
    DWORD code = ERROR_TIMEOUT;
    if (WaitForSingleObject(process.hProcess, 20000) == WAIT_OBJECT_0) GetExitCodeProcess(process.hProcess, &code);
    else TerminateProcess(process.hProcess, 99);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}
}  // namespace

TEST(PlantedDlls, NoneBesideTheProgramIsLoaded) {
    TempDirectory folder(L"zc-downloads");
    for (const wchar_t* name : PlantedNames)
        ASSERT_TRUE(CopyFileW(HelperPath(L"planted.dll").c_str(), (folder / name).c_str(), FALSE)) << name;
    const std::wstring importer = folder / L"importer.exe";
    const std::wstring program = folder / L"ZentavorCleanup.exe";
    ASSERT_TRUE(CopyFileW(HelperPath(L"importer.exe").c_str(), importer.c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(ProductPath().c_str(), program.c_str(), FALSE));
    WindowsSearchOrder importerSearch(L"importer.exe");
    WindowsSearchOrder programSearch(L"ZentavorCleanup.exe");

    // A program that imports these DLLs by name loads the planted copies: the check is live.
    EXPECT_EQ(0UL, RunToEnd(importer));
    for (const wchar_t* name : PlantedNames) {
        EXPECT_TRUE(PathExists(Marker(folder, name))) << name << " was not taken even by a program importing it";
        DeleteFileW(Marker(folder, name).c_str());
    }

    // The program, started, through a whole run (the profile sweep uses netapi32) and ended.
    ProductDriver driver;
    ASSERT_TRUE(driver.Launch(program, L"/DEBUG"));
    EXPECT_TRUE(driver.BeginAndWaitForEnd(120000));
    driver.Click(IdExitBtn);
    EXPECT_EQ(0UL, driver.WaitForExit(20000));
    for (const wchar_t* name : PlantedNames) EXPECT_FALSE(PathExists(Marker(folder, name))) << name << " was loaded";
}
