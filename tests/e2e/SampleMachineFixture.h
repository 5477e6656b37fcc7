#pragma once
// The sample machine as the end-to-end tests use it: planted before each test, with one
// component held open, and removed again afterwards; the expected files read with this
// machine's folders in place of their placeholders.
#include "app/ControlIds.h"
#include "discovery/RegistryAccess.h"
#include "driver/ProductDriver.h"
#include "run/OwnFiles.h"
#include "support/Fixtures.h"
#include "tools/sample/SampleMachine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <sstream>

namespace sample_machine {

inline constexpr DWORD RunTimeoutMs = 180000;

inline std::wstring Replace(std::wstring text, const std::wstring& from, const std::wstring& to) {
    for (size_t pos = text.find(from); pos != std::wstring::npos; pos = text.find(from, pos + to.size()))
        text.replace(pos, from.size(), to);
    return text;
}

inline std::wstring Widen(const std::string& utf8) {
    std::wstring text(utf8.size(), L'\0');
    text.resize(static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                                        text.data(), static_cast<int>(text.size()))));
    return text;
}

// The expected files name this machine's folders by placeholders: the same files serve the
// 64-bit form and the 32-bit one, whose Program Files is "C:\\Program Files (x86)".
inline std::vector<std::wstring> ExpectedLines(const std::wstring& fileName, const SampleLocations& at) {
    const std::wstring path = BuildFolder() + L"\\tests\\expected\\" + fileName;
    std::vector<std::wstring> lines;
    std::wistringstream text(Widen(ReadFileBytes(path)));
    for (std::wstring line; std::getline(text, line);) {
        line = Replace(line, L"%TEMP%", at.temp);
        line = Replace(line, L"%PROFILE%", at.profile);
        line = Replace(line, L"%SAMPLEUSER%", SampleUserSid);
        line = Replace(line, L"%COMMONFILES%", at.commonFiles);
        line = Replace(line, L"%PROGRAMFILES%", at.programFiles);
        lines.push_back(Replace(line, L"%SYSTEM%", at.system));
    }
    EXPECT_FALSE(lines.empty()) << "cannot read " << std::string(path.begin(), path.end());
    return lines;
}

// A debug list file: ANSI text, CR LF after every line.
inline std::vector<std::wstring> DebugListLines(const std::wstring& path) {
    const std::string bytes = ReadFileBytes(path);
    std::wstring text(bytes.size(), L'\0');
    text.resize(static_cast<size_t>(
        MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), static_cast<int>(text.size()))));
    std::vector<std::wstring> lines;
    for (size_t start = 0, end; (end = text.find(L"\r\n", start)) != std::wstring::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

inline void RemoveRegistryTrace(const Trace& trace) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(trace.root, trace.path.c_str(), 0, KEY_ALL_ACCESS | trace.view, &key) != ERROR_SUCCESS) return;
    if (trace.kind == Trace::Kind::Value) {
        RegDeleteValueW(key, trace.valueName.c_str());
        RegCloseKey(key);
        return;
    }
    RegDeleteTreeW(key, nullptr);
    RegCloseKey(key);
    RegDeleteKeyExW(trace.root, trace.path.c_str(), trace.view, 0);
}

// The program's own folder: the recovery record and the registry backups.
inline const std::wstring OwnFolderPath = OwnFilesFolder();
inline const std::wstring RecoveryFile = OwnFolderPath + L"\\Recovery.txt";
inline constexpr std::wstring_view SavedLine = L"Registry backup saved to ";

