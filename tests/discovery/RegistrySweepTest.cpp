/*
 * Runs the registry sweep against real keys and a temporary folder, then checks what it reports,
 * collects and deletes. Planted uninstall entries and a maker key carry folder paths, which the
 * sweep turns into FolderTargets and ProductFolderNames; an FList.txt inside such a folder adds
 * the paths it lists. Branded Run values are deleted without adding a target. RecordingHost keeps
 * the output, and its exact order is part of the expectations. A further group tests the access
 * helpers alone, and the last tests cover recovery records and registry links. The tests write to
 * HKEY_LOCAL_MACHINE, so they need the rights for that.
 */
#include "discovery/RegistryAccess.h"
#include "platform/RegistryNames.h"
#include "platform/Unique.h"
#include "platform/Wow64.h"
#include "run/CleanupRun.h"
#include "run/Phases.h"
#include "run/RecoveryRecord.h"
#include "run/RegistryKeeping.h"
#include "run/RunError.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <list>
#include <optional>

using Lines = std::vector<std::wstring>;

namespace {
const std::wstring UninstallKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const std::wstring MakerKey = L"Software\\Omra Pelstanik";
const std::wstring RunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// These two lines enclose the registry part. Lines about an earlier run's record come before
// Begin, and a sweep that ends in an error does not reach End.
const std::wstring Begin = L"Scanning system registry...";
const std::wstring End = L"System registry scan completed.";

// Both results are ignored, so a missing key is no error and the fixture can call this before and
// after a test. No view flag is passed, so it reaches the process's own registry view alone.
void RemoveKey(HKEY root, const std::wstring& subKey) {
    RegDeleteTreeW(root, subKey.c_str());
    RegDeleteKeyW(root, subKey.c_str());
}

// One value in a shared Run key, removed again at the end (the key itself stays).
class PlantedRunValue {
public:
    // The view flag is combined with the access rights when the key is opened; 0 means the
    // process's default view. Exists and the destructor use the same handle, so they act in that
    // view without naming it again.
    PlantedRunValue(HKEY root, std::wstring name, const std::wstring& data, REGSAM view = 0) : name_(std::move(name)) {
        EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExW(root, RunKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr,
                                                 key_.put(), nullptr));
        // The size is in bytes and takes in the closing zero: L"x" is two units, so 4 bytes.
        RegSetValueExW(key_.get(), name_.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                       static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    }
    // The sweep may have deleted the value already; the call then fails and the result is ignored.
    ~PlantedRunValue() { RegDeleteValueW(key_.get(), name_.c_str()); }
    // A copy would delete the value at its own end while the first object still counts on it.
    PlantedRunValue(const PlantedRunValue&) = delete;
    PlantedRunValue& operator=(const PlantedRunValue&) = delete;
    bool Exists() const {
        return RegQueryValueExW(key_.get(), name_.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    }

private:
    std::wstring name_;
    UniqueHkey key_;
};

// Expected texts pass through the program's own sorted list, so the tests follow its ordering
// instead of laying down one of their own.
Lines Sorted(const Lines& texts) {
    TextList list(TextList::Kind::Sorted);
    for (const auto& text : texts) list.Add(text);
    return list.Items();
}

class RegistrySweepTest : public ::testing::Test {
protected:
    RegistrySweepTest() {
        // A run that was broken off can leave the key behind, and the tests that expect no maker
        // key would then fail.
        RemoveKey(HKEY_LOCAL_MACHINE, MakerKey);
        MakeFolders(dir / L"Dict");
        MakeFolders(dir / L"Shared");
        MakeFolders(dir / L"Apps\\Lex");
        WriteFileBytes(dir / L"Dict\\words.dat", "w");
        // FList.txt holds one path to a line behind a letter, F for a file and D for a folder.
        // This one makes words.dat a file target and Shared a folder target. The slash binds
        // tighter than the plus, so each path is joined before its letter is put in front.
        WriteFileBytes(dir / L"Dict\\FList.txt", Ansi(L"F" + dir / L"Dict\\words.dat" + L"\r\nD" + dir / L"Shared"));
        WriteFileBytes(dir / L"Apps\\Lex\\lex.dat", "l");
        // This list ends in a line break and the one above does not, so both endings are tried.
        WriteFileBytes(dir / L"Apps\\Lex\\FList.txt", Ansi(L"F" + dir / L"Apps\\Lex\\lex.dat\r\n"));
    }
    ~RegistrySweepTest() override { RemoveKey(HKEY_LOCAL_MACHINE, MakerKey); }

    static std::string Ansi(const std::wstring& text) {  // the temporary folder's path is ASCII
        return std::string(text.begin(), text.end());
    }
    // The returned reference stays valid while more entries are added, because a list does not
    // move its elements. The entry lives until the fixture ends or the list is cleared. A name may
    // hold backslashes, which plants a key further down.
    TestRegistryKey& Entry(const std::wstring& name) {
        return entries.emplace_back(HKEY_LOCAL_MACHINE, UninstallKey + L"\\" + name);
    }
    static bool EntryExists(const std::wstring& name) { return KeyExists(HKEY_LOCAL_MACHINE, UninstallKey + L"\\" + name); }

