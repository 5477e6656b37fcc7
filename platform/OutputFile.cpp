#include "platform/OutputFile.h"

#include "platform/CanonicalPath.h"
#include "platform/FinalPath.h"
#include "platform/FullPath.h"

#include <shlobj.h>

#include <algorithm>

namespace {
// Any link on the way (a junction for a folder above, a link for the file) makes the file lie
// elsewhere than its path's own long-name spelling says.
bool LeadsElsewhere(HANDLE file, const std::wstring& full) {
    const std::wstring final = FinalPathOf(file);
    return !final.empty() && CaseKey(final) != CaseKey(CanonicalPath(full));
}
}  // namespace

UniqueFile OpenOutputFile(const std::wstring& path, bool append, DWORD& error) {
    const std::wstring full = FullPathName(path);
    const size_t slash = full.find_last_of(L'\\');
    if (full.empty() || slash == std::wstring::npos) {
        error = ERROR_INVALID_NAME;
        return {};
    }
    if (slash > 2) SHCreateDirectoryExW(nullptr, full.substr(0, slash).c_str(), nullptr);  // not above a root
    UniqueFile file(CreateFileW(full.c_str(), append ? FILE_APPEND_DATA | SYNCHRONIZE : GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) {
        error = GetLastError();
        return {};
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(file.get(), &information) ||
        (information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) ||
        information.nNumberOfLinks > 1 || LeadsElsewhere(file.get(), full)) {
        error = ERROR_CANT_ACCESS_FILE;
        return {};
    }
    if (!append && !SetEndOfFile(file.get())) {
        error = GetLastError();
        return {};
    }
    return file;
}

bool WriteAll(HANDLE file, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 20));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0) return false;
        done += written;
    }
    return true;
}
