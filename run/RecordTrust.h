#pragma once
// Who may change a record the run acts on. The run deletes with administrator rights, so a
// manifest or registry key that a standard user can change must not choose what it deletes.
#include <windows.h>

#include <string>
#include <vector>

enum class RecordKind {
    File,    // a manifest: its data written, appended, or the file deleted or re-secured
    Folder,  // the folder that holds a manifest: a file added or replaced in it
    Key,     // a registry key: a value set, a sub-key made, the key deleted or re-secured
};

// True when only SYSTEM, the Administrators group and TrustedInstaller can change the record,
// besides its owner when the owner is one of them or `runAccount` (the account the program
// runs as, which may be null). A null DACL, an owner outside them, or a descriptor that cannot
// be read trusts nobody. Inherit-only entries do not apply to the record itself; deny entries
// are not weighed (a grant stays a grant).
bool OnlyAdministratorsCanChange(PSECURITY_DESCRIPTOR descriptor, RecordKind kind, PSID runAccount);
// The same for a descriptor as read from a record (empty when it could not be read), with this
// process's own account as the run account.
bool OnlyAdministratorsCanChange(const std::vector<BYTE>& descriptor, RecordKind kind);
// An open record file (READ_CONTROL) and the folder `fullPath` places it in.
bool RecordFileIsTrusted(HANDLE file, const std::wstring& fullPath);
