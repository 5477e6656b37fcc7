// Shortcuts that start what the run removed: .lnk and .url files in the Start menus (their
// Startup folders with them), on the desktops and among the pinned items, of this user, of all
// users and of every profile. Read as they stand: nothing resolved, nothing searched.
#include "traces/Look.h"

#include "discovery/FolderWalkers.h"
#include "discovery/ProfileSweep.h"
#include "platform/OpenedItem.h"
#include "platform/ProfileList.h"
#include "platform/ShellLink.h"
#include "removal/FileTarget.h"
#include "run/KeepAlive.h"
#include "run/PathText.h"
#include "traces/TraceRules.h"

#include <shlobj.h>

namespace {
struct Shortcut {
    std::wstring path;
    std::wstring url, iconFile;  // an Internet shortcut's, read through the folder's handle
    bool internet = false;
};

bool EndsWith(const std::wstring& name, const wchar_t* extension) {
    const size_t length = wcslen(extension);
    return name.size() > length && _wcsicmp(name.c_str() + name.size() - length, extension) == 0;
}

// An Internet shortcut is an INI file: "[InternetShortcut]", then "URL=" and "IconFile=".
void ReadInternetShortcut(const OpenedItem& folder, const std::wstring& name, Shortcut& shortcut) {
    UniqueFile file;
    DWORD error = ERROR_SUCCESS;
    if (folder.OpenFile(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OpenedItem::Disposition::Existing,
                        nullptr, file, error) != OpenedItem::Result::Opened)
        return;
    std::string bytes(64 * 1024, '\0');
    DWORD read = 0;
    if (!ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr)) return;
    bytes.resize(read);
    std::wstring text;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
        text.assign(reinterpret_cast<const wchar_t*>(bytes.data() + 2), (bytes.size() - 2) / sizeof(wchar_t));
    } else if (const int units = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
               units > 0) {
        text.resize(static_cast<size_t>(units));
        MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), units);
    }
    bool inSection = false;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find_first_of(L"\r\n", start);
        if (end == std::wstring::npos) end = text.size();
        const std::wstring line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line[0] == L'[') {
            inSection = _wcsicmp(line.c_str(), L"[InternetShortcut]") == 0;
        } else if (inSection) {
            const size_t equals = line.find(L'=');
            if (equals == std::wstring::npos) continue;
            const std::wstring key = line.substr(0, equals);
            if (_wcsicmp(key.c_str(), L"URL") == 0) shortcut.url = line.substr(equals + 1);
            else if (_wcsicmp(key.c_str(), L"IconFile") == 0) shortcut.iconFile = line.substr(equals + 1);
        }
    }
}

