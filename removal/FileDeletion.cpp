/*
 * Deletes one file through an opened handle, turning links away first and resetting attributes
 * that could block it, and deletes by name where SetFileInformationByHandle cannot be found.
 */
#include "removal/FileDeletion.h"

#include "platform/FinalPath.h"
#include "platform/SystemFunctions.h"
#include "platform/Unique.h"

namespace {
// The by-handle calls came with Vista; XP, which has no links to files, deletes by name.
using SetInformationFunction = BOOL(WINAPI*)(HANDLE, int, LPVOID, DWORD);
constexpr int FileBasicInfoClass = 0;
constexpr int FileDispositionInfoClass = 4;
struct BasicInfo {
    LARGE_INTEGER creation, access, write, change;  // zero: left as they are
    DWORD attributes;
};
struct DispositionInfo {
    BOOLEAN deleteFile;
};

constexpr DWORD RefusingAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
// Unknown attributes count as needing the reset. 0x21 (archive, read-only) & 0x7 gives 1, so it is
// reset; 0x20 alone is not.
bool NeedsReset(DWORD attributes) {
    return attributes == INVALID_FILE_ATTRIBUTES || (attributes & RefusingAttributes);
}
}  // namespace

FileDeletion DeleteFileItself(const std::wstring& path, DWORD attributes) {
    UniqueFile file(CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) return FileDeletion::Failed;
    // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test unknown attributes
    // would pass for a link.
    if ((attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) ||
        ReachedThroughLink(file.get(), path))
        return FileDeletion::Linked;
    static const auto setInformation =
        LoadedFunction<SetInformationFunction>(L"kernel32.dll", "SetFileInformationByHandle");
    if (!setInformation) {
        // Closed first: with this handle open, DeleteFileW would only mark the file and its name
        // would stay.
        file.reset();
        if (NeedsReset(attributes)) SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_ARCHIVE);
        return DeleteFileW(path.c_str()) ? FileDeletion::Deleted : FileDeletion::Failed;
    }
    // A failed reset does not end the attempt; the disposition call alone decides the outcome.
    if (NeedsReset(attributes)) {
        BasicInfo basic{};
        basic.attributes = FILE_ATTRIBUTE_ARCHIVE;
        setInformation(file.get(), FileBasicInfoClass, &basic, sizeof(basic));
    }
    DispositionInfo disposition{TRUE};
    // This marks the file, which goes once its last handle closes.
    return setInformation(file.get(), FileDispositionInfoClass, &disposition, sizeof(disposition))
               ? FileDeletion::Deleted
               : FileDeletion::Failed;
}
