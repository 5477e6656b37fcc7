/*
 * Checks how a manifest of installed paths becomes the lists of files and folders to work on. The
 * first tests feed raw bytes to the decoder, which picks the encoding by its mark, ends the text
 * at the first NUL and splits it into lines. The fixture then writes real manifests into a
 * temporary folder. Reading one puts its raw lines on a scratch list, drops the first character of
 * each line, keeps absolute local paths that exist and sorts them into files and folders. A
 * manifest that cannot be opened raises an error instead of yielding empty lists.
 */
#include "discovery/InstallManifest.h"

#include "platform/Unique.h"
#include "run/RunError.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <random>

using Lines = std::vector<std::wstring>;

namespace {
// Writes the low byte first, so U+0641 becomes 41 06. No mark is added; the callers put it in
// front, which lets one case leave it out.
std::string Utf16Le(const std::wstring& text) {
    std::string bytes;
    for (wchar_t c : text) bytes += {static_cast<char>(c & 0xFF), static_cast<char>((c >> 8) & 0xFF)};
    return bytes;
}
// The same character with its high byte first, 06 41.
std::string Utf16Be(const std::wstring& text) {
    std::string bytes;
    for (wchar_t c : text) bytes += {static_cast<char>((c >> 8) & 0xFF), static_cast<char>(c & 0xFF)};
    return bytes;
}
}  // namespace

