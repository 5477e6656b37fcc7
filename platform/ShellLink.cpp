/*
 * Fills a ShortcutTarget from the shell's own link object, with the file opened read-only; a
 * ComApartment has to be alive on the thread first.
 */
#include "platform/ShellLink.h"

#include "platform/Unique.h"

#include <objbase.h>
#include <shlobj.h>

#include <vector>

bool ReadShortcut(const std::wstring& file, ShortcutTarget& target) {
    target = {};
    UniqueCom<IShellLinkW> link;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(link.put()))))
        return false;
    UniqueCom<IPersistFile> persist;
    if (FAILED(link.get()->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(persist.put()))) ||
        FAILED(persist.get()->Load(file.c_str(), STGM_READ)))
        return false;
    // The raw path keeps environment strings as stored; no resolving, no search.
    std::vector<wchar_t> buffer(32768);
    // S_FALSE also passes SUCCEEDED but means no path, so only S_OK fills it in.
    if (link.get()->GetPath(buffer.data(), static_cast<int>(buffer.size()), nullptr, SLGP_RAWPATH) == S_OK)
        target.path = buffer.data();
    buffer[0] = L'\0';
    if (SUCCEEDED(link.get()->GetArguments(buffer.data(), static_cast<int>(buffer.size())))) target.arguments = buffer.data();
    return true;
}

ComApartment::ComApartment() : initialized_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}

ComApartment::~ComApartment() {
    // S_FALSE, for a thread already set up, counts as success and needs its CoUninitialize too; a
    // failure must not be balanced.
    if (initialized_) CoUninitialize();
}