    // Declared before the entries, so it is destroyed after them.
    TempDirectory dir{L"zc-registry"};
    std::list<TestRegistryKey> entries;
};

// Every kind of uninstall entry, a maker key, and auto-start values in both hives.
class PlantedProducts : public RegistrySweepTest {
protected:
    void SetUp() override {
        // The path is quoted and followed by a switch; the folder has to come from between the
        // quotes.
        Entry(L"Zentavor English 7").SetString(L"UninstallString", L"\"" + dir / L"Dict\\unins000.exe" + L"\" /SILENT");
        // The Windows call for deleting a single key refuses one that has subkeys, so this entry
        // goes only if the deletion works through the whole tree, two levels down and across to
        // Later.
        Entry(L"Zentavor English 7\\Components\\Deeper").SetString(L"Size", L"12");
        Entry(L"Zentavor English 7\\Later").SetString(L"", L"x");
        // The brand counts anywhere in the key's name and in any case. Without an uninstall string
        // the entry is still found and deleted.
        Entry(L"my zENTAVOR-fa 3").SetString(L"DisplayName", L"no uninstall string");
        // This command names no folder, so it adds no path and gives no skip line.
        Entry(L"ZentavorMsi").SetString(L"UninstallString", L"MsiExec.exe /X{5B1C2D3E-0000-1111-2222-333344445555}");
        // The argument holds backslashes too. Cutting at the last one in the whole string would
        // give C:\Logs as part of the folder; the right answer is Args, which is listed although
        // it does not exist on disk.
        Entry(L"zentavor-args").SetString(L"UninstallString", dir / L"Args\\unins.exe /LOG=C:\\Logs\\u.txt");
        // The folder is kept as spelled, Dict\.., and its last part does not become a product
        // name.
        Entry(L"Zentavor Dots").SetString(L"UninstallString", dir / L"Dict\\..\\unins.exe");
        // The escape is U+043E, the Cyrillic letter that looks like a Latin o. The name is
        // therefore not the brand, and the entry must stay.
        Entry(L"Zentav\x043Er Look-alike").SetString(L"UninstallString", dir / L"Dict\\unins000.exe");
        // Sharing a folder with the product is not enough; without the brand in its name the entry
        // stays.
        Entry(L"ZC Other Product").SetString(L"UninstallString", dir / L"Dict\\unins000.exe");

        maker.emplace(HKEY_LOCAL_MACHINE, MakerKey);
        // A maker value is reported by its name, so the default value's line begins with a blank.
        // Its folder is the one the first entry named, and it must not be listed twice.
        maker->SetString(L"", dir / L"Dict\\");
        // Planted in name order, so creation order and the registry's order agree.
        maker->SetString(L"Blank", L"  ");
        maker->SetString(L"Lex", dir / L"Apps\\Lex");  // no final backslash: still the folder itself
        // The subkey goes with the maker key in a normal run, but its values give no lines.
        makerSub.emplace(HKEY_LOCAL_MACHINE, MakerKey + L"\\Settings");
        makerSub->SetString(L"Theme", L"dark");

        // The name decides, not the data: a branded name goes even with meaningless data, and an
        // unbranded one stays even when it starts a program from the product's folder. The
        // expectations in the normal run rely on this order of planting.
        runValues.emplace_back(HKEY_LOCAL_MACHINE, L"ZentavorTray", L"anything");
        runValues.emplace_back(HKEY_LOCAL_MACHINE, L"zc dictionary helper", dir / L"Dict\\dict.exe");
        runValues.emplace_back(HKEY_CURRENT_USER, L"Start zENTAVOR", L"anything");
        runValues.emplace_back(HKEY_CURRENT_USER, L"zc other", dir / L"Dict\\dict.exe");
    }

    // Serves both modes, which must report and collect the same. The uninstall entries come in
    // name order with case ignored, a space sorting before a hyphen. The maker values follow in
    // the order they were planted. Deleted Run values give no line.
    void ExpectFound(const RunContext& run, const RecordingHost& host) {
        const Lines lines{
            Begin,
            L"my zENTAVOR-fa 3 found.",
            L"Zentavor Dots found.",
            L"Zentavor English 7 found.",
            L"zentavor-args found.",
            L"ZentavorMsi found.",
            L" found. (Global)",
            L"Blank found. (Global)",
            L"Lex found. (Global)",
            End,
        };
        EXPECT_EQ(lines, host.lines);
        // Entries without a folder leave a blank entry, which later phases pass over.
        EXPECT_EQ(Sorted({L"", dir / L"Dict", dir / L"Shared", dir / L"Args", dir / L"Dict\\..", dir / L"Apps\\Lex"}),
                  run.FolderTargets.Items());
        // Neither the blank folder nor Dict\.. gives a name; a ".." here would later match by
        // name.
        EXPECT_EQ(Sorted({L"Dict", L"Args", L"Lex"}), run.ProductFolderNames.Items());
        // These come from the lists in Dict and Apps\Lex; Args has none.
        EXPECT_EQ(Sorted({dir / L"Dict\\words.dat", dir / L"Apps\\Lex\\lex.dat"}), run.FileTargets.Items());
    }

