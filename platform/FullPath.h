#pragma once
#include <string>

// GetFullPathNameW: ".." and "." resolved against the current folder; empty when it fails.
std::wstring FullPathName(const std::wstring& path);
