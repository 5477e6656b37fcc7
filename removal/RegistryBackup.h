#pragma once
// The registry backup a normal run writes before each registry deletion, and the preview a
// debug run lists instead (run/RegistryKeeping.h says who calls them).
#include "removal/RegistrySnapshot.h"

#include <windows.h>

#include <string>
#include <vector>

// "RegistryBackup-20261215T105400Z.reg" for that UTC time; a second file within the same
// second gets "-2", "-3", ... before ".reg" (`attempt` counts from 1).
std::wstring BackupFileName(const SYSTEMTIME& utc, int attempt);
// A debug run's lines for one item: each key in the order the deletion removes it (sub-keys
// first, the last one first), or the key and the value: "<key>, value \"<name>\"".
std::vector<std::wstring> PreviewLines(const std::vector<RegKeyRecord>& keys, bool isValue);
