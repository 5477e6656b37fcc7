#pragma once
// The installation manifest "FList.txt": one path per line, each behind a one-character
// marker that is dropped unread.
#include "platform/FileTests.h"
#include "run/RunContext.h"

#include <string>
#include <string_view>
#include <vector>

// Bytes to lines: UTF-16 LE or BE by its mark, UTF-8 by its mark (invalid input gives no
// lines at all), otherwise the ANSI code page. The text ends at its first NUL; lines
// break at CR LF, lone CR and lone LF, and a break at the very end adds no empty line.
std::vector<std::wstring> DecodeManifestLines(std::string_view bytes);

// Reads the manifest into ScratchC and sorts each listed absolute path that exists into
// FileTargets and/or FolderTargets. A file that cannot be opened ends the run
// ("Cannot open file \"%s\". %s").
void ReadInstallManifest(RunContext& run, const std::wstring& path);
// The same reading, every listed path put in `listed` instead, whoever can change the file: for a
// record whose paths are judged by another rule (a user's own entry).
void ReadInstallManifest(RunContext& run, const std::wstring& path, std::vector<std::wstring>& listed);

// One listed path, by the reader's rules: an absolute local path that exists goes to
// FileTargets and/or FolderTargets, and into the run's findings for the recovery record.
void TakeListedPath(RunContext& run, const std::wstring& listed);
// The same in two steps: what lies at the path (None for a path the rules refuse), which only
// reads the file system and may be asked on any thread; then, on the run's thread, the taking.
struct ListedLook {
    PathKind kind;
    DWORD attributes;
};
ListedLook LookAtListedPath(const std::wstring& listed);
void TakeLookedPath(RunContext& run, const std::wstring& listed, ListedLook look);