    // Filled in SetUp. Members are destroyed in reverse order, so the subkey's object goes before
    // its parent's.
    std::optional<TestRegistryKey> maker, makerSub;
    // PlantedRunValue can be neither copied nor moved, so it needs a container that builds its
    // elements in place.
    std::list<PlantedRunValue> runValues;
};
}  // namespace

TEST_F(PlantedProducts, ANormalRunFindsAndDeletesExactlyTheBrandsTraces) {
    RecordingHost host;
    RunContext run(host, false);
    SweepRegistry(run);
    ExpectFound(run, host);

    for (const wchar_t* name : {L"Zentavor English 7", L"my zENTAVOR-fa 3", L"ZentavorMsi", L"zentavor-args",
                                L"Zentavor Dots"})
        EXPECT_FALSE(EntryExists(name)) << name;
    EXPECT_TRUE(EntryExists(L"Zentav\x043Er Look-alike"));
    EXPECT_TRUE(EntryExists(L"ZC Other Product"));
    // The last entry planted is ZC Other Product.
    EXPECT_EQ(dir / L"Dict\\unins000.exe",
              ReadTextValue(entries.back().Get(), L"UninstallString"));  // others keep their values
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, MakerKey));

    // In planting order: the two branded values are gone and the two others remain. The number in
    // a failure message counts from one.
    const bool expected[] = {false, true, false, true};
    int i = 0;
    for (const auto& value : runValues) EXPECT_EQ(expected[i++], value.Exists()) << "run value " << i;
}

TEST_F(PlantedProducts, DebugModeFindsTheSameAndChangesNothing) {
    RecordingHost host;
    RunContext run(host, true);
    SweepRegistry(run);
    ExpectFound(run, host);

    // The first two names are the deepest keys of the entry, which a tree deletion would take
    // first.
    for (const wchar_t* name : {L"Zentavor English 7\\Components\\Deeper", L"Zentavor English 7\\Later",
                                L"my zENTAVOR-fa 3", L"ZentavorMsi", L"zentavor-args", L"Zentavor Dots"})
        EXPECT_TRUE(EntryExists(name)) << name;
    EXPECT_TRUE(maker->HasValue(L"Lex"));
    EXPECT_TRUE(makerSub->HasValue(L"Theme"));
    for (const auto& value : runValues) EXPECT_TRUE(value.Exists());
}

// The exact output and the empty results hold on a machine that has no branded uninstall entries
// of its own.
TEST_F(RegistrySweepTest, NothingPlantedGivesTheTwoLinesAndCreatesNoKey) {
    RecordingHost host;
    RunContext run(host, false);
    SweepRegistry(run);
    EXPECT_EQ((Lines{Begin, End}), host.lines);
    // Looking for a key must not make it, as opening it with a create call would.
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, MakerKey));
    EXPECT_EQ(0, run.FolderTargets.Count() + run.FileTargets.Count() + run.ProductFolderNames.Count());
}

TEST_F(RegistrySweepTest, AMakerKeyWithoutValuesIsDeletedWithoutALine) {
    // This handle stays open during the sweep; Windows lets a key be deleted under an open handle.
    TestRegistryKey maker(HKEY_LOCAL_MACHINE, MakerKey);
    RecordingHost host;
    RunContext run(host, false);
    SweepRegistry(run);
    EXPECT_EQ((Lines{Begin, End}), host.lines);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, MakerKey));
}

// One path loses its file name and the other its final backslash, and both come to the same
// folder. Each source still gets its own line, while the folder, its name and its listed paths are
// stored once.
TEST_F(RegistrySweepTest, TheSameProductTwiceIsListedOnce) {
    Entry(L"Zentavor English 7").SetString(L"UninstallString", dir / L"Dict\\unins000.exe");
    TestRegistryKey maker(HKEY_LOCAL_MACHINE, MakerKey);
    maker.SetString(L"EN7", dir / L"Dict\\");
    RecordingHost host;
    RunContext run(host, false);
    SweepRegistry(run);
    EXPECT_EQ((Lines{Begin, L"Zentavor English 7 found.", L"EN7 found. (Global)", End}), host.lines);
    EXPECT_EQ(Sorted({dir / L"Dict", dir / L"Shared"}), run.FolderTargets.Items());
    EXPECT_EQ((Lines{L"Dict"}), run.ProductFolderNames.Items());
    EXPECT_EQ((Lines{dir / L"Dict\\words.dat"}), run.FileTargets.Items());
}

