#pragma once
// A process run where nobody can answer a box (as SYSTEM, by a fleet tool) asks the system,
// the shell and the loader never to show one. The shell's requests carry the flags below.
#include <windows.h>
#include <shellapi.h>

// Critical-error, missing-file and fault boxes off for this process and its children.
void SuppressErrorUi();
bool ErrorUiSuppressed();
// Added to SHFILEOPSTRUCTW::fFlags and SHELLEXECUTEINFOW::fMask once suppressed; else 0.
FILEOP_FLAGS NoErrorUiFileFlags();
ULONG NoErrorUiExecuteMask();
