// One step beyond what names a removed file: a product's shell extension and its verbs in the
// shell's shared keys, what names its class, Windows' memory of its program, its VirtualStore
// copies, an Internet shortcut and pins; beside another maker's of each, whose files stay.
#include "run/Phases.h"
#include "run/RegistryKeeping.h"
#include "support/Fixtures.h"
#include "tools/sample/SampleMachine.h"
#include "traces/TraceRules.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <algorithm>

namespace {
// The paths below name no hive: each table row and each check gives the root beside them. Those
// ending in a backslash are prefixes, so a sub-key's name is appended to them directly.
const std::wstring Classes = L"Software\\Classes\\";
const std::wstring Explorer = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\";
const std::wstring Windows = L"Software\\Microsoft\\Windows\\CurrentVersion\\";
// The identifiers differ from one another in their last two digits only, so a search for one of
// them in a log or a list cannot be met by its neighbour. Odd endings are ours, even ones another
// maker's, in the pairs B1/B2, B3/B4, B5/B6 and B7/B8.
const std::wstring OurClass = L"{5A1E7C00-7E57-4D1C-9E00-0000000000B1}";
const std::wstring OtherClass = L"{5A1E7C00-7E57-4D1C-9E00-0000000000B2}";
const std::wstring OurAppId = L"{5A1E7C00-7E57-4D1C-9E00-0000000000B3}";
const std::wstring OtherAppId = L"{5A1E7C00-7E57-4D1C-9E00-0000000000B4}";
const std::wstring OurIid = L"{5A1E7C00-7E57-4D1C-9E00-0000000000B5}";
const std::wstring OtherIid = L"{5A1E7C00-7E57-4D1C-9E00-0000000000B6}";
const std::wstring OurLib = L"{5A1E7C00-7E57-4D1C-9E00-0000000000B7}";
const std::wstring OtherLib = L"{5A1E7C00-7E57-4D1C-9E00-0000000000B8}";
const std::wstring UserAssistCount = Explorer + L"UserAssist\\{CEBFF5CD-ACE2-4F4F-9178-9926F41749EA}\\Count";
// Value names here are a program's full path with a suffix such as ".FriendlyAppName", so the path
// has to be recognised as the front part of a name, not as a whole name or as data.
const std::wstring MuiCache = Classes + L"Local Settings\\Software\\Microsoft\\Windows\\Shell\\MuiCache";
const std::wstring Layers = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers";
// Serves twice: added to the access rights when a key is opened, and compared in ReadText to pick
// the matching flag of another API.
const REGSAM Unredirected = KEY_WOW64_64KEY;
const std::wstring Store = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Compatibility Assistant\\Store";

// The folder comes back without a closing backslash, which callers add themselves. The buffer
// starts zeroed and the call's result is not looked at, so a folder that cannot be found is meant
// to show as empty text.
std::wstring ShellFolder(int csidl) {
    wchar_t path[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
    return path;
}

// One registry value as planted; `ours` says whether a normal run must take it (with its key,
// where `keyGoes`), else it must be there afterwards as it was.
struct Planted {
    HKEY root;
    std::wstring key;
    // Empty means the key's default value; the registry calls are then given a null name.
    std::wstring name;
    std::wstring data;
    bool ours;
    // Stays false for a value of ours in a key that other programs share, such as "Shell
    // Extensions\Approved": the value must go and the key must not. TearDown relies on the same
    // flag to know which values to delete one by one.
    bool keyGoes = false;
    // The VirtualStore is one key for both views: planted and read with no redirection (Wine
    // redirects a 32-bit program below any key that holds a Wow6432Node).
    REGSAM view = 0;
};

// Sets `there` in every case, so callers must look at it only after this call. It accepts REG_SZ
// alone: a value that came back with another type counts as not there, as does one longer than the
// buffer's 2047 characters.
std::wstring ReadText(const Planted& p, bool& there) {
    wchar_t data[2048] = {};
    DWORD size = sizeof(data) - sizeof(wchar_t);
    // RegGetValueW takes the registry view as an RRF flag of its own, not as the KEY_WOW64 right
    // that RegOpenKeyExW takes, so the row's view is translated here instead of being passed on.
    there = RegGetValueW(p.root, p.key.c_str(), p.name.empty() ? nullptr : p.name.c_str(),
                         RRF_RT_REG_SZ | (p.view == KEY_WOW64_64KEY ? RRF_SUBKEY_WOW6464KEY : 0), nullptr, data,
                         &size) == ERROR_SUCCESS;
    return data;
}

// A view of 0 means the program's own default view. Whatever keeps the key from being opened for
// reading, not just its absence, gives false.
bool KeyThere(HKEY root, const std::wstring& key, REGSAM view = 0) {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ | view, &handle) != ERROR_SUCCESS) return false;
    RegCloseKey(handle);
    return true;
}