TEST(DecodeManifestLines, EncodingsByMark) {
    const std::string bomLe = "\xFF\xFE", bomBe = "\xFE\xFF", bom8 = "\xEF\xBB\xBF";
    // Damage is treated differently by encoding. An odd last byte in UTF-16 is dropped and the
    // text before it kept, while a single bad or cut sequence in UTF-8 costs every line, even when
    // it stands after a NUL. In the case without a mark, the first letter's high byte is zero, so
    // the text ends after F.
    struct Case {
        const char* what;
        std::string bytes;
        Lines lines;
    } cases[] = {
        {"UTF-16 LE", bomLe + Utf16Le(L"F C:\\\x0641\x0631\\a\r\nDC:\\b"), {L"F C:\\\x0641\x0631\\a", L"DC:\\b"}},
        {"UTF-16 BE", bomBe + Utf16Be(L"F C:\\\x0641\x0631\\a\r\nDC:\\b"), {L"F C:\\\x0641\x0631\\a", L"DC:\\b"}},
        {"UTF-16 odd last byte", bomLe + Utf16Le(L"xy") + "z", {L"xy"}},
        {"UTF-16 mark only", bomLe, {}},
        {"UTF-8", bom8 + "FC:\\W\xC3\xB6rter\nFC:\\\xE2\x82\xAC", {L"FC:\\W\x00F6rter", L"FC:\\\x20AC"}},
        {"UTF-8 one invalid byte drops every line", bom8 + "FC:\\a\nFC:\\b\n\xC3(", {}},
        {"UTF-8 invalid after a NUL still drops every line", bom8 + "FC:\\a" + std::string(1, '\0') + "\xFF", {}},
        {"UTF-8 truncated sequence", bom8 + "FC:\\a\xE2\x82", {}},
        {"no mark: plain ASCII", "FC:\\Dict\\words.dat\r\n", {L"FC:\\Dict\\words.dat"}},
        // UTF-16 without its mark is ANSI text that ends at the first zero byte.
        {"UTF-16 without a mark", Utf16Le(L"FC:\\a\r\nFC:\\b"), {L"F"}},
        {"empty file", "", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.lines, DecodeManifestLines(c.bytes)) << c.what;
}

TEST(DecodeManifestLines, LineBreaksAndTheNulCut) {
    using namespace std::string_literals;
    // Each break ends a line, so two breaks alone give two empty lines, but CR directly followed
    // by LF is one break. Text before a NUL still forms a last line, as b does; with the NUL in
    // front there is no text and no line. In the last case the LF lies behind the cut, so only the
    // CR ends a. The s suffix keeps the bytes after an embedded NUL, which a plain literal would
    // lose.
    struct Case {
        std::string bytes;
        Lines lines;
    } cases[] = {
        {"a\r\nb\rc\nd", {L"a", L"b", L"c", L"d"}},
        {"a\r\nb\rc\nd\r\n", {L"a", L"b", L"c", L"d"}},  // a final break adds no line
        {"a\n", {L"a"}},
        {"a\r", {L"a"}},
        {"\r\n", {L""}},
        {"\n\n", {L"", L""}},
        {"a\n\r", {L"a", L""}},       // LF then CR: two breaks
        {"a\r\r\nb", {L"a", L"", L"b"}},
        {"a\n\nb", {L"a", L"", L"b"}},
        {"  C:\\x  \t\\ ", {L"  C:\\x  \t\\ "}},  // nothing trimmed
        {"a\nb\0c\nd"s, {L"a", L"b"}},
        {"\0a\nb"s, {}},
        {"a\r\0\nb"s, {L"a"}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.lines, DecodeManifestLines(c.bytes)) << c.bytes;
}

TEST(DecodeManifestLines, SurvivesRandomAndMutatedInput) {
    // A fixed seed gives the same inputs on every run, so the round number in a failure message is
    // enough to repeat it.
    std::mt19937 random(20240521);
    const std::string seeds[] = {
        "\xFF\xFE" + Utf16Le(L"FC:\\a\r\nDC:\\b\n"), "\xFE\xFF" + Utf16Be(L"FC:\\a\rDC:\\b"),
        "\xEF\xBB\xBF" "FC:\\W\xC3\xB6rter\r\n\xE2\x82\xAC\n", "FC:\\Dict\\words.dat\r\nDC:\\Dict\n\n",
    };
    const char interesting[] = {'\0', '\r', '\n', '\xFF', '\xFE', '\xEF', '\xBB', '\xBF', '\xC3', '\xE2', '\x80'};
    for (int round = 0; round < 4000; ++round) {
        std::string bytes;
        // Even rounds use up to 63 random bytes. Odd rounds make one to six edits to a well-formed
        // sample, which keeps most of its structure and so gets past the mark check more often
        // than noise does.
        if (round % 2 == 0) {
            bytes.resize(random() % 64);
            for (char& b : bytes) b = static_cast<char>(random() % 256);
        } else {
            bytes = seeds[random() % std::size(seeds)];
            for (int edits = 1 + static_cast<int>(random() % 6); edits > 0; --edits) {
                // Earlier edits can erase everything, and a remainder by zero would be undefined.
                // Position 0 is still valid for the insertion; the other two edits skip empty
                // text.
                const size_t at = bytes.empty() ? 0 : random() % bytes.size();
                const char b = random() % 2 ? interesting[random() % sizeof(interesting)] : static_cast<char>(random());
                switch (random() % 3) {
                case 0: if (!bytes.empty()) bytes[at] = b; break;
                case 1: bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), b); break;
                default: if (!bytes.empty()) bytes.erase(at, 1 + random() % 3); break;
                }
            }
        }
        // Whatever the input, a decoded line holds no break and no NUL. The length 3 is needed
        // because the literal contains a NUL and would otherwise be cut to two characters.
        for (const auto& line : DecodeManifestLines(bytes))
            ASSERT_EQ(std::wstring::npos, line.find_first_of(std::wstring(L"\r\n\0", 3))) << "round " << round;
    }
}

class ReadInstallManifestTest : public ::testing::Test {
protected:
    void SetUp() override {
        MakeFolders(dir / L"Dict\\Data");
        WriteFileBytes(dir / L"Dict\\words.dat", "w");
        WriteFileBytes(dir / L"Dict\\Data\\index.idx", "i");
    }
    // Writes the manifest as ANSI text, one line each.
    std::wstring Manifest(const std::vector<std::wstring>& lines, const std::string& breakText = "\r\n") {
        std::string bytes;
        for (const auto& line : lines) {
            // Keeps only the low byte of each character, so the lines given here must be ASCII.
            for (wchar_t c : line) bytes += static_cast<char>(c);
            bytes += breakText;
        }
        const std::wstring path = dir / L"FList.txt";
        WriteFileBytes(path, bytes);
        return path;
    }

    TempDirectory dir{L"zc-manifest"};
    RecordingHost host;
    // Holds on to the host, so it is declared after it and destroyed before it.
    RunContext run{host, false};
};

