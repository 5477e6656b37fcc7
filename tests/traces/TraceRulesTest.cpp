// The pure rules one step beyond a removed file: class references, shared keys, the units that go
// on their own, Windows' names for a program, Internet shortcuts and VirtualStore twins.
#include "traces/TraceRules.h"

#include <gtest/gtest.h>

#include <string>

// Hex digits count in either case, but the braces and hyphens must stand in their places and
// nothing may follow the closing brace.
TEST(TraceRules, ClassIdsAreBracedGuidsOnly) {
    for (const wchar_t* id : {L"{5A1E7C00-7E57-4D1C-9E00-0000000000B1}", L"{abcdef00-7e57-4d1c-9e00-0000000000b1}"})
        EXPECT_TRUE(IsClassId(id)) << id;
    // The near misses each break one rule: no braces, a digit short, a G among the hex digits, an
    // underscore for a hyphen, a space at the end.
    for (const wchar_t* text : {L"", L"5A1E7C00-7E57-4D1C-9E00-0000000000B1", L"{5A1E7C00-7E57-4D1C-9E00-0000000000B}",
                                L"{5A1E7C00-7E57-4D1C-9E00-0000000000BG}", L"{5A1E7C00_7E57-4D1C-9E00-0000000000B1}",
                                L"{5A1E7C00-7E57-4D1C-9E00-0000000000B1} ", L"Zentavor.Document"})
        EXPECT_FALSE(IsClassId(text)) << text;
}

// Case is ignored (directory, .TXT), and a key below a shared one can be shared as well, as
// Directory\Background is. The empty key counts as shared too, so it is never taken for one
// program's own.
TEST(TraceRules, KeysEveryProgramUsesAreShared) {
    for (const wchar_t* key : {L"*", L"AllFilesystemObjects", L"directory", L"Directory\\Background", L"Folder", L"Drive",
                               L"Unknown", L"SystemFileAssociations\\.txt", L"exefile", L"lnkfile", L"InternetShortcut",
                               L".exe", L".TXT", L".url", L"CLSID", L""})
        EXPECT_TRUE(IsSharedClassesKey(key)) << key;
    // Directory2 and *.zdic begin like shared keys but are other names: a common prefix is not
    // enough.
    for (const wchar_t* key : {L"Zentavor.Document", L".zdic", L"zdicfile", L"Directory2", L"*.zdic"})
        EXPECT_FALSE(IsSharedClassesKey(key)) << key;
}

