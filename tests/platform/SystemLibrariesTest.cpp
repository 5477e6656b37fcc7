#include "platform/SystemLibraries.h"

#include "support/Fixtures.h"

#include <gtest/gtest.h>

namespace {
std::wstring FolderOf(HMODULE module) {
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    std::wstring folder(path, length);
    folder.resize(folder.find_last_of(L'\\') == std::wstring::npos ? 0 : folder.find_last_of(L'\\'));
    return folder;
}

std::wstring SystemFolder() {
    wchar_t path[MAX_PATH] = {};
    return std::wstring(path, GetSystemDirectoryW(path, MAX_PATH));
}

bool SameFolder(const std::wstring& a, const std::wstring& b) {
    return CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, a.c_str(), -1, b.c_str(), -1) == CSTR_EQUAL;
}

// A copy of the planted DLL beside this test program, removed with its marker at the end.
class PlantedBesideTheProgram {
public:
    explicit PlantedBesideTheProgram(const std::wstring& name) {
        wchar_t self[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        path_ = self;
        path_.resize(path_.find_last_of(L'\\') + 1);
        path_ += name;
        copied_ = CopyFileW(HelperPath(L"planted.dll").c_str(), path_.c_str(), FALSE) != FALSE;
    }
    ~PlantedBesideTheProgram() {
        DeleteFileW(path_.c_str());
        DeleteFileW(Marker().c_str());
    }
    PlantedBesideTheProgram(const PlantedBesideTheProgram&) = delete;
    PlantedBesideTheProgram& operator=(const PlantedBesideTheProgram&) = delete;
    bool Copied() const { return copied_; }
    std::wstring Marker() const { return path_ + L".loaded"; }

private:
    std::wstring path_;
    bool copied_ = false;
};
}  // namespace

TEST(SystemLibraries, LoadsTheSystemFoldersDllByItsFullPath) {
    wchar_t wow64[MAX_PATH] = {};
    const std::wstring wow64Folder(wow64, GetSystemWow64DirectoryW(wow64, MAX_PATH));
    for (const wchar_t* name : {L"netapi32.dll", L"msimg32.dll"}) {
        const UniqueModule module = LoadSystemLibrary(name);
        ASSERT_TRUE(module) << name;
        const std::wstring folder = FolderOf(module.get());
        // A 32-bit program on 64-bit Windows may be told the folder its loads are redirected to.
        EXPECT_TRUE(SameFolder(SystemFolder(), folder) || (!wow64Folder.empty() && SameFolder(wow64Folder, folder)))
            << name << " from " << std::string(folder.begin(), folder.end());
    }
    EXPECT_FALSE(LoadSystemLibrary(L"zc-no-such-library.dll"));
}

// After the restriction, a DLL beside the program is no longer found by its name.
TEST(SystemLibraries, RestrictedSearchPassesOverTheProgramsFolder) {
    PlantedBesideTheProgram before(L"zc-planted-before.dll");
    PlantedBesideTheProgram after(L"zc-planted-after.dll");
    ASSERT_TRUE(before.Copied() && after.Copied());
    // Unrestricted, the program's folder is searched first: the planting works.
    HMODULE found = LoadLibraryW(L"zc-planted-before.dll");
    EXPECT_NE(nullptr, found);
    if (found) FreeLibrary(found);
    EXPECT_TRUE(PathExists(before.Marker()));

    EXPECT_TRUE(RestrictDllSearch());  // Wine, like Windows 8 on, has SetDefaultDllDirectories
    HMODULE planted = LoadLibraryW(L"zc-planted-after.dll");
    EXPECT_EQ(nullptr, planted);
    if (planted) FreeLibrary(planted);
    EXPECT_FALSE(PathExists(after.Marker()));
    // System DLLs still load by name.
    HMODULE system = LoadLibraryW(L"msimg32.dll");
    EXPECT_NE(nullptr, system);
    if (system) FreeLibrary(system);
    // Back to the program's folder and the system folder for the tests after this one.
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
}

// Loaded on another thread, from the system folder; the first load of that name waits for it
// and takes it over, and the library goes when that one lets it go. A name the system lacks is
// passed over.
TEST(SystemLibraries, LoadsAheadAndHandsTheLibraryToItsFirstUser) {
    const wchar_t* const name = L"mscms.dll";  // nothing else in these tests loads it
    ASSERT_EQ(nullptr, GetModuleHandleW(name));
    LoadSystemLibrariesAhead({L"zc-no-such-library.dll", name});
    {
        const UniqueModule user = LoadSystemLibrary(name);
        ASSERT_TRUE(user);
        const std::wstring folder = FolderOf(user.get());
        wchar_t wow64[MAX_PATH] = {};
        const std::wstring wow64Folder(wow64, GetSystemWow64DirectoryW(wow64, MAX_PATH));
        EXPECT_TRUE(SameFolder(SystemFolder(), folder) || (!wow64Folder.empty() && SameFolder(wow64Folder, folder)));
    }
    EXPECT_EQ(nullptr, GetModuleHandleW(name));  // one reference only: the one taken over
    EXPECT_FALSE(LoadSystemLibrary(L"zc-no-such-library.dll"));
}
