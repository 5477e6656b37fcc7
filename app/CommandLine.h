#pragma once
#include <string>
#include <string_view>
#include <vector>

// The argument after the program's own path: arguments are separated by runs of
// characters up to U+0020; a double-quoted stretch belongs to one argument and loses
// its quotes. Empty when there is none.
std::wstring FirstArgument(std::wstring_view commandLine);
// Every argument after the program's own path, split and unquoted the same way.
std::vector<std::wstring> Arguments(std::wstring_view commandLine);
// True exactly when the first argument is "/DEBUG", case included.
bool IsDebugCommandLine(std::wstring_view commandLine);