// The unit is the part of the value's key that can go without touching its neighbours: the verb
// below shell, or the handler below shellex, with a leading Background kept. A name straight below
// shellex is a unit itself, as IconHandler is, unless it is a list such as ContextMenuHandlers;
// then the unit lies one level deeper. Empty means there is no such unit.
TEST(TraceRules, VerbsAndHandlersGoAsKeysOfTheirOwn) {
    const struct {
        const wchar_t* valueKey;
        const wchar_t* unit;
    } cases[] = {
        {L"shell\\ZenVerb\\command", L"shell\\ZenVerb"},
        {L"shell\\ZenVerb", L"shell\\ZenVerb"},
        {L"Background\\shell\\ZenVerb\\command", L"Background\\shell\\ZenVerb"},
        {L"shellex\\ContextMenuHandlers\\ZenMenu", L"shellex\\ContextMenuHandlers\\ZenMenu"},
        {L"shellex\\PropertySheetHandlers\\{5A1E7C00-7E57-4D1C-9E00-0000000000B1}",
         L"shellex\\PropertySheetHandlers\\{5A1E7C00-7E57-4D1C-9E00-0000000000B1}"},
        {L"shellex\\IconHandler", L"shellex\\IconHandler"},
        {L"shellex\\{BB2E617C-0920-11D1-9A0B-00C04FC2D6C1}", L"shellex\\{BB2E617C-0920-11D1-9A0B-00C04FC2D6C1}"},
        {L"Background\\shellex\\ContextMenuHandlers\\Zen", L"Background\\shellex\\ContextMenuHandlers\\Zen"},
        {L"shellex\\ContextMenuHandlers", L""},  // the list itself is everybody's
        {L"shell", L""},
        {L"DefaultIcon", L""},
        {L"", L""},
        {L"OpenWithProgids", L""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.unit, ShellUnitOf(c.valueKey)) << c.valueKey;
}

TEST(TraceRules, WindowsNamesAProgramByItsPath) {
    EXPECT_EQ(L"C:\\Zen\\z.exe", MuiCacheProgram(L"C:\\Zen\\z.exe.FriendlyAppName"));
    EXPECT_EQ(L"C:\\Zen\\z.exe", MuiCacheProgram(L"C:\\Zen\\z.exe.ApplicationCompany"));
    EXPECT_EQ(L"C:\\Zen\\z.exe", MuiCacheProgram(L"C:\\Zen\\z.exe"));  // XP
    // A resource reference has no suffix to drop and comes back unchanged.
    EXPECT_EQ(L"@shell32.dll,-1", MuiCacheProgram(L"@shell32.dll,-1"));

    // Only letters move, by 13 places and in their own case: C becomes P, Z becomes M, while
    // digits and punctuation stay. A second pass therefore restores the text.
    EXPECT_EQ(L"P:\\Mra\\m.rkr", Rot13(L"C:\\Zen\\z.exe"));
    EXPECT_EQ(L"C:\\Zen\\z.exe", Rot13(Rot13(L"C:\\Zen\\z.exe")));
    // The hex letters of a folder ID are shifted like the others, so the ID can be looked up only
    // after decoding.
    EXPECT_EQ(L"{6D809377-6AF0-444B-8957-A3773F02200E}", Rot13(L"{6Q809377-6NS0-444O-8957-N3773S02200R}"));

    // Knows a single folder ID and answers empty for others, which is why the {F38BF404-...} row
    // yields no program.
    auto known = [](std::wstring_view id) -> std::wstring {
        return id == L"{6D809377-6AF0-444B-8957-A3773F02200E}" ? L"C:\\Program Files" : L"";
    };
    // UserAssistProgram takes text already decoded. It drops the UEME_RUNPATH: prefix, puts the
    // folder's path in place of a leading ID, and gives empty where no full path results, as for a
    // bare z.exe.
    const struct {
        const wchar_t* decoded;
        const wchar_t* program;
    } cases[] = {
        {L"C:\\Zen\\z.exe", L"C:\\Zen\\z.exe"},
        {L"UEME_RUNPATH:C:\\Zen\\z.exe", L"C:\\Zen\\z.exe"},
        {L"{6D809377-6AF0-444B-8957-A3773F02200E}\\Zen\\z.exe", L"C:\\Program Files\\Zen\\z.exe"},
        {L"{F38BF404-1D43-42F2-9305-67DE0B28FC23}\\z.exe", L""},  // a folder not known for that user
        {L"Microsoft.Windows.Explorer", L""},                       // an application ID, no path
        {L"UEME_CTLSESSION", L""},
        {L"z.exe", L""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.program, UserAssistProgram(c.decoded, known)) << c.decoded;
}

// The icon becomes the target and the address goes to others, the same split a command has between
// its program and its arguments.
TEST(TraceRules, AnInternetShortcutNamesItsIconAndAFileAddress) {
    NamedPaths named = InternetShortcutPaths(L"C:\\Zen\\z.exe", L"https://zentavor.example/");
    EXPECT_EQ(L"C:\\Zen\\z.exe", named.target);
    EXPECT_TRUE(named.others.empty());  // a web address names nothing here
    named = InternetShortcutPaths(L"C:\\Zen\\z.ico", L"file:///C:/Users/anna/My%20Notes.txt");
    EXPECT_EQ((std::vector<std::wstring>{L"C:\\Users\\anna\\My Notes.txt"}), named.others);
    // An empty list would say that the shortcut names nothing else, so a server's file must leave
    // an entry; its exact text is left open.
    named = InternetShortcutPaths(L"C:\\Zen\\z.ico", L"file://server/share/x.txt");
    ASSERT_EQ(1u, named.others.size());
    EXPECT_FALSE(named.others[0].empty());  // somewhere else, which may be anything
    // Without an icon the target stays empty; the address does not take its place.
    EXPECT_EQ(L"", InternetShortcutPaths(L"", L"https://x/").target);
}

// A folder's twin is the profile's AppData\Local\VirtualStore followed by the folder's path
// without its drive.
TEST(TraceRules, VirtualStoreTwins) {
    const std::vector<std::wstring> virtualized = {L"C:\\Program Files", L"C:\\Program Files (x86)", L"C:\\Windows"};
    EXPECT_EQ(L"C:\\Users\\anna\\AppData\\Local\\VirtualStore\\Program Files (x86)\\Zentavor",
              VirtualStoreFolder(L"C:\\Program Files (x86)\\Zentavor", virtualized, L"C:\\Users\\anna"));
    // The match with C:\Windows ignores case, and the profile's trailing backslash is not doubled.
    EXPECT_EQ(L"C:\\Users\\anna\\AppData\\Local\\VirtualStore\\WINDOWS\\Zen",  // as the folder spells itself
              VirtualStoreFolder(L"C:\\WINDOWS\\Zen", virtualized, L"C:\\Users\\anna\\"));
    // No twin for a virtualized folder itself, for a name that merely starts like one (Program
    // FilesX), or for another drive or a server.
    for (const wchar_t* folder : {L"C:\\Program Files", L"C:\\Program FilesX\\Zen", L"C:\\Zen", L"D:\\Program Files\\Zen",
                                  L"\\\\server\\Program Files\\Zen"})
        EXPECT_EQ(L"", VirtualStoreFolder(folder, virtualized, L"C:\\Users\\anna")) << folder;

    // Either spelling of the key leads to the same two twins, the plain one first and the
    // Wow6432Node one second, since the vectors are compared in order.
    const std::vector<std::wstring> both = {L"VirtualStore\\MACHINE\\SOFTWARE\\Zentavor\\Dict",
                                            L"VirtualStore\\MACHINE\\SOFTWARE\\Wow6432Node\\Zentavor\\Dict"};
    EXPECT_EQ(both, VirtualStoreKeys(L"Software\\Zentavor\\Dict"));
    EXPECT_EQ(both, VirtualStoreKeys(L"SOFTWARE\\Wow6432Node\\Zentavor\\Dict"));
    // Software and Software\Wow6432Node have no program's key below them to name; the Classes and
    // System keys get no twin either.
    for (const wchar_t* key : {L"Software", L"Software\\Classes\\CLSID\\{x}", L"System\\CurrentControlSet\\Services\\Z",
                               L"Software\\Wow6432Node"})
        EXPECT_TRUE(VirtualStoreKeys(key).empty()) << key;
}
