#pragma once
// Deleting one folder together with everything below it.
#include "run/JudgedPath.h"

// Through the shell (SHFileOperationW, FO_DELETE, silent, no confirmation; into the
// Recycle Bin only with allowUndo). A path too long for the shell's request goes to
// RemoveLongTree instead. True when the folder is gone; never throws.
bool RemoveFolderTree(const JudgedPath& path, bool allowUndo);
// The program's own removal for paths of any length: permanent, read-only entries
// included, never entering or deleting a link (reparse point). True when the path is gone.
bool RemoveLongTree(const JudgedPath& path);