// Folders that name no local folder by themselves are passed over with a line, in both modes:
// relative ones would be taken in whatever folder the tool started in, a network path is another machine.
TEST_F(RegistrySweepTest, FoldersThatAreNotLocalAndAbsoluteArePassedOver) {
    // A manifest the relative folder would reach from the current folder: it must not be read.
    MakeFolders(dir / L"Zentavor");
    // The current folder is set to the temporary one below, so the relative path Zentavor would
    // lead here. Reading this list would show up as words.dat among the file targets.
    WriteFileBytes(dir / L"Zentavor\\FList.txt", Ansi(L"F" + dir / L"Dict\\words.dat"));
    const std::wstring drive = dir.Path().substr(0, 2);
    Entry(L"Zentavor A").SetString(L"UninstallString", L"Zentavor\\unins.exe");
    Entry(L"Zentavor B").SetString(L"UninstallString", L"\\Dict\\unins.exe");
    // A drive letter without a backslash after it, such as C:Dict, means the current folder of
    // that drive, so it is not absolute.
    Entry(L"Zentavor C").SetString(L"UninstallString", drive + L"Dict\\unins.exe");
    // Cutting off the file name leaves the bare drive, such as C:, which is relative as well.
    Entry(L"Zentavor D").SetString(L"UninstallString", drive + L"unins000.exe");
    Entry(L"Zentavor E").SetString(L"UninstallString", L"\\\\server\\share\\Dict\\unins.exe");
    // A network path is passed over by its form, even when it names this machine.
    Entry(L"Zentavor F").SetString(L"UninstallString", L"\\\\localhost\\C$\\Dict\\unins.exe");
    TestRegistryKey maker(HKEY_LOCAL_MACHINE, MakerKey);
    // This is the folder of Zentavor A again, which has had its skip line, so just the found line
    // follows. \Zentavor is spelled differently and gets a skip line of its own.
    maker.SetString(L"Relative", L"Zentavor\\");
    maker.SetString(L"Rooted", L"\\Zentavor\\");  // the same folder once more: one line for it
    // Maker values are taken as whole folders, so nothing is cut off here, and the path is passed
    // over because it starts relative to the drive.
    maker.SetString(L"Same", drive + L"unins000.exe\\..");
    // Debug mode goes first, because the normal run deletes the entries. The second round expects
    // the skip lines anew, so they are held back within one run and not across runs.
    for (bool debug : {true, false}) {
        wchar_t previous[MAX_PATH];
        GetCurrentDirectoryW(MAX_PATH, previous);
        ASSERT_TRUE(SetCurrentDirectoryW(dir.Path().c_str()));
        RecordingHost host;
        RunContext run(host, debug);
        SweepRegistry(run);
        // The current folder belongs to the whole process, and Windows will not remove a folder
        // that is in use as one. It is put back before the checks.
        SetCurrentDirectoryW(previous);
        const std::wstring skipped = L"Protected folder skipped: ";
        const Lines lines{
            Begin,
            skipped + L"Zentavor",
            L"Zentavor A found.",
            skipped + L"\\Dict",
            L"Zentavor B found.",
            skipped + drive + L"Dict",
            L"Zentavor C found.",
            skipped + drive,
            L"Zentavor D found.",
            skipped + L"\\\\server\\share\\Dict",
            L"Zentavor E found.",
            skipped + L"\\\\localhost\\C$\\Dict",
            L"Zentavor F found.",
            L"Relative found. (Global)",
            skipped + L"\\Zentavor",
            L"Rooted found. (Global)",
            skipped + drive + L"unins000.exe\\..",
            L"Same found. (Global)",
            End,
        };
        EXPECT_EQ(lines, host.lines) << "debug " << debug;
        EXPECT_EQ(0, run.FolderTargets.Count() + run.FileTargets.Count() + run.ProductFolderNames.Count());
        // Passing over the folder does not spare the entry: a normal run still deletes it.
        for (const wchar_t* name : {L"Zentavor A", L"Zentavor D", L"Zentavor F"}) EXPECT_EQ(debug, EntryExists(name));
    }
}

// The order of the sweep shows in what an error leaves behind. Uninstall entries are handled and
// deleted first, then the maker values are read one by one, and the Run values come last. A bad
// maker value therefore leaves the uninstall entry gone, the maker key standing and the Run value
// untouched.
TEST_F(RegistrySweepTest, AValueOfAnotherTypeEndsTheRunWhereItStands) {
    // Values are planted in name order, so creation order and the registry's order agree.
    const struct {
        const wchar_t* name;
        DWORD type;
        std::string data;
    } cases[] = {
        {L"", REG_DWORD, std::string("\x07\0\0\0", 4)},  // the default value comes first
        {L"Version", REG_DWORD, std::string("\x07\0\0\0", 4)},
        {L"Paths", REG_MULTI_SZ, std::string("C\0:\0\\\0\0\0\0\0", 10)},
        {L"Blob", REG_BINARY, std::string("\x01", 1)},
    };
    for (const auto& c : cases) {
        const bool defaultValue = c.name[0] == L'\0';
        // Planted again in each round, because the sweep deletes it before it meets the bad value.
        Entry(L"Zentavor English 7").SetString(L"UninstallString", dir / L"Dict\\unins000.exe");
        TestRegistryKey maker(HKEY_LOCAL_MACHINE, MakerKey);
        const auto plantBad = [&] {
            RegSetValueExW(maker.Get(), c.name, 0, c.type, reinterpret_cast<const BYTE*>(c.data.data()),
                           static_cast<DWORD>(c.data.size()));
        };
        // The default value goes in before A First and the other bad values after it. The error
        // thus comes before the first maker line in one case and after it in the rest.
        if (defaultValue) plantBad();
        maker.SetString(L"A First", dir / L"Apps\\Lex\\");
        if (!defaultValue) plantBad();
        maker.SetString(L"Z Later", dir / L"Later\\");
        // A branded Run value that would be deleted if the sweep went on past the error.
        PlantedRunValue tray(HKEY_LOCAL_MACHINE, L"ZentavorTray", L"x");
        RecordingHost host;
        RunContext run(host, false);
        try {
            SweepRegistry(run);
            ADD_FAILURE() << "no error for " << c.name;
        } catch (const RunError& error) {
            // The default value has no name, so its message ends in two quotes with nothing
            // between them.
            EXPECT_EQ(std::wstring(L"Invalid data type for '") + c.name + L"'", error.Message());
        }
        // End is left out, because the error comes before it.
        Lines lines{Begin, L"Zentavor English 7 found."};
        if (!defaultValue) lines.push_back(L"A First found. (Global)");
        EXPECT_EQ(lines, host.lines) << c.name;
        EXPECT_FALSE(EntryExists(L"Zentavor English 7"));  // deleted before the error stays deleted
        EXPECT_TRUE(maker.HasValue(L"Z Later"));
        EXPECT_TRUE(tray.Exists());
        // An index of -1 means not found: Z Later was not read, so its folder gave no name.
        EXPECT_EQ(-1, run.ProductFolderNames.IndexOf(L"Later"));
        // Drops this round's entry before the next round plants it again.
        entries.clear();
    }
}

