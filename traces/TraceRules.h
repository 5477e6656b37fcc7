#pragma once
// Pure rules for what lies one step beyond a removed file: registrations that name a removed COM
// class by its CLSID, the shell's keys that every program shares, what Windows remembers of a
// program by its path, UAC's VirtualStore, Internet shortcuts. No OS calls: the facts come in.
#include "traces/PointedPaths.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// A registry path's names, empty ones (doubled or end backslashes) left out.
std::vector<std::wstring_view> KeyParts(std::wstring_view path);

// "{8-4-4-4-12}" in hexadecimal digits: how a registration names a class, an interface, an AppID.
bool IsClassId(std::wstring_view text);

// A key of the classes that every program shares ("*", "Directory", "Folder", the system's own
// file types and extensions, "SystemFileAssociations\<type>"...): it never goes whole, only the
// verbs, handlers and values of ours in it. `name` is its path below the classes' root.
bool IsSharedClassesKey(std::wstring_view name);

// Below a file type's key, the sub-key that goes as a whole of its own when the type's key
// cannot: "shell\<verb>" for a verb, "shellex\<kind>\<name>" for a handler ("shellex\<kind>" for
// the one-of-a-kind handlers such as IconHandler), with "Background\" in front where a folder
// type keeps its background menu. `valueKey` is the path of the sub-key a value lies in; empty
// when the value goes on its own.
std::wstring ShellUnitOf(std::wstring_view valueKey);

// The program a MuiCache value is named by: "C:\x\app.exe.FriendlyAppName" and
// ".ApplicationCompany" (Vista on), or the bare path (XP's ShellNoRoam\MUICache).
std::wstring MuiCacheProgram(std::wstring_view valueName);

// UserAssist's value names are ROT13 of the text (letters only).
std::wstring Rot13(std::wstring_view text);
// The program a decoded UserAssist name is: a full path, "UEME_RUNPATH:<path>" (XP), or
// "{known folder}\rest", the folder given by `knownFolder` (empty when it cannot be known for
// that user). Empty when it names no local program path.
std::wstring UserAssistProgram(std::wstring_view decoded,
                               const std::function<std::wstring(std::wstring_view folderId)>& knownFolder);

// What an Internet shortcut names on this machine: its icon file, and the local path a "file:"
// address names (a web address names nothing local).
NamedPaths InternetShortcutPaths(std::wstring_view iconFile, std::wstring_view url);

// The copy of a removed folder that UAC kept in a profile: `folder` (full, canonical) under one of
// `virtualized` (Program Files, the Windows folder...), and its twin under
// "<profile>\AppData\Local\VirtualStore\<folder without its drive>". Empty when it has none.
std::wstring VirtualStoreFolder(std::wstring_view folder, const std::vector<std::wstring>& virtualized,
                                std::wstring_view profile);
// The copies of a removed machine key ("Software\<key>", either view's spelling) in a user's
// classes: "VirtualStore\MACHINE\SOFTWARE\<key>" and "...\Wow6432Node\<key>". None for other keys.
std::vector<std::wstring> VirtualStoreKeys(std::wstring_view machineKey);