// The expected log of a whole run. A normal run names its backup, whose file name carries the
// time of the run: the name is checked for its shape, then taken from the run's own log.
inline std::vector<std::wstring> ExpectedLog(const SampleLocations& at, bool debug, const std::vector<std::wstring>& actual) {
    std::vector<std::wstring> lines = ExpectedLines(L"normal.log", at);
    // A debug run says what Windows Installer would do instead of what it did.
    if (debug)
        for (std::wstring& line : lines)
            line = Replace(line, L": removed by Windows Installer.", L": Windows Installer would remove it.");
    for (auto line = lines.begin(); line != lines.end();) {
        if (line->rfind(SavedLine, 0) != 0) {
            ++line;
            continue;
        }
        if (debug) {
            line = lines.erase(line);
            continue;
        }
        const std::wstring pattern = Replace(*line, L"%OWNFILES%", OwnFolderPath);
        const size_t stamp = pattern.find(L"%UTC%");
        const auto logged = std::find_if(actual.begin(), actual.end(), [](const std::wstring& l) { return l.rfind(SavedLine, 0) == 0; });
        if (logged != actual.end() && logged->size() == pattern.size() - 5 + 16 &&
            logged->compare(0, stamp, pattern, 0, stamp) == 0 && logged->substr(stamp + 16) == pattern.substr(stamp + 5)) {
            const std::wstring time = logged->substr(stamp, 16);  // 20261215T105400Z
            bool shaped = time[8] == L'T' && time[15] == L'Z';
            for (size_t i : {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14}) shaped = shaped && iswdigit(time[i]);
            if (shaped) *line = *logged;
        }
        ++line;
    }
    return lines;
}