// The uninstall string is read before the entry is reported or deleted. A bad type therefore
// leaves no found line, and the entry stays.
TEST_F(RegistrySweepTest, AnUninstallStringOfAnotherTypeEndsTheRun) {
    Entry(L"Zentavor English 7").SetDword(L"UninstallString", 1);
    RecordingHost host;
    RunContext run(host, false);
    try {
        SweepRegistry(run);
        ADD_FAILURE() << "no error";
    } catch (const RunError& error) {
        EXPECT_EQ(L"Invalid data type for 'UninstallString'", error.Message());
    }
    EXPECT_EQ((Lines{Begin}), host.lines);
    EXPECT_TRUE(EntryExists(L"Zentavor English 7"));
}

// A product of the other width leaves its traces in the registry view this process does not
// see by default; they are the product's all the same. An entry in both views is two entries.
TEST_F(RegistrySweepTest, TheOtherRegistryViewIsSweptToo) {
    if (!HasTwoRegistryViews()) GTEST_SKIP() << "this system has one registry view";
    const REGSAM other = OtherRegistryView();
    const HKEY lm = HKEY_LOCAL_MACHINE;
    Entry(L"Zentavor Both").SetString(L"UninstallString", dir / L"Dict\\unins000.exe");
    // The same name in the other view is a separate key. Each of the two gives a line and has to
    // be deleted in its own view, while their common folder is listed once.
    TestRegistryKey bothOther(lm, UninstallKey + L"\\Zentavor Both", other);
    bothOther.SetString(L"UninstallString", dir / L"Dict\\unins000.exe");
    TestRegistryKey otherOnly(lm, UninstallKey + L"\\Zentavor Other View", other);
    otherOnly.SetString(L"UninstallString", dir / L"Apps\\Lex\\unins.exe");
    // The view has to be carried down to the subkeys, or this one would keep its parent from being
    // deleted.
    TestRegistryKey otherOnlyDeeper(lm, UninstallKey + L"\\Zentavor Other View\\Parts", other);
    otherOnlyDeeper.SetString(L"Size", L"1");
    TestRegistryKey unrelated(lm, UninstallKey + L"\\ZC Other Product", other);
    unrelated.SetString(L"UninstallString", dir / L"Dict\\unins000.exe");
    TestRegistryKey maker(lm, MakerKey, other);
    maker.SetString(L"Other", dir / L"Dict\\");
    TestRegistryKey makerSub(lm, MakerKey + L"\\Settings", other);
    makerSub.SetString(L"Theme", L"dark");
    // The second value has no brand in its name and must outlast both rounds.
    PlantedRunValue tray(lm, L"ZentavorTray", L"x", other), agent(lm, L"zc agent", L"x", other);

    // Each kind in the process's own view first, then in the other.
    const Lines lines{Begin, L"Zentavor Both found.", L"Zentavor Both found.", L"Zentavor Other View found.",
                      L"Other found. (Global)", End};
    // Debug mode comes first, because the normal run takes the keys away. What should exist
    // afterwards equals the debug flag, apart from the unbranded entry and value, which stay in
    // both modes.
    for (bool debug : {true, false}) {
        RecordingHost host;
        RunContext run(host, debug);
        SweepRegistry(run);
        EXPECT_EQ(lines, host.lines) << "debug " << debug;
        EXPECT_EQ(Sorted({dir / L"Dict", dir / L"Shared", dir / L"Apps\\Lex"}), run.FolderTargets.Items());
        EXPECT_EQ(Sorted({dir / L"Dict\\words.dat", dir / L"Apps\\Lex\\lex.dat"}), run.FileTargets.Items());
        EXPECT_EQ(debug, EntryExists(L"Zentavor Both"));
        for (const wchar_t* entry : {L"Zentavor Both", L"Zentavor Other View"})
            EXPECT_EQ(debug, KeyExists(lm, UninstallKey + L"\\" + entry, other)) << entry << ", debug " << debug;
        EXPECT_EQ(debug, KeyExists(lm, MakerKey, other));
        EXPECT_EQ(debug, tray.Exists());
        EXPECT_TRUE(KeyExists(lm, UninstallKey + L"\\ZC Other Product", other));
        EXPECT_TRUE(agent.Exists());
    }
}