// One table, `planted`, drives the fixture: SetUp writes its rows, the tests compare the registry
// with them after RunLook, and TearDown takes them out again. A new kind of trace needs a row for
// ours and one for another maker's, and its own key added to TearDown's list if the test creates
// that key.
class OneStepFurther : public ::testing::Test {
protected:
    // A failed ASSERT leaves SetUp at once; the test body is then skipped but TearDown still runs,
    // so TearDown has to cope with a half-written table.
    void SetUp() override {
        MakeFolders(product / L"Bin");
        for (const wchar_t* file : {L"Bin\\z.exe", L"Bin\\zext.dll", L"Bin\\z.tlb"}) WriteFileBytes(product / file, "z");
        for (const wchar_t* file : {L"o.exe", L"oext.dll", L"o.tlb"}) WriteFileBytes(other / file, "o");
        const std::wstring z = product / L"Bin\\z.exe", o = other / L"o.exe";
        const std::wstring profile = ShellFolder(CSIDL_PROFILE);
        // Our program as UserAssist writes it below a known folder (the profile), ROT13-encoded.
        const std::wstring underProfile = L"{5E6C858F-0E22-4760-9AFE-EA3317B67173}" + z.substr(profile.size());
        // Few of our rows need the same reasoning. InprocServer32, the verbs and the type library
        // name a removed file directly. The menu handler, property sheet, interface, overlay and
        // helper rows name only OurClass, so they can be judged only once the class is known to be
        // ours. The AppID key is a step further still: zext.dll leads to OurClass, whose AppID
        // value leads to OurAppId, while the key itself holds just "Zen". The VirtualStore rows
        // name neither file nor class and depend on the machine key that RunLook notes.
        planted = {
            {HKEY_LOCAL_MACHINE, Classes + L"CLSID\\" + OurClass + L"\\InprocServer32", L"", product / L"Bin\\zext.dll", true, true},
            {HKEY_LOCAL_MACHINE, Classes + L"CLSID\\" + OurClass, L"AppID", OurAppId, true, true},
            {HKEY_LOCAL_MACHINE, Classes + L"CLSID\\" + OtherClass + L"\\InprocServer32", L"", other / L"oext.dll", false},
            {HKEY_LOCAL_MACHINE, Classes + L"CLSID\\" + OtherClass, L"AppID", OtherAppId, false},
            {HKEY_LOCAL_MACHINE, Classes + L"AppID\\" + OurAppId, L"", L"Zen", true, true},
            {HKEY_LOCAL_MACHINE, Classes + L"AppID\\" + OtherAppId, L"", L"Other", false},
            {HKEY_LOCAL_MACHINE, Classes + L"*\\shellex\\ContextMenuHandlers\\ZenMenu", L"", OurClass, true, true},
            {HKEY_LOCAL_MACHINE, Classes + L"*\\shellex\\ContextMenuHandlers\\OtherMenu", L"", OtherClass, false},
            {HKEY_LOCAL_MACHINE, Classes + L"*\\shell\\ZenVerb\\command", L"", L"\"" + z + L"\" \"%1\"", true, true},
            {HKEY_LOCAL_MACHINE, Classes + L"*\\shell\\OtherVerb\\command", L"", L"\"" + o + L"\" \"%1\"", false},
            {HKEY_LOCAL_MACHINE, Classes + L"Directory\\shell\\ZenVerb\\command", L"", L"\"" + z + L"\" \"%1\"", true, true},
            {HKEY_LOCAL_MACHINE, Classes + L"Directory\\shell\\OtherVerb\\command", L"", L"\"" + o + L"\" \"%1\"", false},
            {HKEY_LOCAL_MACHINE, Classes + L"Directory\\Background\\shell\\ZenVerb\\command", L"", L"\"" + z + L"\" \"%V\"", true, true},
            {HKEY_LOCAL_MACHINE, Classes + L"Directory\\Background\\shell\\OtherVerb\\command", L"", L"\"" + o + L"\" \"%V\"", false},
            {HKEY_LOCAL_MACHINE, Classes + L"SystemFileAssociations\\.zctxt\\shell\\ZenVerb\\command", L"", L"\"" + z + L"\" \"%1\"", true, true},
            {HKEY_LOCAL_MACHINE, Classes + L"SystemFileAssociations\\.zctxt\\shell\\OtherVerb\\command", L"", L"\"" + o + L"\" \"%1\"", false},
            {HKEY_LOCAL_MACHINE, Classes + L"Folder\\shellex\\PropertySheetHandlers\\ZenSheet", L"", OurClass, true, true},
            {HKEY_LOCAL_MACHINE, Classes + L"Folder\\shellex\\PropertySheetHandlers\\OtherSheet", L"", OtherClass, false},
            {HKEY_LOCAL_MACHINE, Classes + L"Interface\\" + OurIid + L"\\ProxyStubClsid32", L"", OurClass, true, true},
            {HKEY_LOCAL_MACHINE, Classes + L"Interface\\" + OtherIid + L"\\ProxyStubClsid32", L"", OtherClass, false},
            {HKEY_LOCAL_MACHINE, Classes + L"TypeLib\\" + OurLib + L"\\1.0\\0\\win32", L"", product / L"Bin\\z.tlb", true, true},
            {HKEY_LOCAL_MACHINE, Classes + L"TypeLib\\" + OtherLib + L"\\1.0\\0\\win32", L"", other / L"o.tlb", false},
            {HKEY_LOCAL_MACHINE, Windows + L"Shell Extensions\\Approved", OurClass, L"Zen menu", true},
            {HKEY_LOCAL_MACHINE, Windows + L"Shell Extensions\\Approved", OtherClass, L"Other menu", false},
            {HKEY_LOCAL_MACHINE, Explorer + L"ShellIconOverlayIdentifiers\\ ZenOverlay", L"", OurClass, true, true},
            {HKEY_LOCAL_MACHINE, Explorer + L"ShellIconOverlayIdentifiers\\ OtherOverlay", L"", OtherClass, false},
            {HKEY_LOCAL_MACHINE, Explorer + L"Browser Helper Objects\\" + OurClass, L"", L"Zen helper", true, true},
            {HKEY_LOCAL_MACHINE, Explorer + L"Browser Helper Objects\\" + OtherClass, L"", L"Other helper", false},
            {HKEY_LOCAL_MACHINE, Windows + L"ShellServiceObjectDelayLoad", L"Zen", OurClass, true},
            {HKEY_LOCAL_MACHINE, Windows + L"ShellServiceObjectDelayLoad", L"Other", OtherClass, false},
            {HKEY_CURRENT_USER, MuiCache, z + L".FriendlyAppName", L"Zen", true},
            {HKEY_CURRENT_USER, MuiCache, z + L".ApplicationCompany", L"Omra", true},
            {HKEY_CURRENT_USER, MuiCache, o + L".FriendlyAppName", L"Other", false},
            {HKEY_CURRENT_USER, Layers, z, L"~ RUNASADMIN", true},
            {HKEY_CURRENT_USER, Layers, o, L"~ RUNASADMIN", false},
            {HKEY_CURRENT_USER, Store, z, L"x", true},
            {HKEY_CURRENT_USER, Store, o, L"x", false},
            {HKEY_CURRENT_USER, UserAssistCount, Rot13(z), L"x", true},
            {HKEY_CURRENT_USER, UserAssistCount, Rot13(underProfile), L"x", true},
            {HKEY_CURRENT_USER, UserAssistCount, Rot13(o), L"x", false},
            {HKEY_CURRENT_USER, Classes + L"VirtualStore\\MACHINE\\SOFTWARE\\Wow6432Node\\zc-test Maker\\Settings", L"Last", L"1", true, true, Unredirected},
            {HKEY_CURRENT_USER, Classes + L"VirtualStore\\MACHINE\\SOFTWARE\\zc-test Maker", L"Last", L"1", true, true, Unredirected},
            {HKEY_CURRENT_USER, Classes + L"VirtualStore\\MACHINE\\SOFTWARE\\zc-test Other", L"Last", L"1", false, false, Unredirected},
        };
        // RegCreateKeyExW opens a key that already exists, so several rows can put their values
        // into one shared key, and a machine that already has that key keeps what is in it.
        for (const Planted& p : planted) {
            HKEY handle = nullptr;
            ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(p.root, p.key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | p.view, nullptr,
                                                     &handle, nullptr));
            // The size is in bytes and includes the closing null: "Zen" is written as (3 + 1) * 2
            // = 8 bytes.
            RegSetValueExW(handle, p.name.empty() ? nullptr : p.name.c_str(), 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(p.data.c_str()), static_cast<DWORD>((p.data.size() + 1) * sizeof(wchar_t)));
            RegCloseKey(handle);
        }
        // An Internet shortcut and pins, ours and another maker's.
        MakeFolders(pins);
        // Only IconFile ties the shortcut to the product: the URL names no file, so the look has
        // to read the icon's path to tell the two shortcuts apart.
        WriteFileBytes(ourUrl, "[InternetShortcut]\r\nURL=https://zentavor.example/\r\nIconFile=" + Narrow(z) + "\r\nIconIndex=0\r\n");
        WriteFileBytes(otherUrl, "[InternetShortcut]\r\nURL=https://other.example/\r\nIconFile=" + Narrow(o) + "\r\nIconIndex=0\r\n");
        // Asserted because the later check that our pin is gone would also pass if it had never
        // been made.
        ASSERT_TRUE(SaveShortcut(ourPin, z));
        ASSERT_TRUE(SaveShortcut(otherPin, o));
    }
    // Deletes our rows as well as the other maker's, although a normal run has already taken ours:
    // the first test imports the backup, which brings them back. Calls on what is already gone
    // simply fail, and their results are ignored.
    void TearDown() override {
        // Each entry is the topmost key that belongs to the test alone, for example
        // *\shell\ZenVerb and not *\shell, since whole trees are deleted and the parents hold
        // other programs' entries.
        for (const std::wstring& key :
             {Classes + L"CLSID\\" + OurClass, Classes + L"CLSID\\" + OtherClass, Classes + L"AppID\\" + OurAppId,
              Classes + L"AppID\\" + OtherAppId, Classes + L"*\\shellex\\ContextMenuHandlers\\ZenMenu",
              Classes + L"*\\shellex\\ContextMenuHandlers\\OtherMenu", Classes + L"*\\shell\\ZenVerb",
              Classes + L"*\\shell\\OtherVerb", Classes + L"Directory\\shell\\ZenVerb", Classes + L"Directory\\shell\\OtherVerb",
              Classes + L"Directory\\Background\\shell\\ZenVerb", Classes + L"Directory\\Background\\shell\\OtherVerb",
              Classes + L"SystemFileAssociations\\.zctxt", Classes + L"Folder\\shellex\\PropertySheetHandlers\\ZenSheet",
              Classes + L"Folder\\shellex\\PropertySheetHandlers\\OtherSheet", Classes + L"Interface\\" + OurIid,
              Classes + L"Interface\\" + OtherIid, Classes + L"TypeLib\\" + OurLib, Classes + L"TypeLib\\" + OtherLib,
              Explorer + L"ShellIconOverlayIdentifiers\\ ZenOverlay", Explorer + L"ShellIconOverlayIdentifiers\\ OtherOverlay",
              Explorer + L"Browser Helper Objects\\" + OurClass, Explorer + L"Browser Helper Objects\\" + OtherClass})
            RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.c_str());
        for (const Planted& p : planted) {
            // RegDeleteKeyValueW has no argument for the view, so the unredirected rows are left
            // to the loop below.
            if (p.view) continue;
            // Here the values in shared keys are removed singly: the approved extensions, the
            // delay-loaded objects, MuiCache, Layers, Store and UserAssist. Another maker's rows
            // whose trees went above also pass through, with nothing left to delete.
            if (!p.keyGoes) RegDeleteKeyValueW(p.root, p.key.c_str(), p.name.empty() ? nullptr : p.name.c_str());
        }
        for (const std::wstring& key : {Classes + L"VirtualStore\\MACHINE\\SOFTWARE\\Wow6432Node\\zc-test Maker",
                                        Classes + L"VirtualStore\\MACHINE\\SOFTWARE\\zc-test Maker",
                                        Classes + L"VirtualStore\\MACHINE\\SOFTWARE\\zc-test Other"}) {
            HKEY parent = nullptr;
            // RegDeleteTreeW takes no view either, so the user's root is reopened with the 64-bit
            // view, by an empty sub-key name, and the deletion starts from that handle.
            if (RegOpenKeyExW(HKEY_CURRENT_USER, L"", 0, KEY_ALL_ACCESS | Unredirected, &parent) != ERROR_SUCCESS) continue;
            RegDeleteTreeW(parent, key.c_str());
            RegCloseKey(parent);
        }
        for (const std::wstring& file : {ourUrl, otherUrl, ourPin, otherPin}) DeleteFileW(file.c_str());
        // A list left behind by a debug run could be read by a later test as its own.
        for (const wchar_t* list : {L"C:\\RegList.txt", L"C:\\FileList.txt", L"C:\\DirList.txt"}) DeleteFileW(list);
    }
    // Keeps one byte per character, which is exact for ASCII only; the paths and names used in
    // these tests must stay within it.
    static std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

    // What the deletion passes and the registry sweep leave for the look: the product folder gone,
    // and the maker's machine key deleted.
    void RunLook(bool debug) {
        // The run and its registry keeping live only inside this method, and end in reverse order
        // before the caller checks anything. The log outlives them because it is in the fixture's
        // `host`.
        RunContext run(host, debug);
        RegistryKeeping keeping(run);
        run.NoteRemovedFolder(JudgedPath(product.Path()));
        // One noted key has to account for both copies in the VirtualStore, the one directly below
        // SOFTWARE and the one below SOFTWARE\Wow6432Node. The different case of "Software" does
        // not matter, as registry names ignore case.
        run.RemovedMachineKeys.push_back(L"Software\\zc-test Maker");
        // In a debug run the files are still on disk, so the look can know them as removed only by
        // the folder noted above.
        if (!debug)
            for (const wchar_t* file : {L"Bin\\z.exe", L"Bin\\zext.dll", L"Bin\\z.tlb"}) DeleteFileW((product / file).c_str());
        RemoveLeftoverTraces(run);
        keeping.Completed();
    }

    TempDirectory product{L"zc-step-product"};
    TempDirectory other{L"zc-step-other"};
    std::vector<Planted> planted;
    const std::wstring ourUrl = ShellFolder(CSIDL_DESKTOPDIRECTORY) + L"\\zc-test Zentavor.url";
    const std::wstring otherUrl = ShellFolder(CSIDL_DESKTOPDIRECTORY) + L"\\zc-test Other.url";
    // Must stay declared before the two pins: members are initialised in the order of their
    // declaration, and both are built from this path.
    const std::wstring pins = ShellFolder(CSIDL_APPDATA) + L"\\Microsoft\\Internet Explorer\\Quick Launch\\User Pinned\\TaskBar";
    const std::wstring ourPin = pins + L"\\zc-test Zentavor.lnk";
    const std::wstring otherPin = pins + L"\\zc-test Other.lnk";
    RecordingHost host;
};
}  // namespace