TEST_F(ReadInstallManifestTest, SortsExistingPathsAndDropsTheMarker) {
    const std::wstring words = dir / L"Dict\\words.dat", data = dir / L"Dict\\Data";
    // This entry must be gone afterwards: the scratch list is compared with exactly the manifest's
    // lines.
    run.ScratchC.Add(L"left over");
    // The first character is dropped whatever it is, and the disk decides between file and folder.
    // The line without a marker loses its drive letter and starts with a colon, so it names
    // nothing usable. The line X leaves an empty path.
    const std::vector<std::wstring> lines{
        L"F" + words,
        L"7" + dir / L"Dict\\Data\\index.idx",
        L"D" + data,
        L" " + data + L"\\",          // the same folder again, stored with its backslash
        L"#" + words,                 // listed twice, added once
        words,                        // no marker: the drive letter is lost
        L"F" + dir / L"Dict\\missing.dat",
        L"X",
        L"",
    };
    ReadInstallManifest(run, Manifest(lines));

    // The scratch list keeps each line unaltered, with markers, repeats and the empty line, in the
    // manifest's order.
    EXPECT_EQ(lines, run.ScratchC.Items());
    EXPECT_EQ((Lines{dir / L"Dict\\Data\\index.idx", words}), run.FileTargets.Items());
    // Repeats are recognised by their text, so the same folder with and without a final backslash
    // stays as two entries.
    EXPECT_EQ((Lines{data, data + L"\\"}), run.FolderTargets.Items());
    EXPECT_TRUE(host.lines.empty());
    EXPECT_TRUE(PathExists(dir / L"FList.txt"));  // read, never changed
}

TEST_F(ReadInstallManifestTest, KeepsTheListedTextAsItIs) {
    // Windows drops trailing spaces when it resolves a path, so the file is found, and the
    // text goes onto the list as written.
    const std::wstring spaced = dir / L"Dict\\words.dat  ";
    ReadInstallManifest(run, Manifest({L"F" + spaced}, "\n"));
    EXPECT_EQ((Lines{spaced}), run.FileTargets.Items());
}

TEST_F(ReadInstallManifestTest, PassesOverPathsThatAreNotAbsolute) {
    wchar_t previous[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, previous);
    // From inside Dict the relative names do lead to existing entries, so they can only be passed
    // over for their form, not for being missing. The fourth line is relative to the drive's
    // current folder, the fifth has a root but no drive.
    ASSERT_TRUE(SetCurrentDirectoryW((dir / L"Dict").c_str()));
    const std::wstring drive = dir.Path().substr(0, 2);  // "C:"
    ReadInstallManifest(run, Manifest({L"Fwords.dat", L"DData", L"F.\\words.dat", L"F" + drive + L"words.dat",
                                       L"F" + (dir / L"Dict\\words.dat").substr(2)}));
    // Restored before the checks, because a folder cannot be removed while it is the process's
    // current one.
    SetCurrentDirectoryW(previous);
    EXPECT_EQ(5, run.ScratchC.Count());
    EXPECT_EQ(0, run.FileTargets.Count());
    EXPECT_EQ(0, run.FolderTargets.Count());
}

// A path written with forward slashes names the same local file; a network path is never ours.
TEST_F(ReadInstallManifestTest, ForwardSlashesAreLocalNetworkPathsAreNot) {
    std::wstring slashed = dir / L"Dict\\words.dat";
    for (wchar_t& c : slashed)
        if (c == L'\\') c = L'/';
    const std::wstring network = L"\\\\localhost\\" + dir.Path().substr(0, 1) + L"$" + dir.Path().substr(2);
    ReadInstallManifest(run, Manifest({L"F" + slashed, L"D" + network + L"\\Dict", L"F" + network + L"\\Dict\\words.dat"}));
    EXPECT_EQ((Lines{slashed}), run.FileTargets.Items());
    EXPECT_EQ(0, run.FolderTargets.Count());
}

TEST_F(ReadInstallManifestTest, EachEncodingReachesTheFiles) {
    const std::wstring words = dir / L"Dict\\words.dat", data = dir / L"Dict\\Data";
    // A lone CR in the middle and a lone LF at the end make the encodings pass through both kinds
    // of break.
    const std::wstring text = L"F" + words + L"\rD" + data + L"\n";
    std::string utf8;
    for (wchar_t c : text) utf8 += static_cast<char>(c);  // the temp path is ASCII here
    const std::string files[] = {"\xFF\xFE" + Utf16Le(text), "\xFE\xFF" + Utf16Be(text), "\xEF\xBB\xBF" + utf8, utf8};
    for (const auto& bytes : files) {
        // A new context for each encoding, so that the paths found by the previous one cannot
        // stand in for missing ones.
        RunContext fresh{host, false};
        WriteFileBytes(dir / L"FList.txt", bytes);
        ReadInstallManifest(fresh, dir / L"FList.txt");
        EXPECT_EQ((Lines{words}), fresh.FileTargets.Items());
        EXPECT_EQ((Lines{data}), fresh.FolderTargets.Items());
    }
}

