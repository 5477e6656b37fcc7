#include "removal/FileTarget.h"

#include "platform/CanonicalPath.h"
#include "platform/FileTests.h"
#include "run/RunContext.h"

FileTargetOutcome FileTargetDeleter::Delete(const std::wstring& path) {
    using Kind = FileTargetOutcome::Kind;
    using Result = OpenedItem::Result;
    // A path that names no local file (a network path) is not ours.
    const std::wstring full = FullDrivePath(path);
    if (full.empty() || IsDriveRoot(full))
        return {FileExists(path) ? Kind::NotLocal : FolderExists(path) ? Kind::None : Kind::Missing};
    // Opened from the drive's root without following a link, and judged and deleted through that
    // one handle: nothing is deleted through a link, no link is deleted (under Wine that deletes
    // its target), and nobody can swap a folder above for a link in between.
    OpenedItem file;
    switch (folders_.Open(full, OpenedItem::Kind::File, true, file)) {
        case Result::Opened: break;
        case Result::Missing: return {Kind::Missing};
        case Result::Link: return {Kind::Link};
        case Result::Failed: {
            // A folder path among the file targets is not opened as a file: the folder passes take
            // those. A link to a folder stays, and is said.
            const DWORD error = GetLastError();
            if (IsLinkPath(path)) return {Kind::Link};
            if (FileExists(path)) return {Kind::Refused, error};
            return {FolderExists(path) ? Kind::None : Kind::Missing};
        }
    }
    if (run_.HasOwnFiles() && run_.IsOwnFile(file.Path())) return {Kind::OwnFile};
    const DWORD error = file.Delete();
    return error == ERROR_SUCCESS ? FileTargetOutcome{Kind::Deleted} : FileTargetOutcome{Kind::Refused, error};
}
