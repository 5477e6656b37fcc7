#pragma once
// Deleting one folder together with everything below it, through handles: the folder is opened
// part by part from its volume's root without following a link, then every entry below it
// relative to the folder that lists it, and each is deleted through its own handle. So nothing
// is deleted by a name looked up again after it was judged, and no link is followed or deleted.
// Permanent (no Recycle Bin), no confirmation, no window, any length or depth.
#include "run/JudgedPath.h"

enum class FolderRemoval : unsigned char {
    Removed,       // gone, and it was there
    Missing,       // nothing there
    Link,          // the folder or one above it is a link: nothing deleted
    NotJudged,     // another folder than the one judged (a protected one, another identity): nothing deleted
    Left,          // what could be deleted is; the rest (links, protected folders, refusals) and the folders holding it stay
};

class OpenedFolders;

// Never throws.
FolderRemoval RemoveFolderTree(const JudgedPath& folder);
// The folder alone, when it is empty by now; the same tests, nothing below it is touched.
FolderRemoval RemoveEmptyFolder(const JudgedPath& folder);
// The same, the folders on the way held in `way` for the next target: sorted targets share most
// of them (nested ones all), so each is opened once. Only folders above the target are held
// while it is removed.
FolderRemoval RemoveFolderTree(const JudgedPath& folder, OpenedFolders& way);
FolderRemoval RemoveEmptyFolder(const JudgedPath& folder, OpenedFolders& way);
