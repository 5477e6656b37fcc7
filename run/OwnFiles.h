#pragma once
// The program's own files (the unattended log and report, the recovery record, registry
// backups, the debug lists) live in places others may shape before the run: ProgramData and the drive root
// let users create things, an administrator may name a log folder a user made. So each is
// reached without following a link and judged on its handle before a byte is written, truncated
// or deleted; what holds other users' data is the administrators' alone.
//
// The own folder, %ProgramData%\ZentavorCleanup, lies outside everything a run sweeps: run as
// SYSTEM the temporary folder is %SystemRoot%\Temp, which the temp sweep empties.
#include "platform/OpenedItem.h"
#include "platform/Unique.h"

#include <string>
#include <string_view>

inline constexpr wchar_t OwnFilesFolderName[] = L"ZentavorCleanup";

// The folder, without a final backslash; empty when the system names no ProgramData folder.
std::wstring OwnFilesFolder();

// Owner Administrators; SYSTEM and Administrators full control, nobody else (inherited below).
UniqueHlocal AdministratorsOnlyDescriptor();
// A full drive path's folder ("C:" or "C:\" the root), opened part by part from its root
// without following a link.
bool OpenHeldFolder(const std::wstring& folder, OpenedItem& held);

// The own folder, held open from Hold() for this object's life: every file in it is made, read,
// replaced and removed relative to that handle, never by its path. Held without the right for
// anybody to rename it or delete it meanwhile.
class OwnFolder {
public:
    OwnFolder();
    // Holds the folder: made when missing (`make`), and made the administrators' alone where
    // somebody else made it first. False when it cannot be had (a link in its place, a folder that
    // cannot be taken over, none there and `make` false); then nothing goes through its path.
    bool Hold(bool make = true);
    bool Held() const { return static_cast<bool>(folder_); }
    // Something is in its place that the program does not use (not merely no folder yet).
    bool Blocked() const { return blocked_; }
    const std::wstring& Path() const { return path_; }
    std::wstring PathOf(std::wstring_view name) const { return path_ + L"\\" + std::wstring(name); }
    const OpenedItem& Folder() const { return folder_; }

private:
    std::wstring path_;
    OpenedItem folder_;
    bool blocked_ = false;
};

// A folder made fresh for the run in `parent` (its temporary folder) where it has no folder of its
// own: the administrators' alone, held like that folder, and removed with this object.
class FreshFolder {
public:
    explicit FreshFolder(const std::wstring& parent);
    ~FreshFolder();
    FreshFolder(const FreshFolder&) = delete;
    FreshFolder& operator=(const FreshFolder&) = delete;
    // Null when none could be made.
    const OpenedItem* Folder() const { return folder_ ? &folder_ : nullptr; }

private:
    OpenedItem folder_;
};

// Why a file of ours was not used, for the "Cannot create file" line: the system's text for the
// error, or what was found in its place.
std::wstring NotOursText(OpenedItem::Result result, DWORD error);

// A file of ours in a held folder, for writing: appended to when `append`, else emptied. A new
// file gets `security` (null: the folder's inherited access). Refused (an empty handle, the reason
// in `error`): a link, a folder, a file with more than one name, and an existing file that anybody
// besides the administrators can change. `share` is what others may do while it is open.
UniqueFile OpenOutputIn(const OpenedItem& folder, std::wstring_view name, bool append, DWORD share,
                        PSECURITY_DESCRIPTOR security, DWORD& error);
// The same at a full drive path an administrator named: the folders on the way opened from the
// drive's root without following a link, the missing ones made the administrators' alone, the file
// too when new. Nothing is made before what lies above it is judged.
UniqueFile OpenOutputFile(const std::wstring& path, bool append, DWORD& error);