// Keys (with every key below them) and values under the places the sweep looks, as regedit
// names them, in both registry views.
inline std::vector<std::wstring> RegistryTraceNames() {
    std::vector<std::wstring> names;
    auto walk = [&names](auto&& self, HKEY root, const std::wstring& path, const std::wstring& name, bool values,
                         bool keys) -> void {
        HKEY key = nullptr;
        const REGSAM view = sizeof(void*) == 8 ? 0 : KEY_WOW64_64KEY;  // Wow6432Node is a key there
        if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) return;
        wchar_t buffer[16384];
        for (DWORD i = 0;; ++i) {
            DWORD length = 16384;
            if (!values || RegEnumValueW(key, i, buffer, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
            names.push_back(name + L", value \"" + buffer + L"\"");
        }
        std::vector<std::wstring> children;
        for (DWORD i = 0;; ++i) {
            DWORD length = 16384;
            if (!keys || RegEnumKeyExW(key, i, buffer, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
            children.push_back(buffer);
        }
        RegCloseKey(key);
        for (const std::wstring& child : children) {
            names.push_back(name + L"\\" + child);
            self(self, root, path + L"\\" + child, name + L"\\" + child, false, true);
        }
    };
    for (const wchar_t* software : {L"Software", L"Software\\Wow6432Node"}) {
        const std::wstring lm = L"HKEY_LOCAL_MACHINE\\" + std::wstring(software);
        walk(walk, HKEY_LOCAL_MACHINE, std::wstring(software) + L"\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
             lm + L"\\Microsoft\\Windows\\CurrentVersion\\Uninstall", false, true);
        walk(walk, HKEY_LOCAL_MACHINE, std::wstring(software) + L"\\Microsoft\\Windows\\CurrentVersion\\Run",
             lm + L"\\Microsoft\\Windows\\CurrentVersion\\Run", true, false);
        HKEY maker = nullptr;
        const REGSAM view = sizeof(void*) == 8 ? 0 : KEY_WOW64_64KEY;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(software) + L"\\Omra Pelstanik").c_str(), 0, KEY_READ | view,
                          &maker) == ERROR_SUCCESS) {
            RegCloseKey(maker);
            names.push_back(lm + L"\\Omra Pelstanik");
            walk(walk, HKEY_LOCAL_MACHINE, std::wstring(software) + L"\\Omra Pelstanik", lm + L"\\Omra Pelstanik", false, true);
        }
    }
    walk(walk, HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run",
         L"HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", true, false);
    // The other user's own uninstall entries, in her hive (loaded while she is logged on).
    const std::wstring annasUninstall = std::wstring(SampleUserSid) + L"\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
    walk(walk, HKEY_USERS, annasUninstall, L"HKEY_USERS\\" + annasUninstall, false, true);
    // Windows Installer's registration: its product and feature keys whole, and the values that
    // name a product under the keys of its upgrade code and its components.
    const std::wstring lm = L"HKEY_LOCAL_MACHINE\\";
    const std::wstring classes = L"Software\\Classes\\Installer", installer = L"Software\\Microsoft\\Windows\\CurrentVersion\\Installer";
    for (const std::wstring& path : {classes + L"\\Products", classes + L"\\Features", installer + L"\\UserData\\S-1-5-18\\Products"})
        walk(walk, HKEY_LOCAL_MACHINE, path, lm + path, false, true);
    for (const std::wstring& path : {classes + L"\\UpgradeCodes", installer + L"\\UpgradeCodes", installer + L"\\UserData\\S-1-5-18\\Components"}) {
        std::vector<std::wstring> below;
        std::swap(below, names);
        walk(walk, HKEY_LOCAL_MACHINE, path, path, false, true);  // the keys' own names, set aside
        std::swap(below, names);
        for (const std::wstring& key : below) walk(walk, HKEY_LOCAL_MACHINE, key, lm + key, true, false);
    }
    // The shared places where installers register their files: the sample's registrations there
    // (whole keys, with every key below them) and the keys whose values name files.
    const REGSAM view = sizeof(void*) == 8 ? 0 : KEY_WOW64_64KEY;
    // The 32-bit view's classes are reached through Software\Wow6432Node\Classes, a link; regedit
    // names them where they are, below Software\Classes\Wow6432Node.
    const std::wstring wowClasses = L"Software\\Wow6432Node\\Classes\\";
    auto named = [&](const std::wstring& path) {
        return path.rfind(wowClasses, 0) == 0 ? L"Software\\Classes\\Wow6432Node\\" + path.substr(wowClasses.size()) : path;
    };
    auto keyTree = [&](HKEY root, const std::wstring& rootName, const std::wstring& path) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) return;
        RegCloseKey(key);
        names.push_back(rootName + named(path));
        walk(walk, root, path, rootName + named(path), false, true);
    };
    // A key Wine shares between the views appears below Wow6432Node too: named once.
    auto shared = [&](const std::wstring& path) {
        HKEY own = nullptr, wow = nullptr;
        const bool same = RegOpenKeyExW(HKEY_LOCAL_MACHINE, (L"Software\\" + path).c_str(), 0, KEY_READ | view, &own) == ERROR_SUCCESS &&
                          RegOpenKeyExW(HKEY_LOCAL_MACHINE, (L"Software\\Wow6432Node\\" + path).c_str(), 0, KEY_READ | view, &wow) == ERROR_SUCCESS &&
                          SameKey(own, wow);
        if (own) RegCloseKey(own);
        if (wow) RegCloseKey(wow);
        return same;
    };
    for (const wchar_t* software : {L"Software", L"Software\\Wow6432Node"}) {
        const std::wstring s = software, c = s + L"\\Classes\\", w = s + L"\\Microsoft\\Windows\\CurrentVersion\\";
        const bool wow = s != L"Software";
        for (const std::wstring& key : {c + L"Zentavor.Dictionary", c + L".zdic", c + L".zdx", c + L"OtherVendor.Doc",
                                        c + L"OtherVendor.Viewer", c + L"CLSID\\{5A1E7C00-0000-4D1C-9E00-00000000A001}",
                                        c + L"CLSID\\{0B7E0000-0000-4D1C-9E00-00000000B002}",
                                        c + L"CLSID\\{0B7E0000-0000-4D1C-9E00-00000000C003}",
                                        s + L"\\Google\\Chrome\\Extensions"})
            keyTree(HKEY_LOCAL_MACHINE, lm, key);
        if (!wow || !shared(L"Microsoft\\Windows\\CurrentVersion\\App Paths"))
            walk(walk, HKEY_LOCAL_MACHINE, w + L"App Paths", lm + w + L"App Paths", false, true);
        for (const std::wstring& key : {w + L"SharedDLLs", w + L"Installer\\Folders", c + L".zdx\\OpenWithProgids",
                                        c + L"CLSID\\{0B7E0000-0000-4D1C-9E00-00000000C003}\\DefaultIcon",
                                        s + L"\\Microsoft\\Windows NT\\CurrentVersion\\Fonts",
                                        s + L"\\Mozilla\\Firefox\\Extensions"})
            if (!wow || !shared(key.substr(s.size() + 1))) walk(walk, HKEY_LOCAL_MACHINE, key, lm + named(key), true, false);
    }
    for (const wchar_t* key : {L"Software\\Classes\\Zentavor.UserDictionary", L"Software\\Classes\\Wow6432Node\\Zentavor.UserDictionary"})
        keyTree(HKEY_CURRENT_USER, L"HKEY_CURRENT_USER\\", key);
    return names;
}