// Shortcuts in a folder tree, listed through handles: no link is followed, none is entered.
void CollectShortcuts(const OpenedItem& folder, int depth, std::vector<Shortcut>& shortcuts) {
    std::vector<OpenedItem::Entry> entries;
    if (!folder.List(entries)) return;
    for (const OpenedItem::Entry& entry : entries) {
        if (entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;
        if (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) {
            OpenedItem child;
            if (depth < 16 && folder.OpenChild(entry.name, OpenedItem::Kind::Folder, false, child, entry.attributes) ==
                                  OpenedItem::Result::Opened)
                CollectShortcuts(child, depth + 1, shortcuts);
            continue;
        }
        const bool internet = EndsWith(entry.name, L".url");
        if (!internet && !EndsWith(entry.name, L".lnk")) continue;
        Shortcut shortcut;
        shortcut.path = folder.Path() + (folder.Path().back() == L'\\' ? L"" : L"\\") + entry.name;
        shortcut.internet = internet;
        if (internet) ReadInternetShortcut(folder, entry.name, shortcut);
        shortcuts.push_back(std::move(shortcut));
    }
}

struct ShortcutFolder {
    std::wstring path;
    TraceHive hive;  // whose environment the shortcut's text is read in
};

std::vector<ShortcutFolder> ShortcutFolders(RunContext& run) {
    std::vector<ShortcutFolder> folders;
    for (int csidl : {CSIDL_STARTMENU, CSIDL_COMMON_STARTMENU, CSIDL_DESKTOPDIRECTORY, CSIDL_COMMON_DESKTOPDIRECTORY})
        if (const std::wstring& path = run.Shell.Path(csidl); !path.empty()) folders.push_back({path, {}});
    // The taskbar's and the Start menu's pins, and the Quick Launch bar of old.
    if (const std::wstring& roaming = run.Shell.Path(CSIDL_APPDATA); !roaming.empty())
        folders.push_back({roaming + L"\\Microsoft\\Internet Explorer\\Quick Launch", {}});
    // Every profile: the ones the system lists, and the folders in the folder that holds them
    // (the profile sweep's). Their Start menus as Vista and later keep them, and as XP did.
    TraceHive others;
    others.othersHive = true;
    std::vector<std::wstring> profiles = ListedProfileFolders();
    if (const std::wstring root = ProfileRoot(run.Shell); !root.empty()) {
        ListSubfolders(root, run.ScratchA);
        for (int i = 0; i < run.ScratchA.Count(); ++i) profiles.push_back(root + run.ScratchA[i]);
    }
    for (const std::wstring& profile : profiles)
        for (const wchar_t* below : {L"\\Desktop", L"\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu", L"\\Start Menu",
                                     L"\\AppData\\Roaming\\Microsoft\\Internet Explorer\\Quick Launch",
                                     L"\\Application Data\\Microsoft\\Internet Explorer\\Quick Launch"})
            folders.push_back({profile + below, others});
    return folders;
}

// What the shortcut starts: a .lnk's program and arguments, a .url's icon and local address.
bool PointsAtRemoved(Look& look, const Shortcut& shortcut, const TraceHive& hive) {
    if (shortcut.internet) {
        if (IsBlank(shortcut.iconFile)) return false;
        const std::wstring icon = TraceFacts::Expanded(shortcut.iconFile, hive);
        return !icon.empty() && NamesOnlyRemoved(InternetShortcutPaths(icon, shortcut.url), look.facts);
    }
    ShortcutTarget target;
    if (!ReadShortcut(shortcut.path, target) || IsBlank(target.path)) return false;
    const std::wstring command = L"\"" + target.path + L"\" " + target.arguments;
    return JudgePointer(look.facts, hive, command, PointerShape::Command) == ValueVerdict::Ours;
}
}  // namespace

// Start menus (their Startup folders with them), desktops and pins, of this user, of all users
// and of every profile: a shortcut that starts what the run removed goes, through a handle.
void LookAtShortcuts(Look& look) {
    RunContext& run = look.run;
    const ComApartment com;
    std::unordered_set<std::wstring> named, seen;  // by the text given, and by where it led
    FileTargetDeleter deleter(run);
    // A profile's folders share the folders above them, and the system's list of profiles and
    // the folder that holds them name most profiles twice: each folder on the way is opened once.
    OpenedFolders way;
    for (const ShortcutFolder& folder : ShortcutFolders(run)) {
        KeepAlive::Tick();
        OpenedItem opened;
        if (!named.insert(CaseKey(folder.path)).second ||
            way.Open(folder.path, OpenedItem::Kind::Folder, false, opened) != OpenedItem::Result::Opened ||
            !seen.insert(CaseKey(opened.Path())).second)
            continue;
        std::vector<Shortcut> shortcuts;
        CollectShortcuts(opened, 0, shortcuts);
        opened.Close();
        for (const Shortcut& shortcut : shortcuts) {
            if (!PointsAtRemoved(look, shortcut, folder.hive)) continue;
            const std::wstring& path = shortcut.path;
            run.Log(L"Points at removed files: " + path);
            run.Record.traces.push_back(path);
            if (run.DebugMode) {
                run.FileTargets.Add(path);
                continue;
            }
            const FileTargetOutcome outcome = deleter.Delete(path);
            if (outcome.kind == FileTargetOutcome::Kind::Deleted) ++run.Record.filesDeleted;
            else if (outcome.kind != FileTargetOutcome::Kind::None && outcome.kind != FileTargetOutcome::Kind::Missing)
                run.ReportLeft(RunContext::Target::File, path,
                               outcome.kind == FileTargetOutcome::Kind::Link ? L"a link, or below one"
                                                                             : L"the system refused (error " + std::to_wstring(outcome.error) + L")");
        }
    }
}