// Checks in this order for a reason: the registry and the files are compared first, and the backup
// is imported last, because the import puts our machine entries back.
TEST_F(OneStepFurther, OursGoWithTheirBackupAndAnotherMakersStayAsTheyWere) {
    RunLook(false);
    for (const Planted& p : planted) {
        bool there = false;
        const std::wstring data = ReadText(p, there);
        if (p.ours) {
            EXPECT_FALSE(there) << "ours stayed: " << Narrow(p.key) << " " << Narrow(p.name);
            // For a value in a shared key the check ends with the value. For a key of our own,
            // such as ContextMenuHandlers\ZenMenu, an emptied key left behind is a failure too.
            if (p.keyGoes) {
                EXPECT_FALSE(KeyThere(p.root, p.key, p.view)) << Narrow(p.key);
            }
        } else {
            EXPECT_TRUE(there) << "another maker's went: " << Narrow(p.key) << " " << Narrow(p.name);
            // Being there is not enough: the text is compared too, so that a value that was kept
            // but changed is noticed.
            EXPECT_EQ(p.data, data) << Narrow(p.key);
        }
    }
    // The keys every program uses stay, with everybody else's in them.
    for (const wchar_t* shared : {L"*", L"*\\shell", L"*\\shellex\\ContextMenuHandlers", L"Directory", L"Directory\\shell",
                                  L"Directory\\Background\\shell", L"Folder\\shellex\\PropertySheetHandlers",
                                  L"SystemFileAssociations\\.zctxt\\shell"})
        EXPECT_TRUE(KeyThere(HKEY_LOCAL_MACHINE, Classes + shared)) << Narrow(shared);
    EXPECT_FALSE(PathExists(ourUrl));
    EXPECT_FALSE(PathExists(ourPin));
    EXPECT_TRUE(PathExists(otherUrl));
    EXPECT_TRUE(PathExists(otherPin));

    // Each went with a line and its backup, which regedit takes back.
    const auto said = [&](const std::wstring& item) {
        // Compares whole lines, so the item must be spelled exactly as the log names it, hive
        // included.
        return std::find(host.lines.begin(), host.lines.end(), L"Points at removed files: " + item) != host.lines.end();
    };
    // The value naming z.exe was planted in ZenVerb\command, yet the line names ZenVerb: the verb
    // goes as one item, from the key that stands for it.
    EXPECT_TRUE(said(L"HKEY_LOCAL_MACHINE\\" + Classes + L"*\\shell\\ZenVerb"));
    EXPECT_TRUE(said(L"HKEY_LOCAL_MACHINE\\" + Classes + L"*\\shellex\\ContextMenuHandlers\\ZenMenu"));
    EXPECT_TRUE(said(ourUrl));
    const std::wstring backup = BackupNamedIn(host.lines);
    ASSERT_FALSE(backup.empty());
    ASSERT_EQ(0, ImportWithRegedit(backup));
    // Covers another maker's machine rows as well as ours, so the import must give back what went
    // without altering what stayed.
    for (const Planted& p : planted) {
        if (p.root != HKEY_LOCAL_MACHINE) continue;  // the user's come back through the 64-bit regedit as well
        bool there = false;
        // This call is also what sets `there`, so it has to come before the check of it.
        EXPECT_EQ(p.data, ReadText(p, there)) << Narrow(p.key);
        EXPECT_TRUE(there) << "not given back: " << Narrow(p.key) << " " << Narrow(p.name);
    }
}

