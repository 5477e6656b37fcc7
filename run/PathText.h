#pragma once
// Pure text rules on paths and names, shared by the phases.
#include <string>
#include <string_view>

// Text up to the last backslash or colon; that backslash is left out unless it
// follows a backslash or colon or stands first (C:\Data\S -> C:\Data, C:\S -> C:\).
std::wstring FolderPartOf(std::wstring_view path);
// The part after the last backslash or colon; the whole text when it has neither.
std::wstring NamePartOf(std::wstring_view path);
// Empty once every character up to U+0020 is cut from both ends.
bool IsBlank(std::wstring_view text);
// "Zentavor" anywhere in the name, ASCII letters compared without case.
bool MatchesBrand(std::wstring_view name);
// `upperWord` (already upper case) anywhere in the text, ASCII letters compared without case.
bool ContainsAsciiNoCase(std::wstring_view text, std::wstring_view upperWord);

// The program an uninstall command starts: the text inside a leading pair of double
// quotes, else the text up to the first ".exe" (any case) that ends the text or is
// followed by a space, else the whole text. Arguments and quotes never reach a folder name.
std::wstring UninstallProgramPath(std::wstring_view command);
// A path on a local drive, whatever folder the program runs in: a drive letter, a colon and
// a separator ("\" or "/"), optionally behind the "\\?\" or "\\.\" prefix. Relative ("Dict\x"),
// rooted ("\Dict"), drive-relative ("C:Dict") and network ("\\server\share") paths are not.
bool IsLocalAbsolutePath(std::wstring_view path);
