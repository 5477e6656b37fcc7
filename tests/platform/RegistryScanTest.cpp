/*
 * Plants registry trees and requires the scanner to report the same values whether it reads key by
 * key or through a save of the key that it parses as text. The helpers turn the scanner's
 * callbacks into sorted lists of plain records, so the two ways can be compared whatever order
 * they report in. Which way a scan took is checked along with its result, since a fallback to
 * reading key by key would otherwise go unnoticed. Outside Wine a save is no text, so there the
 * scanner is expected to fall back. The last test feeds the text reader handmade files directly,
 * without a scanner.
 */
#include "platform/RegistryScan.h"
#include "platform/WineRegistryText.h"

#include "platform/RegistryNames.h"
#include "platform/SystemFunctions.h"
#include "platform/Unique.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace {
// A reported value in a form that can be sorted and compared. Nothing removes duplicates, so a
// value that two patterns name must be expected twice.
struct Report {
    std::wstring path;  // the key path joined with backslashes
    // Empty for a key's default value.
    std::wstring name;
    DWORD type;
    // Filled for REG_SZ and REG_EXPAND_SZ only; for other types the tests expect the type and an
    // empty text.
    std::wstring text;
    bool operator<(const Report& o) const { return std::tie(path, name, type, text) < std::tie(o.path, o.name, o.type, o.text); }
    bool operator==(const Report& o) const { return std::tie(path, name, type, text) == std::tie(o.path, o.name, o.type, o.text); }
};

// GoogleTest finds this by its name and signature when a comparison fails. Characters outside
// printable ASCII come out as their decimal code between "\x" and ";", so U+0641 prints as \x1601;
// and the output stays readable on any console.
void PrintTo(const Report& r, std::ostream* out) {
    std::string text;
    for (wchar_t c : r.path + L" | " + r.name + L" | " + std::to_wstring(r.type) + L" | " + r.text)
        text += c >= 32 && c < 127 ? std::string(1, static_cast<char>(c)) : "\\x" + std::to_string(static_cast<unsigned>(c)) + ";";
    *out << text;
}

// Wine's ntdll exports this function and Windows' does not. The answer decides which way a scan
// with a save folder is expected to take.
bool UnderWine() { return LoadedFunction<void*>(L"ntdll.dll", "wine_get_version") != nullptr; }

bool FolderIsEmpty(const std::wstring& folder) {
    // The first find already fills the entry, hence the do-while below: a plain while on
    // FindNextFileW would skip the first name.
    WIN32_FIND_DATAW entry;
    UniqueFindHandle find(FindFirstFileW((folder + L"\\*").c_str(), &entry));
    if (!find) return true;
    do {
        // An ordinary folder lists itself and its parent, so these two do not count as content.
        if (wcscmp(entry.cFileName, L".") != 0 && wcscmp(entry.cFileName, L"..") != 0) return false;
    } while (FindNextFileW(find.get(), &entry));
    return true;
}

// One scan, its reports sorted; `way` is the way it must have taken.
std::vector<Report> Scanned(RegistryScanner& scanner, HKEY key, const std::vector<KeyPattern>& patterns, bool noLinks,
                            RegistryScanner::Way way) {
    std::vector<Report> reports;
    // EXPECT rather than ASSERT, because this function returns a value and ASSERT needs a void
    // one. After a failed scan the reports gathered so far are still returned and compared.
    EXPECT_TRUE(scanner.Scan(key, patterns, noLinks, [&reports](const ScannedValue& value) {
        std::wstring path;
        // The separator goes between parts only: "CLSID" and "{...}" become CLSID\{...}. A value
        // of the scanned key itself would have an empty path.
        for (const auto& name : value.keyPath) path += (path.empty() ? L"" : L"\\") + name;
        reports.push_back({path, value.name, value.type, value.text});
    }));
    // Asked right after the scan, as it tells of the latest one.
    EXPECT_EQ(way, scanner.LastWay());
    std::sort(reports.begin(), reports.end());
    return reports;
}

