/*
 * Pins, character for character, the text that registry records become in a .reg file, plus the
 * backup's file name and its preview lines. `Text` and `Bytes` build raw value data the way the
 * registry stores it, and `ValueCase` pairs such a record with the line it must give. Value lines
 * are tested first, then long data folded over several lines, then whole key blocks built from
 * those lines. Everything here works on records in memory, so the tests neither read nor change
 * the registry.
 */
#include "removal/RegFileFormat.h"
#include "removal/RegistryBackup.h"

#include <gtest/gtest.h>

namespace {
std::vector<BYTE> Bytes(std::initializer_list<int> bytes) { return std::vector<BYTE>(bytes.begin(), bytes.end()); }

// Splits each UTF-16 unit low byte first, so U+0641 gives 41 06. No terminator is added: a case
// that wants one writes \0 and the s suffix, because a plain literal turned into a view stops at
// its first NUL.
std::vector<BYTE> Text(std::wstring_view text) {
    std::vector<BYTE> bytes;
    for (wchar_t c : text) {
        bytes.push_back(static_cast<BYTE>(c & 0xFF));
        bytes.push_back(static_cast<BYTE>(c >> 8));
    }
    return bytes;
}

// The cases fill this by position, so the order of the fields matters. `what` is printed when a
// case fails.
struct ValueCase {
    const char* what;
    RegValueRecord value;
    std::wstring line;
};
}  // namespace

TEST(RegFileFormat, EachValueInTheFormThatReadsBackByteForByte) {
    using namespace std::string_literals;
    // The quoted form is expected just for REG_SZ that ends in its one NUL and holds no other NUL
    // or line break; other text falls back to hex(1), which keeps the exact bytes. A dword needs
    // four bytes, read low byte first: 2a 01 00 80 gives 8000012a, while two bytes give hex(4).
    // The type number in hex(...) is itself hexadecimal, so REG_QWORD (11) shows as b.
    const ValueCase cases[] = {
        {"plain text", {L"Name", REG_SZ, Text(L"C:\\Dict\0"s)}, L"\"Name\"=\"C:\\\\Dict\"\r\n"},
        {"default value", {L"", REG_SZ, Text(L"x\0"s)}, L"@=\"x\"\r\n"},
        {"quotes, backslash and = in the name",
         {L"say \"hi\" a\\b=c", REG_SZ, Text(L"\"q\"\0"s)},
         L"\"say \\\"hi\\\" a\\\\b=c\"=\"\\\"q\\\"\"\r\n"},
        {"non-ASCII name and text", {L"\u0641\u0627\u00e9", REG_SZ, Text(L"\u0641\0"s)}, L"\"\u0641\u0627\u00e9\"=\"\u0641\"\r\n"},
        {"text without its terminator", {L"a", REG_SZ, Text(L"ab")}, L"\"a\"=hex(1):61,00,62,00\r\n"},
        {"text with a NUL inside", {L"a", REG_SZ, Text(L"a\0b\0"s)}, L"\"a\"=hex(1):61,00,00,00,62,00,00,00\r\n"},
        {"text with a line break", {L"a", REG_SZ, Text(L"a\nb\0"s)}, L"\"a\"=hex(1):61,00,0a,00,62,00,00,00\r\n"},
        {"empty text data", {L"a", REG_SZ, {}}, L"\"a\"=hex(1):\r\n"},
        {"expandable text", {L"p", REG_EXPAND_SZ, Text(L"%A%\0"s)}, L"\"p\"=hex(2):25,00,41,00,25,00,00,00\r\n"},
        {"multi text", {L"m", REG_MULTI_SZ, Text(L"a\0b\0\0"s)}, L"\"m\"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n"},
        {"dword", {L"d", REG_DWORD, Bytes({0x2a, 0x01, 0x00, 0x80})}, L"\"d\"=dword:8000012a\r\n"},
        {"dword of the wrong size", {L"d", REG_DWORD, Bytes({1, 2})}, L"\"d\"=hex(4):01,02\r\n"},
        {"qword", {L"q", REG_QWORD, Bytes({1, 2, 3, 4, 5, 6, 7, 8})}, L"\"q\"=hex(b):01,02,03,04,05,06,07,08\r\n"},
        {"binary", {L"b", REG_BINARY, Bytes({0xde, 0xad})}, L"\"b\"=hex:de,ad\r\n"},
        {"empty binary", {L"b", REG_BINARY, {}}, L"\"b\"=hex:\r\n"},
        {"none", {L"n", REG_NONE, Bytes({7})}, L"\"n\"=hex(0):07\r\n"},
        {"unknown type", {L"u", 0x12345, Bytes({1})}, L"\"u\"=hex(12345):01\r\n"},
    };
    for (const ValueCase& c : cases) EXPECT_EQ(c.line, FormatRegValue(c.value)) << c.what;
}

