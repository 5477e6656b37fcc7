#pragma once
// Set once when the main window is created, from the first command-line argument.
extern bool DebugMode;
