#include "platform/FileIdentity.h"

#include "platform/CanonicalPath.h"
#include "platform/SystemFunctions.h"
#include "platform/Unique.h"

#include <map>
#include <mutex>

namespace {
// The file's index alone: GetFileInformationByHandle also asks for the volume, which costs
// a device query per call under Wine (milliseconds). The volume is asked once per drive.
struct IoStatus {
    LONG_PTR status;
    ULONG_PTR information;
};
using QueryInformationFile = LONG(WINAPI*)(HANDLE, IoStatus*, PVOID, ULONG, int);
constexpr int FileInternalInformationClass = 6;

bool FileIndex(HANDLE file, LARGE_INTEGER& index) {
    static const auto query = LoadedFunction<QueryInformationFile>(L"ntdll.dll", "NtQueryInformationFile");
    IoStatus status{};
    if (query) return query(file, &status, &index, sizeof(index), FileInternalInformationClass) >= 0;
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(file, &information)) return false;
    index.HighPart = static_cast<LONG>(information.nFileIndexHigh);
    index.LowPart = information.nFileIndexLow;
    return true;
}

// The volume's serial number, asked of the first handle opened on each drive.
bool DriveSerial(const std::wstring& path, HANDLE file, DWORD& serial) {
    const std::wstring full = FullDrivePath(path);
    if (full.size() < 3) return false;
    // Shared by the run's thread and the file pass's workers; seldom asked, so a lock is cheap.
    static std::mutex guard;
    static std::map<std::wstring, DWORD> serials;
    const std::wstring drive = CaseKey(full.substr(0, 2));
    {
        const std::lock_guard lock(guard);
        if (const auto known = serials.find(drive); known != serials.end()) {
            serial = known->second;
            return true;
        }
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(file, &information)) return false;
    serial = information.dwVolumeSerialNumber;
    const std::lock_guard lock(guard);
    serials.emplace(drive, serial);
    return true;
}
}  // namespace

bool ReadHandleIdentity(HANDLE file, const std::wstring& path, FileIdentity& identity) {
    LARGE_INTEGER index{};
    DWORD serial = 0;
    if (!FileIndex(file, index) || !DriveSerial(path, file, serial)) return false;
    identity = {serial, static_cast<DWORD>(index.HighPart), index.LowPart};
    return true;
}

bool ReadFileIdentity(const std::wstring& path, FileIdentity& identity) {
    UniqueFile file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return file && ReadHandleIdentity(file.get(), path, identity);
}
