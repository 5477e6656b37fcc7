#pragma once
// Whose file it is. An elevated run trusts what it reads from its own folder only when the
// file was made by an administrator or the system: a standard user who got a file in there
// must not steer what the run deletes.
#include <windows.h>

// True when the open file's owner is SYSTEM, the Administrators group, or this process's own
// user (or its token's default owner).
bool OwnedByAdministratorsOrSelf(HANDLE file);
