#pragma once
#include <string>

// Appends a line to the main window's progress log, selects it and lets the window
// handle its waiting messages. Only while the main window exists.
void LogProgress(const std::wstring& line);
