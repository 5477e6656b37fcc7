// Every user's registry: the brand's auto-start values and the maker's key in the current
// user's hive, in a hive the system has loaded (a user logged on) and in one the run loads from
// the profile's NTUSER.DAT itself (Wine does not write changes back to such a file, so there the
// log, the backup and the unloading are what can be checked).
#include "platform/RegistryNames.h"
#include "run/CleanupRun.h"
#include "run/Phases.h"
#include "run/RunError.h"
#include "support/UserHivesFixture.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace {
using namespace user_hives;

// A host whose window fails at one line, as a handler that throws would: the run ends there.
class FailingHost : public RecordingHost {
public:
    explicit FailingHost(std::wstring line) : failingLine(std::move(line)) {}
    void Log(const std::wstring& line) override {
        RecordingHost::Log(line);
        if (line == failingLine) throw std::runtime_error("a handler failed");
    }
    std::wstring failingLine;
};
}  // namespace

TEST_F(UserHives, ANormalRunTakesTheBrandsItemsFromEveryUsersHive) {
    RecordingHost host;
    RunRecord record;
    const Phase phases[] = {SweepRegistry};
    ASSERT_TRUE(CleanupRun(host, false, phases, &record));

    // The current user's hive: pass 4's value, and the maker's key.
    EXPECT_FALSE(HasValue(HKEY_CURRENT_USER, RunKey, L"ZentavorUpdater"));
    EXPECT_TRUE(HasValue(HKEY_CURRENT_USER, RunKey, L"zc-test Other"));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, MakerKey));
    EXPECT_TRUE(Contains(host.lines, MakerKey + L" found. (" + Profile() + L")"));
    // A hive the system has loaded is changed in place.
    EXPECT_FALSE(HasValue(HKEY_USERS, bobRun, L"Zentavor Helper"));
    EXPECT_TRUE(HasValue(HKEY_USERS, bobRun, L"OtherApp"));
    EXPECT_FALSE(KeyExists(HKEY_USERS, bobMaker));
    EXPECT_TRUE(Mounted(Bob));
    // Each user's items are said with the profile folder; a hive that cannot be loaded, with why.
    for (const std::wstring& folder : {bob, carol}) {
        EXPECT_TRUE(Contains(host.lines, L"Zentavor Helper found. (" + folder + L")")) << folder;
        EXPECT_TRUE(Contains(host.lines, MakerKey + L" found. (" + folder + L")")) << folder;
    }
    EXPECT_FALSE(Contains(host.lines, L"OtherApp found. (" + bob + L")"));
    const auto daveLine = std::find_if(host.lines.begin(), host.lines.end(), [&](const std::wstring& line) {
        return line.rfind(L"User registry left (", 0) == 0 && line.find(L"): " + dave + L"\\NTUSER.DAT") != std::wstring::npos;
    });
    EXPECT_NE(host.lines.end(), daveLine);
    // Their lines come after the machine's passes, before the sweep's last lines.
    ASSERT_GE(host.lines.size(), 3u);
    EXPECT_EQ(L"System registry scan completed.", host.lines[host.lines.size() - 2]);
    // The hive the run loaded is gone from HKEY_USERS again.
    EXPECT_FALSE(Mounted(UserHive::MountNameFor(Carol)));

    // The backup names every user's items under HKEY_USERS\<SID>, with a note above the keys of
    // the hive that was not loaded; the report lists them per user.
    const std::wstring backup = BackupNamedIn(host.lines);
    ASSERT_FALSE(backup.empty());
    const std::wstring text = Utf16FileText(backup);
    for (const std::wstring& sid : {Bob, Carol}) {
        EXPECT_NE(std::wstring::npos, text.find(L"[HKEY_USERS\\" + sid + L"\\" + MakerKey + L"\\Sub]")) << text;
        EXPECT_NE(std::wstring::npos, text.find(L"[HKEY_USERS\\" + sid + L"\\" + RunKey + L"]\r\n\"Zentavor Helper\"="));
    }
    EXPECT_EQ(std::wstring::npos, text.find(L"ZentavorCleanup-"));
    EXPECT_EQ(std::wstring::npos, text.find(L"OtherApp"));
    const size_t note = text.find(L"; Load that file as HKEY_USERS\\" + Carol);
    ASSERT_NE(std::wstring::npos, note);
    EXPECT_LT(note, text.find(L"[HKEY_USERS\\" + Carol));
    EXPECT_EQ(std::wstring::npos, text.find(L"; Load that file as HKEY_USERS\\" + Bob));
    ASSERT_EQ(3u, record.userRegistries.size());
    for (const auto& user : record.userRegistries) {
        if (user.sid == Dave) {
            EXPECT_TRUE(user.items.empty());
            EXPECT_EQ(0u, user.hive.rfind(L"not loaded: ", 0));
            continue;
        }
        EXPECT_EQ(user.sid == Bob ? L"logged on" : L"loaded by the run", user.hive);
        EXPECT_EQ((std::vector<std::wstring>{L"HKEY_USERS\\" + user.sid + L"\\" + RunKey + L", value \"Zentavor Helper\"",
                                             L"HKEY_USERS\\" + user.sid + L"\\" + MakerKey}),
                  user.items);
    }

    // Imported again, the backup gives back what the run deleted in a loaded hive.
    ASSERT_EQ(0, ImportWithRegedit(backup));
    EXPECT_TRUE(HasValue(HKEY_USERS, bobRun, L"Zentavor Helper"));
    EXPECT_TRUE(HasValue(HKEY_USERS, bobMaker + L"\\Sub", L"Lang"));
    EXPECT_TRUE(HasValue(HKEY_CURRENT_USER, MakerKey + L"\\Sub", L"Lang"));
    DeleteFileW(backup.c_str());
}

