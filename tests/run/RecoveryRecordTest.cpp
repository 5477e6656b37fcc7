#include "run/RecoveryRecord.h"
#include "run/RunError.h"

#include "support/Fixtures.h"

#include <gtest/gtest.h>

namespace {
const RecoveryFindings Sample{{L"C:\\Program Files\\Zentavor English", L"D:\\Apps\\\u0641"},
                              {L"C:\\Common\\z.dll", L"C:\\Common\\Shared"}};

std::string Utf16File(const std::wstring& text) {
    std::string bytes("\xFF\xFE", 2);
    for (wchar_t c : text) bytes += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    return bytes;
}
}  // namespace

TEST(RecoveryRecord, TextReadsBackAndAnythingElseIsRefused) {
    const std::wstring text = FormatRecoveryRecord(Sample);
    EXPECT_EQ(Sample, ParseRecoveryRecord(text));
    EXPECT_EQ(RecoveryFindings{}, ParseRecoveryRecord(FormatRecoveryRecord({})));

    const std::wstring last = L"End of record\r\n";
    const struct {
        const char* what;
        std::wstring text;
    } damaged[] = {
        {"empty", L""},
        {"cut short", text.substr(0, text.size() - last.size())},
        {"last line without CR LF", text.substr(0, text.size() - 2)},
        {"another file", L"[HKEY_LOCAL_MACHINE\\Software]\r\n"},
        {"an unknown line", L"Zentavor Cleanup recovery record 1\r\nXC:\\Dict\r\n" + last},
        {"a tag without a path", L"Zentavor Cleanup recovery record 1\r\nI\r\n" + last},
        {"a bare line feed inside", L"Zentavor Cleanup recovery record 1\r\nIC:\\A\nMC:\\B\r\n" + last},
        {"another version", L"Zentavor Cleanup recovery record 2\r\n" + last},
    };
    for (const auto& c : damaged) EXPECT_FALSE(ParseRecoveryRecord(c.text).has_value()) << c.what;
}

// Each path is remembered once, in the order first found, by its exact text; a record read back
// counts as remembered; how the lists are indexed is no part of what was found.
TEST(RecoveryRecord, RememberedOnceEachInTheOrderFound) {
    using Lines = std::vector<std::wstring>;
    const struct {
        const char* what;
        Lines added;
        Lines kept;
    } cases[] = {
        {"none", {}, {}},
        {"distinct, in order", {L"C:\\B", L"C:\\A", L"C:\\C"}, {L"C:\\B", L"C:\\A", L"C:\\C"}},
        {"repeats dropped", {L"C:\\A", L"C:\\B", L"C:\\A", L"C:\\B", L"C:\\A"}, {L"C:\\A", L"C:\\B"}},
        {"another case is another text", {L"C:\\A", L"c:\\a", L"C:\\A"}, {L"C:\\A", L"c:\\a"}},
        {"a prefix is another text", {L"C:\\A\\B", L"C:\\A", L"C:\\A\\B\\"}, {L"C:\\A\\B", L"C:\\A", L"C:\\A\\B\\"}},
    };
    for (const auto& c : cases) {
        RecoveryFindings findings;
        for (const std::wstring& text : c.added) {
            findings.RememberInstallFolder(text);
            findings.RememberListedPath(text + L"\\x.dat");
        }
        Lines listed;
        for (const std::wstring& text : c.kept) listed.push_back(text + L"\\x.dat");
        EXPECT_EQ(c.kept, findings.installFolders.Items()) << c.what;
        EXPECT_EQ(listed, findings.listedPaths.Items()) << c.what;
        EXPECT_EQ(RecoveryFindings(c.kept, listed), findings) << c.what;
    }

    // Many entries, each repeated: the order of the first of each stays.
    RecoveryFindings many;
    Lines expected;
    for (int round = 0; round < 3; ++round)
        for (int i = 0; i < 5000; ++i) {
            const std::wstring path = L"C:\\Dict\\" + std::to_wstring((i * 7919) % 5000) + L".dat";
            many.RememberListedPath(path);
            if (round == 0) expected.push_back(path);
        }
    EXPECT_EQ(expected, many.listedPaths.Items());

    // A record read back, then the run's own findings added to it.
    std::optional<RecoveryFindings> read = ParseRecoveryRecord(FormatRecoveryRecord(Sample));
    ASSERT_TRUE(read.has_value());
    for (const std::wstring& folder : Sample.installFolders.Items()) read->RememberInstallFolder(folder);
    for (const std::wstring& path : Sample.listedPaths.Items()) read->RememberListedPath(path);
    EXPECT_EQ(Sample, *read);
    read->RememberListedPath(L"C:\\New.dat");
    EXPECT_EQ(Sample.listedPaths.Count() + 1, read->listedPaths.Count());
    EXPECT_EQ(L"C:\\New.dat", read->listedPaths[read->listedPaths.Count() - 1]);
}

