#pragma once
// Writing a file of the program's own whole.
#include <windows.h>

#include <string>

// Writes every byte; false on the first failure.
bool WriteAll(HANDLE file, const std::string& bytes);
