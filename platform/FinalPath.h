#pragma once
// Whether a file is reached through a link. Windows marks a link with the reparse attribute;
// Wine does not mark a link to a file, and deleting it there deletes its target. Both tell
// where an open handle really leads (from Vista on; XP has no links to files).
#include <windows.h>

#include <string>

// True when the open file is a link, or is reached through one: it carries the reparse
// attribute, or the system says it is another file than `path` names.
bool ReachedThroughLink(HANDLE file, const std::wstring& path);
// The same for a path, opened here without following a link where the system can.
// False when the path cannot be opened.
bool ReachedThroughLink(const std::wstring& path);
