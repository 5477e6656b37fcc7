#pragma once
// The application object: its own hidden top-level window, the message loop and
// pump, the quit request, and the default error box.
#include <windows.h>

#include <string>

namespace Application {

inline constexpr wchar_t Title[] = L"Zentavor Dictionaries Cleanup Utility";

bool Initialize(HINSTANCE instance);
HWND Handle();  // the application's own window: owner of the refusal boxes and launched tools

// Keyboard handling of the main window (Enter, Esc, Tab) run before dispatching.
using KeyFilter = bool (*)(MSG& message);
void SetKeyFilter(KeyFilter filter);

void Terminate();  // posts the quit request, as Exit does
bool Terminated();  // a pump or the loop has met the quit request
void ProcessMessages();  // handles every waiting message, returns when the queue is empty
void Run();  // the message loop, until the quit request

// The default error box: the message (with a full stop added when it ends in a
// character above '.'), the application title, an error icon and OK.
std::wstring ErrorBoxText(const std::wstring& message);
void ShowException(HWND owner, const std::wstring& message);

}  // namespace Application