// Both ways over the same key: the same reports, and the save leaves nothing in its folder.
std::vector<Report> ScannedBothWays(HKEY key, const std::vector<KeyPattern>& patterns, bool noLinks) {
    // Declared before the held item, so it is destroyed after it: the hold on the folder ends
    // before the folder is cleared away.
    TempDirectory scratch(L"zc-scan");
    const OpenedItem held = HeldFolder(scratch.Path());
    // Without a folder the scanner has nowhere to save and must read key by key; with one it may
    // try a save first.
    RegistryScanner byKey(nullptr), bySave(&held);
    const auto keyByKey = Scanned(byKey, key, patterns, noLinks, RegistryScanner::Way::KeyByKey);
    const auto saved = Scanned(bySave, key, patterns, noLinks,
                               UnderWine() ? RegistryScanner::Way::SavedText : RegistryScanner::Way::KeyByKey);
    EXPECT_EQ(keyByKey, saved);
    // Checked while the second scanner still lives, so the save must be gone once the scan is
    // over, not merely when the scanner is destroyed.
    EXPECT_TRUE(FolderIsEmpty(scratch.Path()));
    return saved;
}

// Creates the key and any missing parents, or opens it if it is there. A failed ASSERT leaves only
// this helper, so the calling test runs on with the failure recorded. Null data with zero bytes
// makes a value without content.
void SetValue(HKEY root, const std::wstring& subKey, const std::wstring& name, DWORD type, const void* data, size_t bytes) {
    UniqueHkey key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(root, subKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(), nullptr));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key.get(), name.c_str(), 0, type, static_cast<const BYTE*>(data), static_cast<DWORD>(bytes)));
}
void SetText(HKEY root, const std::wstring& subKey, const std::wstring& name, const std::wstring& text, DWORD type = REG_SZ) {
    // The closing NUL is counted in, as the registry expects of text: "Both" is stored as 10
    // bytes.
    SetValue(root, subKey, name, type, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
}

// What the traces phase looks for in a classes key: the servers and icons of every CLSID,
// every ProgID's icon and verbs' commands, and the extensions' default value and OpenWithProgids.
const std::vector<KeyPattern> ClassesPatterns = {
    {L"CLSID", {}, {{L"*", {}, {{L"InprocServer32", {L"", L"ThreadingModel"}}, {L"LocalServer32", {L""}}, {L"DefaultIcon", {L""}}}}}},
    {L"*", {}, {{L"DefaultIcon", {L""}}, {L"shell", {}, {{L"*", {}, {{L"command", {L""}}}}}}}},
    {L"*", {L""}, {{L"OpenWithProgids", {L"*"}}}},
    {L"Zentavor.Values", {L"*"}},
};

// Letters beyond Latin-1, which the text form cannot hold as plain ASCII; used in key names, value
// names and data alike.
const std::wstring Persian = L"\x0641\x0627\x0631\x0633\x06CC";

TEST(RegistryScan, BothWaysReportWhatThePatternsNameInAClassesLikeTree) {
    TestRegistryKey root(HKEY_CURRENT_USER, L"Software\\ZentavorScanTest");
    const HKEY k = root.Get();
    const std::wstring clsid = L"CLSID\\{00000000-1111-2222-3333-444455556666}";
    SetText(k, clsid + L"\\InprocServer32", L"", L"C:\\Program Files\\Zentavor\\m0.dll");
    SetText(k, clsid + L"\\InprocServer32", L"ThreadingModel", L"Both");
    // The pattern passes through this level without naming values, so this default value must not
    // turn up.
    SetText(k, clsid, L"", L"not named by the pattern");
    const std::wstring lower = L"CLSID\\{aaaaaaaa-1111-2222-3333-444455556666}";
    SetText(k, lower + L"\\inprocserver32", L"", L"%ProgramFiles%\\Zentavor\\x.dll", REG_EXPAND_SZ);
    // Keys and names match without regard to case, but come back differently: the key path as it
    // is stored ("inprocserver32"), a value named by a pattern in the pattern's spelling
    // ("ThreadingModel").
    SetText(k, lower + L"\\inprocserver32", L"threadingmodel", L"Apartment");
    SetText(k, lower + L"\\LocalServer32", L"", L"\"C:\\Program Files\\Zentavor\\srv.exe\" /automation");
    const std::wstring icon = L"CLSID\\{BBBBBBBB-1111-2222-3333-444455556666}";  // no InprocServer32
    SetText(k, icon + L"\\DefaultIcon", L"", L"C:\\" + Persian + L"\\icon.dll,-1");
    // No pattern names this key, so it must be passed over although its siblings are read.
    SetText(k, icon + L"\\Unrelated", L"", L"C:\\elsewhere.dll");
    SetText(k, L"CLSID\\{CCCCCCCC-1111-2222-3333-444455556666}\\InprocServer32", L"ThreadingModel", L"Free");  // no default

    SetText(k, L"Zentavor.Document", L"", L"Zentavor Document");
    SetText(k, L"Zentavor.Document\\DefaultIcon", L"", L"C:\\Zen\\doc.ico,0");
    SetText(k, L"Zentavor.Document\\shell\\open\\command", L"", L"\"C:\\Zen\\zen.exe\" \"%1\"");
    // The key name holds the brackets that enclose a key's path in the text form, and the data
    // holds control characters and backslashes that must survive being escaped and read back.
    SetText(k, L"Zentavor.Document\\shell\\Print [all] now\\command", L"", L"tab\there\nnew line\rreturn \\\\server\\share");
    SetText(k, L"Key [with] brackets " + Persian + L"\\DefaultIcon", L"", L"C:\\a]b[c\\d.ico");
    SetText(k, L".zdoc", L"", L"Zentavor.Document");
    // A value of no type and no data still counts: with OpenWithProgids the name is the
    // information.
    SetValue(k, L".zdoc\\OpenWithProgids", L"Zentavor.Document", REG_NONE, nullptr, 0);
    SetText(k, L".zdoc\\OpenWithProgids", L"Other.Doc", L"");

    // Every kind of data, as the text format writes it.
    const std::wstring values = L"Zentavor.Values";
    // 3011 characters, or 6024 bytes with the closing NUL, to go well past a buffer sized for
    // ordinary paths.
    const std::wstring longPath = L"C:\\" + std::wstring(3000, L'x') + L"\\far.dll";
    SetText(k, values, L"", longPath);
    const DWORD number = 0x1234abcd;
    SetValue(k, values, L"Number", REG_DWORD, &number, sizeof(number));
    unsigned char bytes[300];
    // The cast wraps after 255, so the 300 bytes run from 0 to 255 and then from 0 to 43: each
    // byte value occurs at least once.
    for (size_t i = 0; i < sizeof(bytes); ++i) bytes[i] = static_cast<unsigned char>(i);
    SetValue(k, values, L"Binary", REG_BINARY, bytes, sizeof(bytes));  // over several lines
    SetValue(k, values, L"Wide", REG_QWORD, bytes, 8);
    // Two strings of 10 characters with a NUL after each make 22; the 23rd is the literal's own
    // NUL, which closes the list. The size passed below therefore adds nothing.
    const std::wstring multi(L"C:\\one.dll\0C:\\two.dll\0", 23);
    SetValue(k, values, L"Multi", REG_MULTI_SZ, multi.data(), multi.size() * sizeof(wchar_t));
    // 13 characters, a NUL, 12 characters and the literal's own NUL make 27. The text is expected
    // to end at the first NUL, as "C:\before.dll".
    const std::wstring embedded(L"C:\\before.dll\0C:\\after.dll", 27);
    SetValue(k, values, L"Embedded", REG_SZ, embedded.data(), (embedded.size() + 1) * sizeof(wchar_t));
    // No bytes at all, not even a NUL: must read as an empty text.
    SetValue(k, values, L"Empty", REG_SZ, nullptr, 0);
    // Five bytes are "a", "b" and the first half of "c"; the half is dropped and "ab" is expected.
    SetValue(k, values, L"Odd", REG_SZ, L"abc", 5);  // half a character at the end
    const std::wstring unended = L"%a%X";            // no closing NUL in the data
    // Only the three characters "%a%" are stored, so the reader has to end the text by the data's
    // size.
    SetValue(k, values, L"Unended", REG_EXPAND_SZ, unended.data(), 3 * sizeof(wchar_t));
    // The literal is split after the first \x01 because a hex escape takes all the hex digits that
    // follow, and "5" would join it. The data sets the same trap for the text reader: "5" and
    // "abc" follow characters that need escaping. It ends with a surrogate pair, two wchar_t for
    // one character.
    const std::wstring awkward = L"\x01" L"5\x01z\x1b\a\b\f\v\x7f\x80" + Persian + L"abc\"q\"\\\\[]\xd83d\xde00";
    SetText(k, values, L"Awkward", awkward);
    // Quotes and backslashes in a name need escaping as much as those in data do.
    SetText(k, values, L"name \"quoted\" \\ [and] " + Persian, L"v");

    const std::vector<Report> expected = {
        {L".zdoc", L"", REG_SZ, L"Zentavor.Document"},
        {L".zdoc\\OpenWithProgids", L"Other.Doc", REG_SZ, L""},
        {L".zdoc\\OpenWithProgids", L"Zentavor.Document", REG_NONE, L""},
        {L"CLSID\\{00000000-1111-2222-3333-444455556666}\\InprocServer32", L"", REG_SZ, L"C:\\Program Files\\Zentavor\\m0.dll"},
        {L"CLSID\\{00000000-1111-2222-3333-444455556666}\\InprocServer32", L"ThreadingModel", REG_SZ, L"Both"},
        {L"CLSID\\{BBBBBBBB-1111-2222-3333-444455556666}\\DefaultIcon", L"", REG_SZ, L"C:\\" + Persian + L"\\icon.dll,-1"},
        {L"CLSID\\{CCCCCCCC-1111-2222-3333-444455556666}\\InprocServer32", L"ThreadingModel", REG_SZ, L"Free"},
        {L"CLSID\\{aaaaaaaa-1111-2222-3333-444455556666}\\LocalServer32", L"", REG_SZ, L"\"C:\\Program Files\\Zentavor\\srv.exe\" /automation"},
        {L"CLSID\\{aaaaaaaa-1111-2222-3333-444455556666}\\inprocserver32", L"", REG_EXPAND_SZ, L"%ProgramFiles%\\Zentavor\\x.dll"},
        {L"CLSID\\{aaaaaaaa-1111-2222-3333-444455556666}\\inprocserver32", L"ThreadingModel", REG_SZ, L"Apartment"},
        {L"Key [with] brackets " + Persian + L"\\DefaultIcon", L"", REG_SZ, L"C:\\a]b[c\\d.ico"},
        {L"Zentavor.Document", L"", REG_SZ, L"Zentavor Document"},
        {L"Zentavor.Document\\DefaultIcon", L"", REG_SZ, L"C:\\Zen\\doc.ico,0"},
        {L"Zentavor.Document\\shell\\Print [all] now\\command", L"", REG_SZ, L"tab\there\nnew line\rreturn \\\\server\\share"},
        {L"Zentavor.Document\\shell\\open\\command", L"", REG_SZ, L"\"C:\\Zen\\zen.exe\" \"%1\""},
        {L"Zentavor.Values", L"", REG_SZ, longPath},  // the "*" pattern's default value
        {L"Zentavor.Values", L"", REG_SZ, longPath},  // and Zentavor.Values' "*"
        {L"Zentavor.Values", L"Awkward", REG_SZ, awkward},
        {L"Zentavor.Values", L"Binary", REG_BINARY, L""},
        {L"Zentavor.Values", L"Embedded", REG_SZ, L"C:\\before.dll"},
        {L"Zentavor.Values", L"Empty", REG_SZ, L""},
        {L"Zentavor.Values", L"Multi", REG_MULTI_SZ, L""},
        {L"Zentavor.Values", L"Number", REG_DWORD, L""},
        {L"Zentavor.Values", L"Odd", REG_SZ, L"ab"},
        {L"Zentavor.Values", L"Unended", REG_EXPAND_SZ, L"%a%"},
        {L"Zentavor.Values", L"Wide", REG_QWORD, L""},
        {L"Zentavor.Values", L"name \"quoted\" \\ [and] " + Persian, REG_SZ, L"v"},
    };
    // Scanned returns its reports sorted, so the order in which the table above is written does
    // not matter.
    std::vector<Report> sorted = expected;
    std::sort(sorted.begin(), sorted.end());
    // The tree holds no links, so the reports must be the same with links refused and with links
    // followed.
    EXPECT_EQ(sorted, ScannedBothWays(k, ClassesPatterns, true));
    EXPECT_EQ(sorted, ScannedBothWays(k, ClassesPatterns, false));
}

// A registry link below the scanned key, made as a user could make one in a hive of their own.
class PlantedLink {
public:
    // A link's target is a kernel path, not a path below an HKEY root, so it is asked of the open
    // target key. EXPECT is used because ASSERT cannot return from a constructor.
    PlantedLink(HKEY parent, const std::wstring& name, HKEY target) {
        const std::wstring targetName = KernelKeyName(target);
        EXPECT_FALSE(targetName.empty());
        EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExW(parent, name.c_str(), 0, nullptr, REG_OPTION_CREATE_LINK,
                                                 KEY_ALL_ACCESS | KEY_CREATE_LINK, nullptr, link_.put(), nullptr));
        // The target is stored without a closing NUL, unlike ordinary text: the length alone ends
        // it.
        EXPECT_EQ(ERROR_SUCCESS, RegSetValueExW(link_.get(), L"SymbolicLinkValue", 0, REG_LINK,
                                                reinterpret_cast<const BYTE*>(targetName.data()),
                                                static_cast<DWORD>(targetName.size() * sizeof(wchar_t))));
    }
    // The link itself goes, not what it leads to.
    ~PlantedLink() {
        using NtDeleteKeyCall = LONG(NTAPI*)(HANDLE);
        // Deleting through the handle acts on the link key it was opened on, with no name to be
        // resolved through the link. The member closes its handle only after this body has run.
        if (const auto deleteKey = LoadedFunction<NtDeleteKeyCall>(L"ntdll.dll", "NtDeleteKey")) deleteKey(link_.get());
    }

private:
    UniqueHkey link_;
};