// HKCU\Software is one key in both views, so its Run key is swept once; HKLM\Software is
// redirected, so a key there is two keys. Tried on the real registry.
TEST(RegistryAccess, ViewsToSweepTellSharedKeysFromRedirectedOnes) {
    const std::wstring scratch = L"Software\\ZentavorCleanupTest";
    if (!HasTwoRegistryViews()) {
        // With a single view the list holds one 0, which adds no view flag when a key is opened.
        EXPECT_EQ(std::vector<REGSAM>{0}, ViewsToSweep(HKEY_LOCAL_MACHINE, UninstallKey));
        return;
    }
    const REGSAM own = OwnRegistryView(), other = OtherRegistryView();
    PlantedRunValue probe(HKEY_CURRENT_USER, L"zc view probe", L"x");  // the key exists
    EXPECT_EQ(std::vector<REGSAM>{own}, ViewsToSweep(HKEY_CURRENT_USER, RunKey));
    {
        // Both keys exist at once in this block, so the two views can be compared directly. The
        // block ends before the case with a key in one view.
        TestRegistryKey inOwn(HKEY_LOCAL_MACHINE, scratch, own), inOther(HKEY_LOCAL_MACHINE, scratch, other);
        EXPECT_EQ((std::vector<REGSAM>{own, other}), ViewsToSweep(HKEY_LOCAL_MACHINE, scratch));
        EXPECT_FALSE(SameKey(inOwn.Get(), inOther.Get()));
        // Two handles opened separately still count as one key: the key is compared, not the
        // handle value.
        EXPECT_TRUE(SameKey(inOwn.Get(), OpenExistingKey(HKEY_LOCAL_MACHINE, scratch, own).get()));
        EXPECT_FALSE(SameKey(inOwn.Get(), OpenExistingKey(HKEY_LOCAL_MACHINE, L"Software", own).get()));
    }
    // In one view only, or in neither: both views are still looked at.
    TestRegistryKey inOther(HKEY_LOCAL_MACHINE, scratch, other);
    EXPECT_EQ((std::vector<REGSAM>{own, other}), ViewsToSweep(HKEY_LOCAL_MACHINE, scratch));
    // A key missing from both views cannot be shown to be shared, so neither view is dropped.
    EXPECT_EQ((std::vector<REGSAM>{own, other}), ViewsToSweep(HKEY_LOCAL_MACHINE, scratch + L"\\Missing"));
    EXPECT_TRUE(SameKey(OpenExistingKey(HKEY_CURRENT_USER, RunKey, own).get(),
                        OpenExistingKey(HKEY_CURRENT_USER, RunKey, other).get()));
    // Two failed opens do not count as the same key, in line with both views being swept when a
    // key is missing.
    EXPECT_FALSE(SameKey(nullptr, nullptr));
}

// The text ends at the first zero unit or at the end of the data, and %ProgramFiles% comes back
// unexpanded. Data of no length reads as empty text whatever its type, whereas the sweep tests
// show that filled data of a wrong type is an error.
TEST(RegistryAccess, ReadTextValue) {
    TestRegistryKey key(HKEY_CURRENT_USER, L"Software\\ZentavorCleanupTest");
    const struct {
        const wchar_t* name;
        DWORD type;
        std::wstring data;  // raw bytes as UTF-16 units
        const wchar_t* text;
    } cases[] = {
        {L"Plain", REG_SZ, std::wstring(L"C:\\Dict\\\0", 9), L"C:\\Dict\\"},
        {L"Unterminated", REG_SZ, L"C:\\Dict", L"C:\\Dict"},
        {L"Inner NUL", REG_SZ, std::wstring(L"C:\\A\0C:\\B\0", 10), L"C:\\A"},
        {L"Expand", REG_EXPAND_SZ, std::wstring(L"%ProgramFiles%\\Dict\0", 20), L"%ProgramFiles%\\Dict"},
        {L"Empty", REG_SZ, L"", L""},
        {L"Empty binary", REG_BINARY, L"", L""},
        {L"Empty DWORD-typed", REG_DWORD, L"", L""},
    };
    for (const auto& c : cases)
        RegSetValueExW(key.Get(), c.name, 0, c.type, reinterpret_cast<const BYTE*>(c.data.data()),
                       static_cast<DWORD>(c.data.size() * sizeof(wchar_t)));
    for (const auto& c : cases) EXPECT_EQ(c.text, ReadTextValue(key.Get(), c.name)) << c.name;
    EXPECT_EQ(L"", ReadTextValue(key.Get(), L"Missing"));
    // A null key reads as empty, just as a missing value does.
    EXPECT_EQ(L"", ReadTextValue(nullptr, L"Plain"));
}

TEST(RegistryAccess, ListsNamesAndDeletesATreeWithoutCreatingKeys) {
    const std::wstring root = L"Software\\ZentavorCleanupTest";
    TestRegistryKey key(HKEY_CURRENT_USER, root);
    key.SetString(L"b", L"1");
    key.SetString(L"", L"default");
    key.SetString(L"a", L"2");
    // Creating One\Two\Three also makes the keys above it. The later listing must show One and
    // Zwei alone, since it covers direct subkeys.
    for (const wchar_t* sub : {L"\\One\\Two\\Three", L"\\One\\Two2", L"\\Zwei"}) {
        HKEY made = nullptr;
        RegCreateKeyExW(HKEY_CURRENT_USER, (root + sub).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &made, nullptr);
        RegCloseKey(made);
    }

    TextList names;
    // The listing has to replace what the list held; if it added to it, this text would spoil the
    // comparison below.
    names.Add(L"left over");
    ListValueNames(key.Get(), names);
    // The registry promises no order for values, so both sides are sorted. The subkey names below
    // are compared as they come.
    EXPECT_EQ(Sorted({L"", L"a", L"b"}), Sorted(names.Items()));
    ListSubKeyNames(key.Get(), names);
    EXPECT_EQ((Lines{L"One", L"Zwei"}), names.Items());
    // A null key empties the list, so names from an earlier call cannot be taken for its own.
    ListSubKeyNames(nullptr, names);
    EXPECT_EQ(0, names.Count());

    EXPECT_FALSE(OpenExistingKey(HKEY_CURRENT_USER, root + L"\\Missing"));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, root + L"\\Missing"));

    // The tree is three levels deep and its top key is still open here.
    DeleteKeyTree(HKEY_CURRENT_USER, root);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, root));
    DeleteKeyTree(HKEY_CURRENT_USER, root);  // gone already: silently nothing
}