TEST_F(UserHives, ADebugRunNamesEveryUsersItemsAndChangesNothing) {
    RecordingHost host;
    const Phase phases[] = {SweepRegistry, ExecuteDeletions};
    ASSERT_TRUE(CleanupRun(host, true, phases));
    EXPECT_TRUE(HasValue(HKEY_USERS, bobRun, L"Zentavor Helper"));
    EXPECT_TRUE(KeyExists(HKEY_USERS, bobMaker + L"\\Sub"));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, MakerKey + L"\\Sub"));
    EXPECT_FALSE(Mounted(UserHive::MountNameFor(Carol)));
    EXPECT_TRUE(Contains(host.lines, L"Zentavor Helper found. (" + carol + L")"));
    const std::string preview = ReadFileBytes(L"C:\\RegList.txt");
    for (const std::wstring& sid : {Bob, Carol}) {
        const std::wstring key = L"HKEY_USERS\\" + sid + L"\\" + MakerKey + L"\\Sub";
        EXPECT_NE(std::string::npos, preview.find(std::string(key.begin(), key.end()))) << preview;
    }
    DeleteFileW(L"C:\\FileList.txt");
    DeleteFileW(L"C:\\DirList.txt");
    DeleteFileW(L"C:\\RegList.txt");
}

TEST_F(UserHives, AnErrorWhileAHiveIsLoadedStillUnloadsIt) {
    FailingHost host(L"Zentavor Helper found. (" + carol + L")");
    RunContext run(host, true);
    EXPECT_THROW(SweepRegistry(run), std::runtime_error);
    EXPECT_FALSE(Mounted(UserHive::MountNameFor(Carol)));
}

namespace {
// Makes `name` under the open key a registry link to `target` (the registry's own name of it).
void MakeLink(HKEY parent, const std::wstring& name, HKEY target) {
    const std::wstring to = KernelKeyName(target);
    ASSERT_FALSE(to.empty());
    UniqueHkey link;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(parent, name.c_str(), 0, nullptr, REG_OPTION_CREATE_LINK,
                                             KEY_ALL_ACCESS | KEY_CREATE_LINK, nullptr, link.put(), nullptr));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(link.get(), L"SymbolicLinkValue", 0, REG_LINK,
                                            reinterpret_cast<const BYTE*>(to.data()),
                                            static_cast<DWORD>(to.size() * sizeof(wchar_t))));
}

