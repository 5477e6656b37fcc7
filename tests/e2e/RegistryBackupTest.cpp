// The registry backup of a normal run, imported by the system's own regedit: every value type
// and awkward name comes back byte for byte, in the registry view it came from.
#include "platform/Wow64.h"
#include "run/CleanupRun.h"
#include "run/Phases.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <string>
#include <string_view>

namespace {
const std::wstring UninstallKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const std::wstring RunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr std::wstring_view SavedLine = L"Registry backup saved to ";

std::vector<BYTE> Text(std::wstring_view text) {
    const auto* bytes = reinterpret_cast<const BYTE*>(text.data());
    return std::vector<BYTE>(bytes, bytes + text.size() * sizeof(wchar_t));
}

struct PlantedValue {
    std::wstring name;
    DWORD type;
    std::vector<BYTE> data;
};

struct PlantedKey {
    HKEY root;
    std::wstring path;
    REGSAM view;
    std::vector<PlantedValue> values;
    bool wholeKey;  // the key is planted (and deleted) whole; else its values go one by one
};

std::vector<PlantedValue> EveryKindOfValue() {
    using namespace std::string_literals;
    return {
        {L"", REG_SZ, Text(L"the default value\0"s)},
        {L"UninstallString", REG_SZ, Text(L"\0"s)},
        {L"say \"hi\"", REG_SZ, Text(L"a \"quoted\" C:\\path\\ text\0"s)},
        {L"C:\\back\\slash", REG_SZ, Text(L"x\0"s)},
        {L"a=b", REG_SZ, Text(L"c=d\0"s)},
        {L"\u0641\u0627\u0631\u0633\u06cc \u00e9t\u00e9", REG_SZ, Text(L"\u0641\u0627\u0631\u0633\u06cc\0"s)},
        {L"no terminator", REG_SZ, Text(L"abc"s)},
        {L"empty text", REG_SZ, {}},
        {L"odd size", REG_EXPAND_SZ, {0x41, 0, 0x42}},
        {L"line break data", REG_SZ, Text(L"one\r\ntwo\0"s)},
        {L"expand", REG_EXPAND_SZ, Text(L"%SystemRoot%\\x\0"s)},
        {L"multi", REG_MULTI_SZ, Text(L"one\0two\0\0"s)},
        {L"dword", REG_DWORD, {0x78, 0x56, 0x34, 0x12}},
        {L"qword", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 0x80}},
        {L"binary", REG_BINARY, std::vector<BYTE>(300, 0xa5)},
        {L"empty binary", REG_BINARY, {}},
        {L"none", REG_NONE, {0, 1}},
        {L"unknown type", 0x4321, {9, 8, 7}},
    };
}

void Plant(const PlantedKey& key) {
    HKEY handle = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(key.root, key.path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | key.view,
                                             nullptr, &handle, nullptr));
    for (const PlantedValue& value : key.values) {
        // Text data followed by a NUL would be stored with it (Windows adds a terminator the
        // count left out): what lies beyond the data here is not a NUL.
        std::vector<BYTE> buffer = value.data;
        buffer.insert(buffer.end(), {'X', 'X'});
        EXPECT_EQ(ERROR_SUCCESS, RegSetValueExW(handle, value.name.empty() ? nullptr : value.name.c_str(), 0,
                                                value.type, buffer.data(), static_cast<DWORD>(value.data.size())));
    }
    RegCloseKey(handle);
}

// Text data without its final NUL (or of an odd size): Wine's regedit adds the terminator when it
// imports such hex(1) or hex(2) data, where Windows' stores the bytes as written. These are
// checked in the backup's own text instead.
bool WineRegeditChanges(const PlantedValue& value) {
    const size_t size = value.data.size();
    return (value.type == REG_SZ || value.type == REG_EXPAND_SZ) &&
           (size < 2 || size % 2 || value.data[size - 1] || value.data[size - 2]);
}

