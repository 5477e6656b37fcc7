#include "platform/Wow64.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

namespace {
TEST(Wow64, RedirectedPathsLeadIntoTheThirtyTwoBitSystemFolder) {
    const std::wstring system = L"C:\\Windows\\System32", wow64 = L"C:\\Windows\\SysWOW64";
    const struct {
        const wchar_t* path;
        const wchar_t* onDisk;
    } cases[] = {
        {L"C:\\Windows\\System32\\KTailor.dll", L"C:\\Windows\\SysWOW64\\KTailor.dll"},
        {L"c:\\WINDOWS\\system32\\KGrabFox\\fox.js", L"C:\\Windows\\SysWOW64\\KGrabFox\\fox.js"},
        {L"C:\\Windows\\System32", L"C:\\Windows\\SysWOW64"},
        {L"C:\\Windows\\System32\\drivers\\x.sys", L"C:\\Windows\\SysWOW64\\drivers\\x.sys"},
        // Folders Windows keeps shared between the two system folders.
        {L"C:\\Windows\\System32\\drivers\\etc\\hosts", L"C:\\Windows\\System32\\drivers\\etc\\hosts"},
        {L"C:\\Windows\\System32\\spool\\x", L"C:\\Windows\\System32\\spool\\x"},
        {L"C:\\Windows\\System32\\catroot2\\x", L"C:\\Windows\\System32\\catroot2\\x"},
        {L"C:\\Windows\\System32\\LogFiles\\x", L"C:\\Windows\\System32\\LogFiles\\x"},
        // Not the system folder.
        {L"C:\\Windows\\System32Extra\\x.dll", L"C:\\Windows\\System32Extra\\x.dll"},
        {L"C:\\Windows\\Sysnative\\x.dll", L"C:\\Windows\\Sysnative\\x.dll"},
        {L"C:\\Program Files\\Zentavor English", L"C:\\Program Files\\Zentavor English"},
        {L"", L""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.onDisk, Wow64RedirectedPath(c.path, system, wow64)) << c.path;
    // 32-bit Windows has no SysWOW64: nothing moves.
    EXPECT_EQ(L"C:\\Windows\\System32\\KTailor.dll", Wow64RedirectedPath(L"C:\\Windows\\System32\\KTailor.dll", system, L""));
}

// What this process writes through its system folder is the file PathOnDisk names; under
// WOW64 the 64-bit system folder (seen with the redirection off) does not have it.
TEST(Wow64, PathOnDiskNamesTheFileThisProcessWrote) {
    wchar_t folder[MAX_PATH] = {};
    GetSystemDirectoryW(folder, MAX_PATH);
    const std::wstring path = std::wstring(folder) + L"\\zc-wow64-probe.txt";
    WriteFileBytes(path, "written through System32");
    const std::wstring onDisk = PathOnDisk(path);
    EXPECT_EQ(RunsUnderWow64(), onDisk != path) << onDisk;
    EXPECT_EQ("written through System32", ReadFileBytes(onDisk));
    void* redirection = nullptr;
    if (RunsUnderWow64() && Wow64DisableWow64FsRedirection(&redirection)) {
        EXPECT_FALSE(PathExists(path));
        Wow64RevertWow64FsRedirection(redirection);
    }
    DeleteFileW(path.c_str());
}

// The tests run in a 64-bit prefix: 64-bit Windows, two registry views in either form.
TEST(Wow64, TheViewsOfEachForm) {
    EXPECT_EQ(sizeof(void*) == 4, RunsUnderWow64());
    EXPECT_TRUE(HasTwoRegistryViews());
    EXPECT_EQ(sizeof(void*) == 8 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY, OwnRegistryView());
    EXPECT_EQ(sizeof(void*) == 8 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY, OtherRegistryView());
}
}  // namespace