// The same table is used with the opposite expectation: all rows must be unchanged whether ours or
// not, and only the lists tell them apart.
TEST_F(OneStepFurther, ADebugRunListsThemAndChangesNothing) {
    RunLook(true);
    for (const Planted& p : planted) {
        bool there = false;
        EXPECT_EQ(p.data, ReadText(p, there)) << Narrow(p.key);
        EXPECT_TRUE(there) << Narrow(p.key);
    }
    EXPECT_TRUE(PathExists(ourUrl));
    EXPECT_TRUE(PathExists(ourPin));
    const std::string preview = ReadFileBytes(L"C:\\RegList.txt");
    // The closing line break pins the end of each name: "\*\shell\ZenVerb" followed by it is not
    // met by a line for ZenVerb\command. In the same way the VirtualStore item is not met by the
    // copy below Wow6432Node, whose path differs after SOFTWARE.
    for (const std::wstring& item : {std::wstring(L"\\*\\shell\\ZenVerb\r\n"), L"\\AppID\\" + OurAppId + L"\r\n",
                                     L"\\Browser Helper Objects\\" + OurClass + L"\r\n",
                                     std::wstring(L"VirtualStore\\MACHINE\\SOFTWARE\\zc-test Maker\r\n")})
        EXPECT_NE(std::string::npos, preview.find(Narrow(item))) << Narrow(item);
    // The identifier alone is searched for, so this covers the other maker's class key, approved
    // value and helper key at once, wherever they might be listed.
    EXPECT_EQ(std::string::npos, preview.find(Narrow(OtherClass)));
    const std::string files = ReadFileBytes(L"C:\\FileList.txt");
    EXPECT_NE(std::string::npos, files.find(Narrow(ourUrl)));
    EXPECT_NE(std::string::npos, files.find(Narrow(ourPin)));
    EXPECT_EQ(std::string::npos, files.find(Narrow(otherUrl)));
}