TEST(RegistryScan, ALinkIsNotEnteredWithoutLinksAndFollowedOtherwise) {
    TestRegistryKey target(HKEY_CURRENT_USER, L"Software\\ZentavorScanTarget");
    SetText(target.Get(), L"DefaultIcon", L"", L"C:\\Elsewhere\\x.ico");
    SetText(target.Get(), L"shell\\open\\command", L"", L"C:\\Elsewhere\\x.exe");
    TestRegistryKey root(HKEY_CURRENT_USER, L"Software\\ZentavorScanTest");
    SetText(root.Get(), L"Zentavor.Document\\DefaultIcon", L"", L"C:\\Zen\\doc.ico");
    // Declared last, so the link is deleted before the keys it lies in and leads to are cleaned
    // up.
    PlantedLink link(root.Get(), L"Zentavor.Linked", target.Get());
    const std::vector<KeyPattern> patterns = {
        {L"*", {}, {{L"DefaultIcon", {L""}}, {L"shell", {}, {{L"*", {}, {{L"command", {L""}}}}}}}},
        {L"Zentavor.Linked", {L"*"}},  // the link's own values: SymbolicLinkValue when not followed
    };
    const Report own = {L"Zentavor.Document\\DefaultIcon", L"", REG_SZ, L"C:\\Zen\\doc.ico"};
    // Neither "*" nor the link's own name in a pattern may lead into it.
    EXPECT_EQ(std::vector<Report>{own}, ScannedBothWays(root.Get(), patterns, true));
    // Already in sorted order. The paths carry the link's name, not the target's, and
    // SymbolicLinkValue does not appear.
    const std::vector<Report> followed = {
        own,
        {L"Zentavor.Linked\\DefaultIcon", L"", REG_SZ, L"C:\\Elsewhere\\x.ico"},
        {L"Zentavor.Linked\\shell\\open\\command", L"", REG_SZ, L"C:\\Elsewhere\\x.exe"},
    };
    EXPECT_EQ(followed, ScannedBothWays(root.Get(), patterns, false));
}