// The bytes of the value's hex entry in the backup's text ("name"=hex(N):xx,xx,\ ...).
std::vector<BYTE> HexEntryBytes(const std::wstring& text, const std::wstring& valueName) {
    const size_t entry = text.find(L"\r\n\"" + valueName + L"\"=hex");
    if (entry == std::wstring::npos) return {1, 2, 3};  // no entry: never equal to planted data
    std::vector<BYTE> bytes;
    for (size_t at = text.find(L':', entry) + 1; at + 1 < text.size();) {
        if (text.compare(at, 2, L"\r\n") == 0) break;
        if (iswxdigit(text[at]) && iswxdigit(text[at + 1])) {
            bytes.push_back(static_cast<BYTE>(std::stoi(text.substr(at, 2), nullptr, 16)));
            at += 2;
        } else if (text.compare(at, 5, L"\\\r\n ") == 0) {
            at += 5;  // a continued line
        } else {
            ++at;  // a comma, the indent
        }
    }
    return bytes;
}

// The key as planted: the same values, byte for byte, and (for a whole key) no other.
void ExpectAsPlanted(const PlantedKey& key, const std::wstring& backupText) {
    const std::string where(key.path.begin(), key.path.end());
    HKEY handle = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(key.root, key.path.c_str(), 0, KEY_READ | key.view, &handle)) << where;
    for (const PlantedValue& value : key.values) {
        DWORD type = 0, size = 0;
        const std::string name(value.name.begin(), value.name.end());
        ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExW(handle, value.name.c_str(), nullptr, &type, nullptr, &size))
            << where << " " << name;
        std::vector<BYTE> data(size);
        RegQueryValueExW(handle, value.name.c_str(), nullptr, &type, data.empty() ? nullptr : data.data(), &size);
        EXPECT_EQ(value.type, type) << where << " " << name;
        if (WineRegeditChanges(value)) EXPECT_EQ(value.data, HexEntryBytes(backupText, value.name)) << name;
        else EXPECT_EQ(value.data, data) << where << " " << name;
    }
    DWORD values = 0;
    RegQueryInfoKeyW(handle, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                     nullptr);
    if (key.wholeKey) {
        EXPECT_EQ(key.values.size(), values) << where;
    }
    RegCloseKey(handle);
}

void RemovePlanted(const PlantedKey& key) {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(key.root, key.path.c_str(), 0, KEY_ALL_ACCESS | key.view, &handle) != ERROR_SUCCESS) return;
    if (key.wholeKey) {
        RegDeleteTreeW(handle, nullptr);
        RegCloseKey(handle);
        RegDeleteKeyExW(key.root, key.path.c_str(), key.view, 0);
        return;
    }
    for (const PlantedValue& value : key.values) RegDeleteValueW(handle, value.name.c_str());
    RegCloseKey(handle);
}

class RegistryBackupRoundTrip : public testing::Test {
protected:
    void SetUp() override {
        const std::wstring entry = UninstallKey + L"Zentavor \"Round\" = Tr\u00edp \u0641";
        // The run's own view; on 64-bit Windows the other one too.
        const REGSAM other = HasTwoRegistryViews() ? OtherRegistryView() : 0;
        keys = {
            {HKEY_LOCAL_MACHINE, entry, 0, EveryKindOfValue(), true},
            {HKEY_LOCAL_MACHINE, entry + L"\\Empty", 0, {}, true},
            {HKEY_LOCAL_MACHINE, entry + L"\\Nested", 0, {}, true},
            {HKEY_LOCAL_MACHINE, entry + L"\\Nested\\Deeper \"=\"", 0, {{L"", REG_DWORD, {1, 0, 0, 0}}}, true},
            {HKEY_LOCAL_MACHINE, RunKey, 0,
             {{L"Zentavor \"Tray\" C:\\x=y \u0641", REG_EXPAND_SZ, Text(std::wstring(L"%P%\\z.exe\0", 10))}}, false},
            {HKEY_CURRENT_USER, RunKey, 0, {{L"ZentavorBinary", REG_BINARY, {0, 1, 2}}}, false},
        };
        if (other) {
            keys.push_back({HKEY_LOCAL_MACHINE, UninstallKey + L"Zentavor Other View", other,
                            {{L"", REG_SZ, Text(std::wstring(L"other\0", 6))}, {L"q", REG_QWORD, {8, 7, 6, 5, 4, 3, 2, 1}}},
                            true});
            keys.push_back({HKEY_LOCAL_MACHINE, UninstallKey + L"Zentavor Other View\\Sub", other, {}, true});
        }
        for (const PlantedKey& key : keys) Plant(key);
    }
    void TearDown() override {
        for (auto key = keys.rbegin(); key != keys.rend(); ++key) RemovePlanted(*key);
        if (!backup.empty()) DeleteFileW(backup.c_str());
    }