// A run that stopped halfway left what it had found. Its entries pass the sweep's own rules
// (absolute local folders, listed paths that exist), in a debug run too, which leaves the record.
TEST_F(RegistrySweepTest, AnEarlierRunsRecordIsTakenAsTheRegistryWouldBe) {
    const OpenedItem held = HeldFolder(dir.Path());
    const RecoveryRecord record(held, L"Recovery.txt");
    // The first list holds install folders and the second the paths that were listed in them.
    record.Save({{dir / L"Dict", L"Relative\\Dict", L"\\\\server\\share\\Dict"},
                 {dir / L"Apps\\Lex\\lex.dat", dir / L"Shared", L"lex.dat", dir / L"gone.dat", L"\\\\server\\s\\x.dat"}});
    for (bool debug : {false, true}) {
        RecordingHost host;
        RunContext run(host, debug);
        // The run holds a pointer to the record, which therefore has to outlive it.
        run.Recovery = &record;
        SweepRegistry(run);
        EXPECT_EQ((Lines{L"Resuming an earlier run.", L"Protected folder skipped: Relative\\Dict",
                         L"Protected folder skipped: \\\\server\\share\\Dict", Begin, End}),
                  host.lines);
        EXPECT_EQ(Sorted({dir / L"Dict", dir / L"Shared"}), run.FolderTargets.Items());
        EXPECT_EQ(Lines{dir / L"Apps\\Lex\\lex.dat"}, run.FileTargets.Items());
        EXPECT_EQ(Lines{L"Dict"}, run.ProductFolderNames.Items());
        // What it took stands in the run's findings, for the next record, which a debug run never writes.
        EXPECT_EQ((debug ? Lines{} : Lines{dir / L"Dict"}), run.Found.installFolders.Items());
        EXPECT_EQ((debug ? Lines{} : Lines{dir / L"Apps\\Lex\\lex.dat", dir / L"Shared"}), run.Found.listedPaths.Items());
        // The sweep by itself leaves the record in place in normal mode too, so the second round
        // can read it again.
        EXPECT_TRUE(PathExists(record.Path()));
    }
}

TEST_F(RegistrySweepTest, ADamagedOrForeignRecordIsReportedAndIgnored) {
    const OpenedItem held = HeldFolder(dir.Path());
    const RecoveryRecord record(held, L"Recovery.txt");
    // The file is refused as a whole; its line with C:\Dict gives no target either.
    WriteFileBytes(record.Path(), "[HKEY_LOCAL_MACHINE\\Software]\r\nIC:\\Dict\r\n");
    RecordingHost host;
    RunContext run(host, false);
    run.Recovery = &record;
    SweepRegistry(run);
    EXPECT_EQ((Lines{L"Recovery record ignored (damaged, or not written by this program): " + record.Path(), Begin, End}),
              host.lines);
    EXPECT_EQ(0, run.FolderTargets.Count());
    EXPECT_TRUE(run.Found.Empty());
}

// An uninstall entry that is a registry link to another key (whoever could make keys there
// made it): the run deletes the link alone and takes nothing from what it leads to, neither its
// keys nor the folder its "UninstallString" names.
TEST_F(RegistrySweepTest, AnUninstallEntryThatIsALinkIsDeletedAsALinkAndSteersNothing) {
    const std::wstring victimPath = L"Software\\ZentavorCleanupTests\\Victim";
    // This folder would become a target if the sweep read the uninstall string through the link.
    MakeFolders(dir / L"OtherApp");
    WriteFileBytes(dir / L"OtherApp\\app.exe", "other");
    {
        // The keys are held in an inner block, so their objects are gone before the parent key is
        // removed at the end.
        TestRegistryKey victim(HKEY_LOCAL_MACHINE, victimPath);
        victim.SetString(L"UninstallString", dir / L"OtherApp\\app.exe");
        TestRegistryKey inner(HKEY_LOCAL_MACHINE, victimPath + L"\\Inner");
        inner.SetString(L"Keep", L"me");
        UniqueHkey uninstall, link;
        ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, UninstallKey.c_str(), 0, KEY_ALL_ACCESS, uninstall.put()));
        // A registry link needs the kernel's own name for its target, not a path that starts at
        // HKEY_LOCAL_MACHINE.
        const std::wstring target = KernelKeyName(victim.Get());
        ASSERT_FALSE(target.empty());
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(uninstall.get(), L"Zentavor Linked", 0, nullptr, REG_OPTION_CREATE_LINK,
                                                 KEY_ALL_ACCESS | KEY_CREATE_LINK, nullptr, link.put(), nullptr));
        // The target is stored without a closing zero, so the size adds none, unlike the REG_SZ
        // value in PlantedRunValue.
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(link.get(), L"SymbolicLinkValue", 0, REG_LINK,
                                                reinterpret_cast<const BYTE*>(target.data()),
                                                static_cast<DWORD>(target.size() * sizeof(wchar_t))));
        link.reset();
        ASSERT_TRUE(IsRegistryLink(HKEY_LOCAL_MACHINE, UninstallKey + L"\\Zentavor Linked"));

        RecordingHost host;
        // The deletion phase runs as well, so a target wrongly taken through the link would cost
        // real files and the checks below would notice.
        const Phase phases[] = {SweepRegistry, ScanInstalledFiles, ExecuteDeletions};
        ASSERT_TRUE(CleanupRun(host, false, phases));
        EXPECT_TRUE(inner.HasValue(L"Keep"));
        EXPECT_TRUE(victim.HasValue(L"UninstallString"));
        EXPECT_TRUE(PathExists(dir / L"OtherApp\\app.exe"));
        // An ordinary open follows a link to its target, so the check asks for the link itself.
        EXPECT_FALSE(IsRegistryLink(HKEY_LOCAL_MACHINE, UninstallKey + L"\\Zentavor Linked"));
        EXPECT_NE(host.lines.end(), std::find(host.lines.begin(), host.lines.end(), L"Zentavor Linked found."));
        // The backup lies outside the temporary folder's care, so it is deleted by the name found
        // in the output, if there is one.
        if (const std::wstring backup = BackupNamedIn(host.lines); !backup.empty()) DeleteFileW(backup.c_str());
    }
    RemoveKey(HKEY_LOCAL_MACHINE, L"Software\\ZentavorCleanupTests");
}