// A save that cannot be written (a folder that is not held) reads key by key: the same reports.
TEST(RegistryScan, AFailedSaveReadsKeyByKey) {
    TestRegistryKey root(HKEY_CURRENT_USER, L"Software\\ZentavorScanTest");
    SetText(root.Get(), L"Zentavor.Document\\DefaultIcon", L"", L"C:\\Zen\\doc.ico");
    TempDirectory scratch(L"zc-scan");
    // An empty item, not a null pointer: the scanner is told to save, but into a folder that
    // nothing can be made in.
    const OpenedItem none;
    RegistryScanner scanner(&none);
    const std::vector<KeyPattern> patterns = {{L"*", {}, {{L"DefaultIcon", {L""}}}}};
    EXPECT_EQ((std::vector<Report>{{L"Zentavor.Document\\DefaultIcon", L"", REG_SZ, L"C:\\Zen\\doc.ico"}}),
              Scanned(scanner, root.Get(), patterns, true, RegistryScanner::Way::KeyByKey));
    EXPECT_TRUE(FolderIsEmpty(scratch.Path()));
    // A null key is a failed scan, not a successful one without reports.
    EXPECT_FALSE(scanner.Scan(nullptr, patterns, true, [](const ScannedValue&) {}));
}

// The caller picks the view; below the key both ways read the key's own children, in either
// form (a 32-bit process is not redirected again below a key of the 64-bit view).
TEST(RegistryScan, BothWaysAgreeInEachRegistryView) {
    // The same path planted in both views with different texts, so a scan that strays into the
    // other view shows up as the wrong path.
    TestRegistryKey planted32(HKEY_LOCAL_MACHINE, L"Software\\ZentavorScanView", KEY_WOW64_32KEY);
    TestRegistryKey planted64(HKEY_LOCAL_MACHINE, L"Software\\ZentavorScanView", KEY_WOW64_64KEY);
    SetText(planted32.Get(), L"App Paths\\zen.exe", L"", L"C:\\Program Files (x86)\\Zen\\zen.exe");
    SetText(planted64.Get(), L"App Paths\\zen.exe", L"", L"C:\\Program Files\\Zen\\zen.exe");
    // Starts a level above the planted key, so the scanner itself has to descend from Software
    // through it in the caller's view.
    const std::vector<KeyPattern> planted = {{L"ZentavorScanView", {}, {{L"App Paths", {}, {{L"*", {L""}}}}}}};
    const struct {
        REGSAM view;
        const wchar_t* text;
    } views[] = {{KEY_WOW64_32KEY, L"C:\\Program Files (x86)\\Zen\\zen.exe"}, {KEY_WOW64_64KEY, L"C:\\Program Files\\Zen\\zen.exe"}};
    for (const auto& view : views) {
        UniqueHkey software, classes;
        ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software", 0, KEY_READ | view.view, software.put()));
        EXPECT_EQ((std::vector<Report>{{L"ZentavorScanView\\App Paths\\zen.exe", L"", REG_SZ, view.text}}),
                  ScannedBothWays(software.get(), planted, true));
        // The system's own classes: Wine keeps links in the 32-bit view's (AppId, TypeLib...).
        ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Classes", 0, KEY_READ | view.view, classes.put()));
        // What the system's classes hold is not known here, so the checks are that something is
        // found and, inside the helper, that both ways agree.
        EXPECT_FALSE(ScannedBothWays(classes.get(), ClassesPatterns, true).empty());
        ScannedBothWays(classes.get(), ClassesPatterns, false);
        // Type libraries lie four levels down, by identifier, version, language and platform, and
        // the path is the last level's default value. Links are followed here, so both ways must
        // resolve those on the way alike.
        const std::vector<KeyPattern> links = {{L"TypeLib", {}, {{L"*", {}, {{L"*", {}, {{L"*", {}, {{L"*", {L""}}}}}}}}}}};
        ScannedBothWays(classes.get(), links, false);
    }
}
// A volatile key is never written to a save: only the key-by-key way sees it.
TEST(RegistryScan, AVolatileKeyIsSeenOnlyKeyByKey) {
    // The second scan below must go by the saved text, which only Wine's saves allow.
    if (!UnderWine()) GTEST_SKIP() << "saves are binary hives here";
    TestRegistryKey root(HKEY_CURRENT_USER, L"Software\\ZentavorScanTest");
    UniqueHkey vanishing;
    // Made volatile before its value is set: SetText then opens the existing key, where it would
    // otherwise create an ordinary one that a save includes.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(root.Get(), L"Vanishing", 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS,
                                             nullptr, vanishing.put(), nullptr));
    SetText(root.Get(), L"Vanishing", L"", L"C:\\Zen\\gone.exe");
    const std::vector<KeyPattern> patterns = {{L"*", {L""}}};
    TempDirectory scratch(L"zc-scan");
    const OpenedItem held = HeldFolder(scratch.Path());
    RegistryScanner byKey(nullptr), bySave(&held);
    EXPECT_EQ((std::vector<Report>{{L"Vanishing", L"", REG_SZ, L"C:\\Zen\\gone.exe"}}),
              Scanned(byKey, root.Get(), patterns, true, RegistryScanner::Way::KeyByKey));
    // The way must still be SavedText: the key's absence from the save is no error and causes no
    // fallback.
    EXPECT_EQ(std::vector<Report>{}, Scanned(bySave, root.Get(), patterns, true, RegistryScanner::Way::SavedText));
}

