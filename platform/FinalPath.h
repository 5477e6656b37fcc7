#pragma once
// Whether a file is reached through a link. Windows marks a link with the reparse attribute;
// Wine does not mark a link to a file, and deleting it there deletes its target. Both tell
// where an open handle really leads (from Vista on; XP has no links to files).
#include <windows.h>

#include <string>

// Where the open file really lies, as C:\x (the system's "\\?\C:\x" without its prefix); empty
// where the system cannot say (XP, a network file).
std::wstring FinalPathOf(HANDLE file);

// True when the system says the open file is another file than `path` names: it was reached
// through a link. (The reparse attribute, which Windows sets on a link, is the caller's to
// test: asking the handle for it costs a volume query under Wine.)
bool ReachedThroughLink(HANDLE file, const std::wstring& path);
// The same for a path, the reparse attribute included, opened here without following a link
// where the system can. False when the path cannot be opened.
bool ReachedThroughLink(const std::wstring& path);