TEST_F(ReadInstallManifestTest, ALockedListedFileStillCounts) {
    const std::wstring words = dir / L"Dict\\words.dat";
    // Share mode 0 refuses other opens for reading or writing while the lock is held. The file
    // must therefore be found without opening it for its content.
    UniqueFile lock(CreateFileW(words.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(lock);
    ReadInstallManifest(run, Manifest({L"F" + words}));
    EXPECT_EQ((Lines{words}), run.FileTargets.Items());
}

// A dry run names the listed files the real run will leave as links, as far as their attributes
// and the folders above them show it; a file link Wine leaves unmarked only the deletion finds.
TEST_F(ReadInstallManifestTest, ADebugRunNamesTheLinksItsReadingShows) {
    const std::wstring belowLink = L"C:\\zc-fixtures\\links\\to-victim\\keep.txt";
    const std::wstring fileLink = L"C:\\zc-fixtures\\filelink\\keep-link.txt";
    const std::wstring words = dir / L"Dict\\words.dat";
    RunContext debug{host, true};
    ReadInstallManifest(debug, Manifest({L"F" + belowLink, L"F" + fileLink, L"F" + words}));
    // Links stay among the targets; they are named on a second list in addition, not taken out of
    // the first.
    EXPECT_EQ((Lines{words, fileLink, belowLink}), debug.FileTargets.Items());  // the temporary folder is C:\\users\\...
    Lines linked{belowLink};
    // The expected list depends on whether the system marks the file link as a reparse point. If
    // it does, the link goes in front, since filelink sorts before links.
    if (GetFileAttributesW(fileLink.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) linked.insert(linked.begin(), fileLink);
    EXPECT_EQ(linked, debug.LinkedFiles.Items());
}

TEST_F(ReadInstallManifestTest, AManifestThatCannotBeOpenedEndsTheRun) {
    const std::wstring manifest = Manifest({L"F" + dir / L"Dict\\words.dat"});
    // The first holder lets others read and write, so the open can only fail because the reader
    // does not share writing itself. The second holder shares nothing and refuses the reader
    // outright.
    const struct {
        const char* what;
        DWORD access;
        DWORD share;
        DWORD error;
    } locks[] = {
        {"held for writing", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, ERROR_SHARING_VIOLATION},
        {"read sharing denied", GENERIC_READ, 0, ERROR_SHARING_VIOLATION},
    };
    for (const auto& lock : locks) {
        // The handle is closed at the end of each round, which lets the next holder open the
        // manifest.
        UniqueFile holder(CreateFileW(manifest.c_str(), lock.access, lock.share, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(holder) << lock.what;
        try {
            ReadInstallManifest(run, manifest);
            ADD_FAILURE() << "no error: " << lock.what;
        } catch (const RunError& error) {
            // Makes sure the system has a text for this error, so that the comparison below really
            // checks it.
            EXPECT_FALSE(SystemErrorText(lock.error).empty());
            EXPECT_EQ(L"Cannot open file \"" + manifest + L"\". " + SystemErrorText(lock.error), error.Message())
                << lock.what;
        }
        EXPECT_EQ(0, run.FileTargets.Count());
    }
    // With the file gone, the same call must now report that it was not found instead of a sharing
    // conflict.
    RemoveTree(manifest);
    // The message names the manifest's full path, however the path was spelled.
    for (const std::wstring& spelled : {manifest, dir / L"Dict\\..\\FList.txt"}) {
        try {
            ReadInstallManifest(run, spelled);
            ADD_FAILURE() << "no error for a vanished manifest";
        } catch (const RunError& error) {
            EXPECT_EQ(L"Cannot open file \"" + manifest + L"\". " + SystemErrorText(ERROR_FILE_NOT_FOUND),
                      error.Message());
        }
    }
}