TEST(RecoveryRecord, SavedLoadedReplacedAndRemovedOnDisk) {
    TempDirectory dir(L"zc-recovery");
    const OpenedItem held = HeldFolder(dir.Path());
    const RecoveryRecord record(held, L"Recovery.txt");
    RecoveryFindings read;
    EXPECT_EQ(RecoveryRecord::State::Absent, record.Load(read));

    record.Save(Sample);
    EXPECT_EQ(Utf16File(FormatRecoveryRecord(Sample)), ReadFileBytes(record.Path()));  // UTF-16LE, with its mark
    EXPECT_FALSE(PathExists(record.ScratchPath()));
    ASSERT_EQ(RecoveryRecord::State::Read, record.Load(read));
    EXPECT_EQ(Sample, read);

    const RecoveryFindings more{{L"C:\\One"}, {}};
    record.Save(more);  // replaces the earlier record
    ASSERT_EQ(RecoveryRecord::State::Read, record.Load(read));
    EXPECT_EQ(more, read);

    // A large manifest's paths: written in several pieces, read back whole.
    RecoveryFindings large{{L"C:\\Dict"}, {}};
    for (int i = 0; i < 5000; ++i) large.listedPaths.Add(L"C:\\Dict\\Data\\entry-" + std::to_wstring(i) + L".dat");
    record.Save(large);
    EXPECT_EQ(Utf16File(FormatRecoveryRecord(large)), ReadFileBytes(record.Path()));
    ASSERT_EQ(RecoveryRecord::State::Read, record.Load(read));
    EXPECT_EQ(large, read);

    EXPECT_TRUE(record.Remove());
    EXPECT_FALSE(PathExists(record.Path()));
    EXPECT_EQ(RecoveryRecord::State::Absent, record.Load(read));
}

TEST(RecoveryRecord, DamagedFilesAreReportedAsSuch) {
    TempDirectory dir(L"zc-recovery");
    const OpenedItem held = HeldFolder(dir.Path());
    const RecoveryRecord record(held, L"Recovery.txt");
    const std::string whole = Utf16File(FormatRecoveryRecord(Sample));
    for (const std::string& bytes : {std::string("plain ANSI text\r\n"), whole.substr(2),  // no mark
                                     whole.substr(0, whole.size() - 1),                     // odd size
                                     whole.substr(0, whole.size() / 2)}) {                  // cut
        WriteFileBytes(record.Path(), bytes);
        RecoveryFindings read;
        EXPECT_EQ(RecoveryRecord::State::Damaged, record.Load(read));
    }
}

TEST(RecoveryRecord, ASaveThatCannotBeWrittenEndsTheRun) {
    const OpenedItem none;  // no folder held
    EXPECT_THROW(RecoveryRecord(none, L"Recovery.txt").Save(Sample), RunError);
}

// Whatever a user put in the folder under the record's names before it was the program's own: a
// link is neither read nor written through (the save ends the run instead), a second name of her
// file is never read nor written into, and neither is deleted or replaced with what it names.
TEST(RecoveryRecord, LinksAndHardLinksInTheRecordsPlaceAreNeitherReadNorWrittenThrough) {
    TempDirectory dir(L"zc-recovery"), hers(L"zc-hers");
    const std::string thesis = Utf16File(FormatRecoveryRecord(Sample));  // even text that reads as a record
    WriteFileBytes(hers / L"Recovery.txt", thesis);
    WriteFileBytes(hers / L"notes.txt", "notes");
    const OpenedItem held = HeldFolder(dir.Path());
    const RecoveryRecord record(held, L"Recovery.txt");
    for (const bool hard : {false, true}) {
        SCOPED_TRACE(hard ? "hard link" : "link");
        {
            LinkSwap link(record.Path(), hers / L"Recovery.txt", hard);
            LinkSwap scratch(record.ScratchPath(), hers / L"notes.txt", hard);
            RecoveryFindings read;
            EXPECT_EQ(RecoveryRecord::State::Damaged, record.Load(read));
            if (hard) {
                record.Save({{L"C:\\One"}, {}});
                ASSERT_EQ(RecoveryRecord::State::Read, record.Load(read));  // the record, in the name's place
                EXPECT_EQ((RecoveryFindings{{L"C:\\One"}, {}}), read);
                EXPECT_TRUE(record.Remove());
            } else {
                EXPECT_THROW(record.Save({{L"C:\\One"}, {}}), RunError);
                EXPECT_FALSE(record.Remove());
            }
            EXPECT_EQ(thesis, ReadFileBytes(hers / L"Recovery.txt"));
            EXPECT_EQ("notes", ReadFileBytes(hers / L"notes.txt"));
        }
    }
}