inline std::vector<std::wstring> UpperSorted(std::vector<std::wstring> names) {
    for (std::wstring& name : names)
        for (wchar_t& c : name) c = towupper(c);
    std::sort(names.begin(), names.end());
    return names;
}

inline std::vector<std::wstring> RunProgram(const std::wstring& arguments) {
    ProductDriver driver;
    EXPECT_TRUE(driver.Launch(ProductPath(), arguments));
    EXPECT_TRUE(driver.BeginAndWaitForEnd(RunTimeoutMs));
    auto log = driver.Log();
    driver.Click(IdExitBtn);
    EXPECT_EQ(0UL, driver.WaitForExit(20000));
    return log;
}

inline void EmptyFolder(const std::wstring& folder) {
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = entry.cFileName;
        if (name != L"." && name != L"..") RemoveTree(folder + L"\\" + name);
    } while (FindNextFileW(find, &entry));
    FindClose(find);
}

class SampleMachine : public testing::Test {
protected:
    void SetUp() override {
        EmptyFolder(at.temp);  // the listing below names the temporary folder's whole content
        DeleteFileW(L"C:\\FileList.txt");
        DeleteFileW(L"C:\\DirList.txt");
        DeleteFileW(L"C:\\RegList.txt");
        EmptyFolder(OwnFolderPath);  // no record or backup of an earlier test
        std::wstring error;
        ASSERT_TRUE(PlantSample(at, HelperPath(L"comserver.dll"), HelperPath(L"zentavor-sample.msi"), error)) << std::string(error.begin(), error.end());
        held = CreateFileW(HeldModulePath(at).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, held);
    }

    void TearDown() override {
        CloseHandle(held);
        RemoveSampleEdition(at);
        for (const Trace& trace : SampleTraces(at))
            if (trace.kind == Trace::Kind::Key || trace.kind == Trace::Kind::Value) RemoveRegistryTrace(trace);
        RemoveAnnasHive();
        for (const std::wstring& folder :
             {at.programFiles + L"\\Zentavor English", at.programFiles + L"\\Zentavor Persian",
              at.programFiles + L"\\Other Vendor", at.programFiles + L"\\Zentavor German 3", at.commonFiles + L"\\Omra Pelstanik",
              at.programData + L"\\Omra Pelstanik", at.programs + L"\\Omra Pelstanik",
              at.programs + L"\\Other Vendor", at.commonPrograms + L"\\Omra Pelstanik", at.programFiles + L"\\Pocket Shared",
              at.profile + L"\\Zentavor English", at.profileRoot + L"\\zc-anna", at.profileRoot + L"\\zc-ben",
              at.system + L"\\KGrabFox"})
            RemoveTree(folder);
        for (const Trace& trace : SampleTraces(at))
            if (trace.kind == Trace::Kind::File) RemoveTree(trace.path);
        EmptyFolder(at.temp);
        EmptyFolder(OwnFolderPath);
        RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager",
                           L"PendingFileRenameOperations");
        RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\ZentavorCleanupTests");
    }

    SampleLocations at = SampleLocations::OfThisMachine();
    HANDLE held = INVALID_HANDLE_VALUE;
};

