#pragma once
// The shell's special folders. Under Wine each lookup reads several registry keys, and a run
// asks for some folders in more than one phase: a run asks the shell once per folder.
#include <map>
#include <string>

// As the shell gives it now; empty when it cannot.
std::wstring ShellFolderPath(int csidl);

class ShellFolders {
public:
    // The same, the first answer kept.
    const std::wstring& Path(int csidl);

private:
    std::map<int, std::wstring> known_;
};
