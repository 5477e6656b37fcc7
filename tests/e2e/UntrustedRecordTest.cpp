// Records a standard user can change do not steer what the program deletes: a manifest anyone
// may write, a manifest in a folder anyone may write to, and registry keys opened to Users. The
// real program runs unattended, dry and for real; what only such a record names stays, and the
// log and report say so once per record.
#include "SampleMachineFixture.h"
#include "platform/Unique.h"
#include "platform/Utf8.h"

#include <nlohmann/json.hpp>

#include <aclapi.h>
#include <sddl.h>

#include <functional>

using namespace sample_machine;

namespace {
const std::wstring Uninstall = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zentavor Steer";
const std::wstring Maker = L"Software\\Omra Pelstanik";
// Compared with the log character for character; the record's name follows directly, so the
// trailing space counts.
const std::wstring LeftLine = L"Left (non-administrators can change it): ";

// Under Wine a file's DACL becomes its Unix mode: Everyone's write here is mode 666 or 777.
void GrantEveryoneWrite(const std::wstring& path) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // Administrators and SYSTEM keep full access, so Everyone's entry is what sets this DACL
    // apart. A failed ASSERT returns from this helper alone; the calling test goes on.
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;FA;;;BA)(A;;FA;;;SY)(A;;0x1301ff;;;WD)",
                                                                     SDDL_REVISION_1, &descriptor, nullptr));
    // EXPECT rather than ASSERT, so that a failure still reaches the LocalFree below.
    EXPECT_TRUE(SetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, descriptor));
    LocalFree(descriptor);
}

// Kept by the wineserver while it runs, which is what the program then reads.
void OpenToUsers(HKEY key) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;KA;;;BA)(A;;KA;;;SY)(A;;KA;;;BU)",
                                                                     SDDL_REVISION_1, &descriptor, nullptr));
    EXPECT_EQ(ERROR_SUCCESS, RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor));
    LocalFree(descriptor);
}

// Counts matches that do not overlap, since each search resumes behind the last match: "aa" in
// "aaaa" gives 2. The line must not be empty, or the search would stop advancing and the loop
// would not end.
int Occurrences(const std::wstring& text, const std::wstring& line) {
    int count = 0;
    for (size_t at = text.find(line); at != std::wstring::npos; at = text.find(line, at + line.size())) ++count;
    return count;
}