// Somebody puts a link in place of an uninstall entry after the sweep judged it and before its
// backup: the backup is read through the handle the sweep judged, so nothing the link leads to
// is read into it, and the link goes alone.
namespace {
// Wraps the real keeper and calls the given function just before each item is passed on. That
// places the swap exactly between the sweep's judgement and the backup.
class SwappingKeeper : public RegistryKeeper {
public:
    SwappingKeeper(RunContext& run, std::function<void(const RegistryItem&)> swap)
        : real_(MakeRegistryKeeper(run)), swap_(std::move(swap)) {}
    Kept Keep(const RegistryItem& item) override {
        swap_(item);
        return real_->Keep(item);
    }
    std::wstring SavedTo() const override { return real_->SavedTo(); }

private:
    std::unique_ptr<RegistryKeeper> real_;
    std::function<void(const RegistryItem&)> swap_;
};
}  // namespace

TEST_F(RegistrySweepTest, AnEntrySwappedForALinkAfterItWasJudgedIsNotReadThrough) {
    const std::wstring victimPath = L"Software\\ZentavorCleanupTests\\Victim";
    const std::wstring entryKey = UninstallKey + L"\\Zentavor Swapped";
    {
        TestRegistryKey victim(HKEY_LOCAL_MACHINE, victimPath);
        victim.SetString(L"Secret", L"the victim's data");
        TestRegistryKey entry(HKEY_LOCAL_MACHINE, entryKey);
        entry.SetString(L"DisplayName", L"Zentavor Swapped");
        const std::wstring target = KernelKeyName(victim.Get());
        bool swapped = false;
        auto swap = [&](const RegistryItem& item) {
            // The keeper calls this for each item it gets; it acts once, and only on the planted
            // entry.
            if (swapped || item.subKey != entryKey) return;
            swapped = true;
            // The entry is deleted while the sweep still holds what it opened, and a link then
            // takes the same name. Opening the name again would lead to the victim.
            RemoveKey(HKEY_LOCAL_MACHINE, entryKey);
            UniqueHkey link;
            ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, entryKey.c_str(), 0, nullptr,
                                                     REG_OPTION_CREATE_LINK, KEY_ALL_ACCESS | KEY_CREATE_LINK, nullptr,
                                                     link.put(), nullptr));
            ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(link.get(), L"SymbolicLinkValue", 0, REG_LINK,
                                                    reinterpret_cast<const BYTE*>(target.data()),
                                                    static_cast<DWORD>(target.size() * sizeof(wchar_t))));
        };
        RecordingHost host;
        std::wstring backup;
        {
            // The run, its keeping and the keeper end with this block, before the backup is read
            // and deleted.
            RunContext run(host, false);
            RegistryKeeping keeping(run);  // the recovery record; the backup is the keeper's below
            SwappingKeeper keeper(run, swap);
            // Set after the keeping is made, so the sweep uses this keeper. The function it calls
            // refers to variables outside the block, which outlive it.
            run.Keeper = &keeper;
            SweepRegistry(run);
            // Has to be asked before the keeper goes; an empty text means there is no backup to
            // look into.
            backup = keeper.SavedTo();
        }
        // Without a swap the checks below would pass without proving anything.
        EXPECT_TRUE(swapped);
        EXPECT_TRUE(victim.HasValue(L"Secret"));
        EXPECT_FALSE(IsRegistryLink(HKEY_LOCAL_MACHINE, entryKey)) << "the link goes alone";
        if (!backup.empty()) {
            EXPECT_EQ(std::wstring::npos, Utf16FileText(backup).find(L"the victim's data"));
            DeleteFileW(backup.c_str());
        }
    }
    RemoveKey(HKEY_LOCAL_MACHINE, L"Software\\ZentavorCleanupTests");
}