TEST(RegFileFormat, LongDataContinuesOnIndentedLinesUnder80Columns) {
    // A hundred bytes need 299 characters with their commas, and the name and prefix 10 more, so
    // the value cannot fit on one line.
    const RegValueRecord value{L"big", REG_BINARY, std::vector<BYTE>(100, 0xab)};
    const std::wstring text = FormatRegValue(value);
    std::wstring joined;
    size_t start = 0;
    // Takes the text apart at each line end and undoes the folding; `end + 2` steps over the CR
    // and LF.
    for (size_t end; (end = text.find(L"\r\n", start)) != std::wstring::npos; start = end + 2) {
        std::wstring line = text.substr(start, end - start);
        // The limit counts the indent and the closing backslash too.
        EXPECT_LE(line.size(), 80u);
        if (start > 0) {
            ASSERT_EQ(L"  ", line.substr(0, 2));
            line.erase(0, 2);
        }
        // A backslash means that the data goes on, so a line without one must be the last of the
        // text.
        if (!line.empty() && line.back() == L'\\') line.pop_back();
        else EXPECT_EQ(text.size(), end + 2) << "only the last line ends without a backslash";
        joined += line;
    }
    // Once indents and backslashes are gone, the commas must still stand between bytes across the
    // folds, with none doubled or lost.
    std::wstring expected = L"\"big\"=hex:";
    for (int i = 0; i < 100; ++i) expected += i ? L",ab" : L"ab";
    EXPECT_EQ(expected, joined);
}

TEST(RegFileFormat, KeyBlockHoldsItsValuesThenABlankLineAndAnEmptyKeyJustItsName) {
    // The length of 2 keeps the NUL after the d; without it the string would end at the d and the
    // value would come out as hex(1). Quotes and brackets in the key's name stay unescaped, unlike
    // those in a value's name.
    const RegKeyRecord key{L"HKEY_LOCAL_MACHINE\\Software\\K \"1\" = [x]",
                           {{L"", REG_SZ, Text(std::wstring(L"d\0", 2))}, {L"n", REG_DWORD, Bytes({1, 0, 0, 0})}}};
    EXPECT_EQ(L"[HKEY_LOCAL_MACHINE\\Software\\K \"1\" = [x]]\r\n@=\"d\"\r\n\"n\"=dword:00000001\r\n\r\n",
              FormatRegKey(key));
    EXPECT_EQ(L"[HKEY_CURRENT_USER\\E]\r\n\r\n", FormatRegKey({L"HKEY_CURRENT_USER\\E", {}}));
}

TEST(RegistryBackup, FileNameCarriesTheUtcTimeAndACounterForASecondFile) {
    SYSTEMTIME utc{};
    // Month 12 has two digits already, while day, hour, minute and second have one and show the
    // padding with zeros.
    utc.wYear = 2026, utc.wMonth = 12, utc.wDay = 5, utc.wHour = 9, utc.wMinute = 4, utc.wSecond = 3;
    EXPECT_EQ(L"RegistryBackup-20261205T090403Z.reg", BackupFileName(utc, 1));
    EXPECT_EQ(L"RegistryBackup-20261205T090403Z-2.reg", BackupFileName(utc, 2));
}

TEST(RegistryBackup, PreviewListsKeysInTheOrderTheDeletionRemovesThem) {
    // Read order: parent, then each sub-key with its own sub-keys.
    const std::vector<RegKeyRecord> tree{{L"K", {}}, {L"K\\A", {}}, {L"K\\A\\A1", {}}, {L"K\\B", {}}};
    // This is the read order turned round: K, A, A1, B becomes B, A1, A, K. Each key thus comes
    // after the keys below it, as a key that still has sub-keys cannot be deleted by a plain
    // delete.
    EXPECT_EQ((std::vector<std::wstring>{L"K\\B", L"K\\A\\A1", L"K\\A", L"K"}), PreviewLines(tree, false));
    const std::vector<RegKeyRecord> value{{L"HKEY_CURRENT_USER\\Run", {{L"Zentavor \"x\"", REG_SZ, {}}}}};
    // With true the line names the value inside its key instead of the key alone, and its quotes
    // are not escaped.
    EXPECT_EQ((std::vector<std::wstring>{L"HKEY_CURRENT_USER\\Run, value \"Zentavor \"x\"\""}), PreviewLines(value, true));
}