    std::vector<PlantedKey> keys;
    std::wstring backup;
};
}  // namespace

TEST_F(RegistryBackupRoundTrip, RegeditBringsBackEveryKeyAndValueTheRunDeleted) {
    RecordingHost host;
    const Phase phases[] = {SweepRegistry};
    ASSERT_TRUE(CleanupRun(host, false, phases));
    for (const PlantedKey& key : keys) {
        if (key.wholeKey) {
            EXPECT_FALSE(KeyExists(key.root, key.path, key.view));
            continue;
        }
        for (const PlantedValue& value : key.values) {
            HKEY handle = nullptr;
            ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(key.root, key.path.c_str(), 0, KEY_READ | key.view, &handle));
            EXPECT_NE(ERROR_SUCCESS, RegQueryValueExW(handle, value.name.c_str(), nullptr, nullptr, nullptr, nullptr));
            RegCloseKey(handle);
        }
    }
    // The last registry line names the backup.
    ASSERT_GE(host.lines.size(), 3u);
    const std::wstring& saved = host.lines[host.lines.size() - 3];
    ASSERT_EQ(SavedLine, saved.substr(0, SavedLine.size()));
    EXPECT_EQ(L"System registry scan completed.", host.lines[host.lines.size() - 2]);
    backup = saved.substr(SavedLine.size());
    const std::string bytes = ReadFileBytes(backup);
    const std::string heading("\xFF\xFEW\0i\0n\0d\0o\0w\0s\0 \0", 18);
    EXPECT_EQ(heading, bytes.substr(0, heading.size())) << "UTF-16LE with its mark";
    for (size_t at = 2; at + 1 < bytes.size(); at += 2)
        if (bytes[at] == '\n' && bytes[at + 1] == 0) {
            ASSERT_EQ(std::string("\r\0", 2), bytes.substr(at - 2, 2)) << "CR LF";
        }

    ASSERT_EQ(0, ImportWithRegedit(backup));
    const std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data() + 2), (bytes.size() - 2) / sizeof(wchar_t));
    for (const PlantedKey& key : keys) ExpectAsPlanted(key, text);
}

// A standard user owns the Run values of HKEY_CURRENT_USER. A value name with a line break would
// put text of its own choosing into the backup, which an administrator later imports: a value
// the backup cannot hold stays, the log says so, and nothing of its name reaches the file.
TEST(RegistryBackup, ANameWithALineBreakStaysAndNeverReachesTheBackup) {
    const std::wstring injected = L"HKEY_CURRENT_USER\\Software\\ZentavorCleanupTests\\Injected";
    const std::wstring name = L"Zentavor\r\n[" + injected + L"]\r\n\"evil\"=\"x\"";
    TestRegistryKey run(HKEY_CURRENT_USER, RunKey);
    run.SetString(name, L"C:\\evil.exe");
    run.SetString(L"ZentavorUpdater", L"C:\\z.exe");
    for (bool debug : {true, false}) {
        RecordingHost host;
        RunRecord record;
        const Phase phases[] = {SweepRegistry};
        ASSERT_TRUE(CleanupRun(host, debug, phases, &record));
        std::wstring shown = L"HKEY_CURRENT_USER\\" + RunKey + L", value \"" + name + L"\"";
        for (wchar_t& c : shown)
            if (c == L'\r' || c == L'\n') c = L'\xFFFD';
        EXPECT_NE(host.lines.end(),
                  std::find(host.lines.begin(), host.lines.end(), L"Registry entry left (a name the backup cannot hold): " + shown));
        ASSERT_EQ(1u, record.left.size());
        EXPECT_TRUE(run.HasValue(name));
        EXPECT_EQ(debug, run.HasValue(L"ZentavorUpdater"));
        if (debug) continue;
        const std::wstring backup = BackupNamedIn(host.lines);
        ASSERT_FALSE(backup.empty());
        const std::wstring text = Utf16FileText(backup);
        EXPECT_EQ(std::wstring::npos, text.find(L"Injected"));
        EXPECT_NE(std::wstring::npos, text.find(L"\"ZentavorUpdater\"="));
        ASSERT_EQ(0, ImportWithRegedit(backup));
        EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, L"Software\\ZentavorCleanupTests\\Injected"));
        EXPECT_TRUE(run.HasValue(L"ZentavorUpdater"));  // the backup gives back what the run deleted
        DeleteFileW(backup.c_str());
    }
}