void RemoveLink(HKEY parent, const std::wstring& name) {
    UniqueHkey link;
    if (RegOpenKeyExW(parent, name.c_str(), REG_OPTION_OPEN_LINK, KEY_ALL_ACCESS, link.put()) != ERROR_SUCCESS) return;
    using NtDeleteKeyCall = LONG(NTAPI*)(HANDLE);
    const auto deleteKey = reinterpret_cast<NtDeleteKeyCall>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtDeleteKey")));
    deleteKey(link.get());
}
}  // namespace

// A user who is logged on can turn the maker's key in the own hive, or a key below it, or the
// Run key, into a link to the machine's keys: an administrator's run must not follow it.
TEST_F(UserHives, ALinkInAnotherUsersHiveIsNeverFollowed) {
    const std::wstring victimPath = L"Software\\ZentavorCleanupTests\\Victim";
    SetString(HKEY_LOCAL_MACHINE, victimPath + L"\\Inner", L"Keep", L"me");
    SetString(HKEY_LOCAL_MACHINE, victimPath, L"Zentavor Keep", L"me too");
    UniqueHkey victim, software, runParent;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, victimPath.c_str(), 0, KEY_READ, victim.put()));
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_USERS, (Bob + L"\\Software").c_str(), 0, KEY_ALL_ACCESS, software.put()));
    const std::wstring runParentPath = Bob + L"\\Software\\Microsoft\\Windows\\CurrentVersion";
    const std::wstring bobUninstall = Bob + L"\\" + UninstallKey;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_USERS, runParentPath.c_str(), 0, KEY_ALL_ACCESS, runParent.put()));
    struct Case {
        const char* what;
        std::function<void()> plant, remove;
        std::wstring leftKey;
    };
    const Case cases[] = {
        {"a key below the maker's key is a link",
         [&] {
             UniqueHkey maker;
             ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_USERS, bobMaker.c_str(), 0, KEY_ALL_ACCESS, maker.put()));
             MakeLink(maker.get(), L"Shared", victim.get());
         },
         [&] {
             UniqueHkey maker;
             if (RegOpenKeyExW(HKEY_USERS, bobMaker.c_str(), 0, KEY_ALL_ACCESS, maker.put()) == ERROR_SUCCESS)
                 RemoveLink(maker.get(), L"Shared");
         },
         bobMaker},
        {"the maker's key is a link",
         [&] {
             DeleteTree(HKEY_USERS, bobMaker);
             MakeLink(software.get(), L"Omra Pelstanik", victim.get());
         },
         [&] { RemoveLink(software.get(), L"Omra Pelstanik"); }, bobMaker},
        {"an uninstall entry is a link",
         [&] {
             SetString(HKEY_LOCAL_MACHINE, victimPath, L"UninstallString", bob + L"\\Apps\\Zentavor Victim\\unins.exe");
             SetString(HKEY_USERS, bobUninstall + L"\\OtherApp", L"UninstallString", L"C:\\o.exe");
             UniqueHkey uninstall;
             ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_USERS, bobUninstall.c_str(), 0, KEY_ALL_ACCESS, uninstall.put()));
             MakeLink(uninstall.get(), L"Zentavor Linked", victim.get());
         },
         [&] {
             UniqueHkey uninstall;
             if (RegOpenKeyExW(HKEY_USERS, bobUninstall.c_str(), 0, KEY_ALL_ACCESS, uninstall.put()) == ERROR_SUCCESS)
                 RemoveLink(uninstall.get(), L"Zentavor Linked");
         },
         bobUninstall + L"\\Zentavor Linked"},
        {"an uninstall entry holds a link",
         [&] {
             SetString(HKEY_USERS, bobUninstall + L"\\Zentavor Holder", L"UninstallString", bob + L"\\Apps\\Zentavor Holder\\unins.exe");
             UniqueHkey holder;
             ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_USERS, (bobUninstall + L"\\Zentavor Holder").c_str(), 0,
                                                    KEY_ALL_ACCESS, holder.put()));
             MakeLink(holder.get(), L"Shared", victim.get());
         },
         [&] {
             UniqueHkey holder;
             if (RegOpenKeyExW(HKEY_USERS, (bobUninstall + L"\\Zentavor Holder").c_str(), 0, KEY_ALL_ACCESS, holder.put()) ==
                 ERROR_SUCCESS)
                 RemoveLink(holder.get(), L"Shared");
             DeleteTree(HKEY_USERS, bobUninstall + L"\\Zentavor Holder");
         },
         bobUninstall + L"\\Zentavor Holder"},
        {"the Run key is a link",
         [&] {
             DeleteTree(HKEY_USERS, bobRun);
             MakeLink(runParent.get(), L"Run", victim.get());
         },
         [&] { RemoveLink(runParent.get(), L"Run"); }, bobRun},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.plant();
        RecordingHost host;
        RunRecord record;
        const Phase phases[] = {SweepRegistry};
        ASSERT_TRUE(CleanupRun(host, false, phases, &record));
        {
            UniqueHkey left;  // the key said to stay is still there, as the link (or holder) it was
            EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_USERS, c.leftKey.c_str(), REG_OPTION_OPEN_LINK, KEY_READ, left.put()));
        }
        c.remove();
        EXPECT_TRUE(HasValue(HKEY_LOCAL_MACHINE, victimPath + L"\\Inner", L"Keep"));
        EXPECT_TRUE(HasValue(HKEY_LOCAL_MACHINE, victimPath, L"Zentavor Keep"));
        const std::wstring line = L"Registry entry left (a link, which the run never follows): HKEY_USERS\\" + c.leftKey;
        EXPECT_EQ(1, std::count(host.lines.begin(), host.lines.end(), line)) << line;
        if (const std::wstring backup = BackupNamedIn(host.lines); !backup.empty()) DeleteFileW(backup.c_str());
    }
    victim.reset();
    DeleteTree(HKEY_LOCAL_MACHINE, L"Software\\ZentavorCleanupTests");
}

