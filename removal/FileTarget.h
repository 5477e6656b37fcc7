#pragma once
// What the normal run's file pass does on disk for one listed path: the tests that say whether
// the path is the run's to delete, and the deletion. It runs on a worker thread: it reads the run
// (its own files) and changes nothing of it; what it finds goes back to the run's thread, which
// reports it.
#include "platform/OpenedItem.h"

#include <windows.h>

#include <string>

struct RunContext;

struct FileTargetOutcome {
    enum class Kind : unsigned char {
        None,      // nothing to say: a folder (the folder passes take those)
        Missing,   // nothing to say: nothing there under that name
        Deleted,
        NotLocal,  // stays: not on a local drive
        Link,      // stays: a link, or below one
        OwnFile,   // stays: the cleanup's own file
        Refused,   // stays: the system refused, for `error`
    };
    Kind kind = Kind::None;
    DWORD error = ERROR_SUCCESS;
};

// One per worker: it holds the folders above the last file it opened.
class FileTargetDeleter {
public:
    explicit FileTargetDeleter(const RunContext& run) : run_(run) {}
    FileTargetOutcome Delete(const std::wstring& path);

private:
    const RunContext& run_;
    OpenedFolders folders_{true};
};