// What the reader makes of files that are not quite Wine's: a binary hive is not text (the
// scanner then reads key by key for good), anything it does not understand fails the whole file.
TEST(RegistryScan, TheTextReaderRefusesWhatItDoesNotUnderstand) {
    // The doubled backslashes in the source put two into the file, which is how the text form
    // writes one.
    const std::string header = "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\User\\\\S-1\n\n#arch=win64\n\n";
    const struct {
        // The hive case gives its length explicitly, since its NUL bytes would otherwise end the
        // string after "regf".
        std::string file;
        SavedTextResult result;
        // How often the callback runs. In the malformed files the fault comes before any complete
        // value, so none is reported.
        size_t reports;
    } cases[] = {
        {header + "[Doc\\\\DefaultIcon] 1\n#time=1\n@=\"C:\\\\a.ico\"\n", SavedTextResult::Read, 1},
        {header + "[Doc\\\\DefaultIcon] 1\r\n@=hex(2):61,00,62,00,\\\r\n  00,00\r\n", SavedTextResult::Read, 1},
        {header + "[Other] 1\n\"x\"=whatever(9):1\n", SavedTextResult::Read, 0},  // a key no pattern names is not looked into
        {std::string("regf\0\0\0\x01", 8), SavedTextResult::NotText, 0},
        {"WINE REGISTRY Version 3\n", SavedTextResult::NotText, 0},
        {"", SavedTextResult::NotText, 0},
        {header + "[Doc\\\\DefaultIcon] 1\n@=whatever(9):1\n", SavedTextResult::Malformed, 0},
        {header + "[Doc\\\\DefaultIcon] 1\n@=\"unclosed\n", SavedTextResult::Malformed, 0},
        {header + "[Doc\\\\DefaultIcon] 1\n@=hex(1):6\n", SavedTextResult::Malformed, 0},
        {header + "[Doc\\\\DefaultIcon] 1\n@=\"\\x\"\n", SavedTextResult::Malformed, 0},  // a \x escape with no digit
        {header + "[Doc\\\\DefaultIcon\n", SavedTextResult::Malformed, 0},
        {header + "something else\n", SavedTextResult::Malformed, 0},
        {header + "[Doc\\\\DefaultIcon] 1\n@=hex:00,\\\n", SavedTextResult::Malformed, 0},  // the file ends inside a value
    };
    const std::vector<KeyPattern> patterns = {{L"*", {}, {{L"DefaultIcon", {L""}}}}};
    TempDirectory folder(L"zc-scan");
    for (const auto& c : cases) {
        WriteFileBytes(folder / L"save.txt", c.file);
        // Opened without sharing, so it must be closed before the next round writes the same name;
        // the loop's scope sees to that.
        UniqueFile file(CreateFileW((folder / L"save.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(file);
        size_t reports = 0;
        std::vector<SavedLink> links;
        EXPECT_EQ(c.result, ReadWineRegistryText(file.get(), patterns, true, [&reports](const ScannedValue&) { ++reports; }, links))
            << c.file;
        EXPECT_EQ(c.reports, reports) << c.file;
    }
}
}  // namespace
