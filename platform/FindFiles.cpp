/*
 * Starts a search with the fast options and repeats it plainly only on ERROR_INVALID_PARAMETER;
 * other failures return an empty handle.
 */
#include "platform/FindFiles.h"

UniqueFindHandle FindFirstEntry(const std::wstring& mask, WIN32_FIND_DATAW& entry) {
    UniqueFindHandle find(FindFirstFileExW(mask.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr,
                                           FIND_FIRST_EX_LARGE_FETCH));
    if (!find && GetLastError() == ERROR_INVALID_PARAMETER) find.reset(FindFirstFileW(mask.c_str(), &entry));
    return find;
}