// What each trace that must stay holds, to the byte: a file's content, a value's type and data,
// a key's values and sub-keys all the way down (less the values that are traces of their own and
// go). Folders are left out: what goes from them is said trace by trace.
inline std::vector<std::wstring> SurvivorContents(const SampleLocations& at) {
    const std::vector<Trace> traces = SampleTraces(at);
    auto goes = [&traces](const Trace& holder, const std::wstring& key, const std::wstring& name) {
        return std::any_of(traces.begin(), traces.end(), [&](const Trace& t) {
            return t.kind == Trace::Kind::Value && t.fate != Fate::Survives && t.root == holder.root &&
                   _wcsicmp(t.path.c_str(), key.c_str()) == 0 && _wcsicmp(t.valueName.c_str(), name.c_str()) == 0;
        });
    };
    auto hex = [](const BYTE* data, DWORD size) {
        std::wstring text;
        wchar_t pair[4];
        for (DWORD i = 0; i < size; ++i) {
            swprintf(pair, 4, L"%02x", data[i]);
            text += pair;
        }
        return text;
    };
    std::vector<std::wstring> contents;
    for (const Trace& trace : traces) {
        if (trace.fate != Fate::Survives || trace.kind == Trace::Kind::Folder) continue;
        std::wstring text = trace.path + L"|" + trace.valueName + L"\n";
        if (trace.kind == Trace::Kind::File) {
            const std::string bytes = ReadFileBytes(trace.path);
            text += hex(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()));
            contents.push_back(text);
            continue;
        }
        auto dump = [&](auto&& self, const std::wstring& path) -> void {
            HKEY key = nullptr;
            if (RegOpenKeyExW(trace.root, path.c_str(), 0, KEY_READ | trace.view, &key) != ERROR_SUCCESS) {
                text += L"(missing) " + path + L"\n";
                return;
            }
            std::vector<wchar_t> name(16384);
            std::vector<BYTE> data(1 << 16);
            for (DWORD i = 0;; ++i) {
                DWORD nameLength = static_cast<DWORD>(name.size()), size = static_cast<DWORD>(data.size()), type = 0;
                if (RegEnumValueW(key, i, name.data(), &nameLength, nullptr, &type, data.data(), &size) != ERROR_SUCCESS) break;
                const std::wstring valueName(name.data(), nameLength);
                if (trace.kind == Trace::Kind::Value ? _wcsicmp(valueName.c_str(), trace.valueName.c_str()) != 0
                                                     : goes(trace, path, valueName))
                    continue;
                text += path + L"|" + valueName + L"|" + std::to_wstring(type) + L"|" + hex(data.data(), size) + L"\n";
            }
            std::vector<std::wstring> children;
            for (DWORD i = 0; trace.kind == Trace::Kind::Key; ++i) {
                DWORD length = static_cast<DWORD>(name.size());
                if (RegEnumKeyExW(key, i, name.data(), &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
                children.emplace_back(name.data(), length);
            }
            RegCloseKey(key);
            for (const std::wstring& child : children) self(self, path + L"\\" + child);
        };
        dump(dump, trace.path);
        contents.push_back(text);
    }
    return contents;
}

// Each trace as a normal run must leave it: gone, kept, or queued for the restart.
inline void ExpectEveryTraceMetItsFate(const SampleLocations& at) {
    const auto pending = PendingDeletions();
    for (const Trace& trace : SampleTraces(at)) {
        const std::string name(trace.path.begin(), trace.path.end());
        switch (trace.fate) {
            case Fate::Removed: EXPECT_FALSE(TracePresent(trace)) << "still there: " << name; break;
            case Fate::Survives: EXPECT_TRUE(TracePresent(trace)) << "lost: " << name; break;
            case Fate::Queued:
                EXPECT_TRUE(TracePresent(trace)) << name;
                // The queue names the file as it lies on disk (under WOW64, in SysWOW64).
                EXPECT_NE(pending.end(), std::find_if(pending.begin(), pending.end(), [&](const std::wstring& p) {
                              return _wcsicmp(p.c_str(), QueuedPathOf(at, trace.path).c_str()) == 0;
                          })) << "not queued: " << name;
                break;
        }
    }
}
}  // namespace sample_machine
