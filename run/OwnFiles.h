#pragma once
// The program's own files (the unattended log and report, the recovery record, registry
// backups) live in one folder outside everything a run sweeps: %ProgramData%\ZentavorCleanup.
// Run as SYSTEM the temporary folder is %SystemRoot%\Temp, which the temp sweep empties, so
// nothing of ours may live there.
#include <string>

inline constexpr wchar_t OwnFilesFolderName[] = L"ZentavorCleanup";

// The folder, without a final backslash; empty when the system names no ProgramData folder.
std::wstring OwnFilesFolder();
// The folder, created when missing (with its parents) and made the administrators' alone (owner
// and access, also where somebody else made it first); empty when it cannot be had: a link in its
// place, a folder that cannot be taken over.
std::wstring EnsureOwnFilesFolder();