// A user may put a link in place of his NTUSER.DAT, to have the run load and change another hive:
// the hive is left, and the log says so.
TEST_F(UserHives, AHiveFileThatIsALinkIsNotLoaded) {
    const std::wstring other = root + L"\\other.dat";
    SaveHive(other);
    {
        LinkSwap swap(carol + L"\\NTUSER.DAT", other);
        RecordingHost host;
        const Phase phases[] = {SweepRegistry, ExecuteDeletions};
        ASSERT_TRUE(CleanupRun(host, false, phases));
        EXPECT_FALSE(Contains(host.lines, L"Zentavor Helper found. (" + carol + L")"));
        bool said = false;
        for (const std::wstring& line : host.lines)
            said = said || (line.rfind(L"User registry left (", 0) == 0 && line.find(carol + L"\\NTUSER.DAT") != std::wstring::npos);
        EXPECT_TRUE(said);
        EXPECT_FALSE(Mounted(UserHive::MountNameFor(Carol)));
        if (const std::wstring backup = BackupNamedIn(host.lines); !backup.empty()) DeleteFileW(backup.c_str());
    }
    // The hive the link led to is unchanged.
    HivePrivileges privileges;
    ASSERT_EQ(ERROR_SUCCESS, RegLoadKeyW(HKEY_USERS, L"zc-other", other.c_str()));
    EXPECT_TRUE(HasValue(HKEY_USERS, L"zc-other\\" + RunKey, L"Zentavor Helper"));
    RegUnLoadKeyW(HKEY_USERS, L"zc-other");
}