// The product's folders under Program Files have per-user copies that UAC made: they join the
// deletion passes' lists as any folder found in a profile does; another product's stay out.
TEST(VirtualStore, CopiesOfTheProductFoldersJoinTheDeletionLists) {
    const std::wstring programFiles = ShellFolder(CSIDL_PROGRAM_FILES);
    // Cutting two characters drops the drive: C:\Program Files becomes \Program Files, which
    // already begins with the backslash needed after VirtualStore.
    const std::wstring store = ShellFolder(CSIDL_LOCAL_APPDATA) + L"\\VirtualStore" + programFiles.substr(2);
    MakeFolders(programFiles + L"\\zc-test Zentavor");
    MakeFolders(store + L"\\zc-test Zentavor\\Data");
    MakeFolders(store + L"\\zc-test Other");
    WriteFileBytes(store + L"\\zc-test Zentavor\\Data\\user.dic", "words");
    WriteFileBytes(store + L"\\zc-test Other\\x.ini", "x");
    // However the target spells Program Files: its long names are what UAC copied under.
    wchar_t shortName[MAX_PATH] = {};
    const DWORD length = GetShortPathNameW(programFiles.c_str(), shortName, MAX_PATH);
    // The call returns 0 when it fails and the size it needs when the buffer is too small, so both
    // limits are checked before the name is used.
    ASSERT_TRUE(length > 0 && length < MAX_PATH);
    std::wstring upper = programFiles;
    CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
    RecordingHost host;
    for (const std::wstring& spelling : {programFiles, upper, std::wstring(shortName)}) {
        SCOPED_TRACE(testing::Message() << spelling);
        // A new run for each spelling starts with its own target lists, so a copy found under one
        // spelling cannot make the next round pass.
        RunContext run(host, false);
        run.FolderTargets.Add(spelling + L"\\zc-test Zentavor");
        CollectVirtualStore(run);
        // The copy is expected under its long name in all three rounds, whatever the target's
        // spelling. IndexOf gives a negative number for what is not in the list.
        EXPECT_GE(run.FolderTargets.IndexOf(store + L"\\zc-test Zentavor"), 0);
        // The file lies a folder deeper than the copy's root, so the contents must be collected
        // with their sub-folders and not just the top level.
        EXPECT_GE(run.FileTargets.IndexOf(store + L"\\zc-test Zentavor\\Data\\user.dic"), 0);
        EXPECT_LT(run.FolderTargets.IndexOf(store + L"\\zc-test Other"), 0);
        EXPECT_LT(run.FileTargets.IndexOf(store + L"\\zc-test Other\\x.ini"), 0);
    }
    EXPECT_TRUE(host.lines.empty());  // silent where it finds what it looks for
    RemoveTree(programFiles + L"\\zc-test Zentavor");
    RemoveTree(store + L"\\zc-test Zentavor");
    RemoveTree(store + L"\\zc-test Other");
}
