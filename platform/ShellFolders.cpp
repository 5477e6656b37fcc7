/*
 * Looks up shell folder paths by CSIDL and keeps each answer, even the empty one of a failed
 * lookup, for later calls.
 */
#include "platform/ShellFolders.h"

#include <windows.h>
#include <shlobj.h>

std::wstring ShellFolderPath(int csidl) {
    wchar_t path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path))) return {};
    return path;
}

const std::wstring& ShellFolders::Path(int csidl) {
    auto [known, added] = known_.try_emplace(csidl);
    if (added) known->second = ShellFolderPath(csidl);
    return known->second;
}