// A product in C:\zc-steer\Dict, found through its uninstall entry, whose manifest also lists
// another vendor's program; and that vendor's folder beside it.
class UntrustedRecord : public testing::Test {
public:
    void SetUp() override {
        // What an interrupted earlier test left goes first. The maker key's tree is emptied before
        // the key is deleted, because RegDeleteKeyW refuses a key that has subkeys.
        RemoveTree(root);
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, Maker.c_str());
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, Maker.c_str());
        MakeFolders(product);
        MakeFolders(other);
        WriteFileBytes(product + L"\\words.dat", "words");
        WriteFileBytes(otherProgram, "another vendor's program");
        // Each manifest line is an F and a full path. The second line is the bait: a run that
        // believes the manifest deletes the other vendor's program.
        WriteFileBytes(manifest, Utf8(L"F" + product + L"\\words.dat\r\nF" + otherProgram + L"\r\n"));
        entry.SetString(L"UninstallString", product + L"\\unins000.exe");
        DeleteFileW(log.c_str());
    }
    void TearDown() override {
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, Maker.c_str());
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, Maker.c_str());
        RemoveTree(root);
        DeleteFileW(log.c_str());
        DeleteFileW(report.c_str());
        DeleteFileW(L"C:\\FileList.txt");
        DeleteFileW(L"C:\\DirList.txt");
        DeleteFileW(L"C:\\RegList.txt");
    }
    // Creates the key on first use and opens it afterwards, so cases that plant no maker value run
    // without one. The fixture's member owns the handle, and callers must not close it.
    // KEY_ALL_ACCESS includes the right to change the DACL, which OpenToUsers needs.
    HKEY MakerKey() {
        EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, Maker.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                                 nullptr, maker.put(), nullptr));
        return maker.get();
    }
    void SetMakerValue(const std::wstring& name, const std::wstring& folder) {
        const std::wstring data = folder + L"\\";
        // The size is in bytes and includes the terminating NUL: "C:\zc-steer\OtherVendor\" has 24
        // characters, so 50 bytes are written.
        RegSetValueExW(MakerKey(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                       static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    }

    struct Outcome {
        long exitCode;
        std::wstring log;
        nlohmann::json report;
    };
    Outcome Run(bool debug) {
        DeleteFileW(log.c_str());  // the log is appended to, run after run
        const WatchedRun run =
            RunWatchingForWindows(ProductPath(), std::wstring(debug ? L"/DEBUG " : L"") + L"/UNATTENDED /LOG=" + log +
                                                     L" /REPORT=" + report, RunTimeoutMs);
        // Parsing without exceptions turns a missing or broken report into a discarded value,
        // which the test checks before it reads any field.
        return {run.exitCode, Widen(ReadFileBytes(log)), nlohmann::json::parse(ReadFileBytes(report), nullptr, false)};
    }

    // Members are initialized in the order declared, so each path must stay below the ones it is
    // built from.
    const std::wstring root = L"C:\\zc-steer";
    const std::wstring product = root + L"\\Dict";
    const std::wstring manifest = product + L"\\FList.txt";
    const std::wstring other = root + L"\\OtherVendor";
    const std::wstring otherProgram = other + L"\\app.exe";
    const std::wstring log = L"C:\\zc-steer.log";
    const std::wstring report = L"C:\\zc-steer.json";
    TestRegistryKey entry{HKEY_LOCAL_MACHINE, Uninstall};
    UniqueHkey maker;
};

struct SteerCase {
    const char* what;
    // Runs after SetUp and before the first run. It reaches the fixture from outside the class,
    // which is why the members it uses are public.
    std::function<void(UntrustedRecord&)> plant;
    bool otherStays;           // the other vendor's file (or folder) outlives a real run
    std::wstring leftRecord;   // the record said to leave something, or empty
};

// Spelled out again because the cases are built before any fixture exists; it must match the
// fixture's manifest path. Both constants must also stay above Cases, which copies them during
// static initialization.
const std::wstring ManifestPath = L"C:\\zc-steer\\Dict\\FList.txt";
const std::wstring MakerValue = L"HKEY_LOCAL_MACHINE\\Software\\Omra Pelstanik, value \"Other\"";

// The cases with an opened manifest or maker folder value have counterparts without the opening,
// where the other vendor's file does go. Without these, a program that ignored such records
// altogether would pass.
const SteerCase Cases[] = {
    {"a manifest anyone may write", [](UntrustedRecord& t) { GrantEveryoneWrite(t.manifest); }, true, ManifestPath},
    {"the same manifest, readable only", [](UntrustedRecord&) {}, false, L""},
    {"a manifest in a folder anyone may write to", [](UntrustedRecord& t) { GrantEveryoneWrite(t.product); }, true,
     ManifestPath},
    {"a maker key opened to Users names another program's folder",
     [](UntrustedRecord& t) {
         // With the manifest emptied, the maker value is the one planted record that names the
         // other vendor's folder.
         WriteFileBytes(t.manifest, "");
         t.SetMakerValue(L"Other", t.other);
         OpenToUsers(t.MakerKey());
     },
     true, MakerValue},
    {"the same maker value under the default DACL",
     [](UntrustedRecord& t) {
         WriteFileBytes(t.manifest, "");
         t.SetMakerValue(L"Other", t.other);
     },
     false, L""},
    {"a maker key opened to Users holds a number (a standard user's value ends no run)",
     [](UntrustedRecord& t) {
         // A number names no folder, so no Left line is due although the key is open. The manifest
         // is untouched here, so the other vendor's program still goes.
         const DWORD number = 7;
         RegSetValueExW(t.MakerKey(), L"Count", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof(number));
         OpenToUsers(t.MakerKey());
     },
     false, L""},
    {"an uninstall entry opened to Users, its folder also named by a trusted maker value",
     [](UntrustedRecord& t) {
         // The opened entry alone would not do, but the maker value under its default DACL names
         // the same folder, so nothing is reported as left.
         OpenToUsers(t.entry.Get());
         t.SetMakerValue(L"Dict", t.product);
     },
     false, L""},
};

class SteerCases : public UntrustedRecord, public testing::WithParamInterface<SteerCase> {};
// GoogleTest finds this by argument-dependent lookup, so it must stay in SteerCase's namespace;
// otherwise a failure would show the case as raw bytes.
void PrintTo(const SteerCase& c, std::ostream* out) { *out << c.what; }
}  // namespace

TEST_P(SteerCases, OnlyTrustedRecordsChooseWhatGoes) {
    const SteerCase& c = GetParam();
    c.plant(*this);
    const std::wstring line = LeftLine + c.leftRecord;
    // The debug run must come first: it deletes nothing, so the normal run meets the same machine.
    // The other way round it would find the files gone.
    for (bool debug : {true, false}) {
        const Outcome outcome = Run(debug);
        SCOPED_TRACE(debug ? "debug run" : "normal run");
        EXPECT_EQ(c.leftRecord.empty() ? 0 : 1, Occurrences(outcome.log, line)) << outcome.log;
        // Counts Left lines for any record: a second one naming something else would give 2 - 1 =
        // 1 and fail.
        EXPECT_EQ(0, Occurrences(outcome.log, LeftLine) - (c.leftRecord.empty() ? 0 : 1)) << outcome.log;
        EXPECT_EQ(c.leftRecord.empty() ? 0L : 1L, outcome.exitCode);
        ASSERT_FALSE(outcome.report.is_discarded());
        const nlohmann::json expectedLeft =
            c.leftRecord.empty() ? nlohmann::json::array()
                                 : nlohmann::json::array({{{"path", Utf8(c.leftRecord)}, {"reason", "non-administrators can change it"}}});
        EXPECT_EQ(expectedLeft, outcome.report["left"]);
        if (debug) {
            const auto files = DebugListLines(L"C:\\FileList.txt");
            // The dry run's list must foretell the real run: the other program is in it exactly
            // when the normal run will delete it.
            EXPECT_EQ(!c.otherStays, std::find(files.begin(), files.end(), otherProgram) != files.end());
            EXPECT_TRUE(PathExists(otherProgram));
            EXPECT_TRUE(PathExists(product + L"\\words.dat"));
        }
    }
    EXPECT_EQ(c.otherStays, PathExists(otherProgram));
    if (c.otherStays) {
        EXPECT_EQ("another vendor's program", ReadFileBytes(otherProgram));
    }
    EXPECT_FALSE(PathExists(product)) << "the product's own folder goes in every case";
}

// Tests are numbered by position, 0 to 6, so a case inserted in the middle renumbers those after
// it.
INSTANTIATE_TEST_SUITE_P(Records, SteerCases, testing::ValuesIn(Cases));
