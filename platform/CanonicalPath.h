#pragma once
// One text per folder, whatever spelling named it: the safety net compares these.
#include <string>
#include <string_view>
#include <unordered_map>

// Full path (".", ".." and the current folder resolved), "/" read as "\", the "\\?\",
// "\\.\" and "\??\" prefixes removed, every existing component's long name (so 8.3 names
// expand), doubled and trailing separators dropped (a drive root keeps its own).
// Empty when the path cannot be brought to a drive-letter form: a network (UNC) path,
// a volume or device name, or text the system cannot make full.
std::wstring CanonicalPath(std::wstring_view path);

// CanonicalPath for many paths in a row (the protected locations share most of their folders):
// the long name of each folder on the way is looked up once, not once per path.
class CanonicalPaths {
public:
    std::wstring Of(std::wstring_view path);

private:
    // By a full path's case key: its long form, or empty when nothing is there.
    std::unordered_map<std::wstring, std::wstring> known_;
};

// The same without the long names, which cost a directory search per component: for
// texts built from names a directory listing gave, which are long names already.
std::wstring FullDrivePath(std::wstring_view path);

// Upper-cased the way the file system compares names, for keys of sets and maps.
std::wstring CaseKey(std::wstring_view text);
// The same, added to the end of `key`: a buffer used again makes no allocation.
void AppendCaseKey(std::wstring& key, std::wstring_view text);
// CaseKey(FullDrivePath(path)) without asking the system, for a plain full path ("C:\x\y.dll":
// ASCII, nothing the system would resolve or trim); false for anything else. Registrations are
// mostly such, and a machine holds a hundred thousand of them.
bool PlainCaseKey(std::wstring_view path, std::wstring& key);

// The folder above a full path, a drive root keeping its backslash; empty above a root.
std::wstring ParentFolder(const std::wstring& full);

// "X:\" exactly.
bool IsDriveRoot(std::wstring_view path);
