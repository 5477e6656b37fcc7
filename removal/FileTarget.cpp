#include "removal/FileTarget.h"

#include "platform/CanonicalPath.h"
#include "platform/FileTests.h"
#include "removal/FileDeletion.h"
#include "run/RunContext.h"

FileTargetOutcome FileTargetDeleter::Delete(const std::wstring& path) {
    using Kind = FileTargetOutcome::Kind;
    // Nothing is deleted through a link, and no link is deleted: under Wine that deletes the target.
    // A path that names no local file (a network path) is not ours either.
    if (FullDrivePath(path).empty()) return {FileExists(path) ? Kind::NotLocal : Kind::None};
    if (linkAbove_.LiesBelowLink(path)) return {FileExists(path) ? Kind::Link : Kind::None};
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return {Kind::Link};
    // A folder path among the file targets: the folder passes take those.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return {Kind::None};
    if (run_.HasOwnFiles() && run_.IsOwnFile(path)) return {Kind::OwnFile};
    const FileDeletion deletion = DeleteFileItself(path, attributes);
    const DWORD error = GetLastError();
    if (deletion == FileDeletion::Deleted) return {Kind::Deleted};
    if (deletion == FileDeletion::Linked) return {Kind::Link};
    // The user learns what stays.
    return FileExists(path) ? FileTargetOutcome{Kind::Refused, error} : FileTargetOutcome{Kind::None};
}
